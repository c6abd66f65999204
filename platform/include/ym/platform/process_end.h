// Whether the process's end has already stopped every other thread.
//
// Code that runs while a library unloads (static destructors) must not wait
// on, or lock anything shared with, other threads once the OS has ended
// them: a lock a stopped thread held stays taken for ever.
#pragma once

namespace ym::os {

// True while the process ends on an OS that stops the other threads before
// libraries unload (Windows). False during an ordinary unload, and always
// on POSIX, where exit() runs the destructors with every thread still alive.
bool otherThreadsEndedByExit();

}  // namespace ym::os
