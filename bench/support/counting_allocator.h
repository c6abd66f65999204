// Heap accounting for one benchmark program: the program replaces the
// global operator new and delete (counting_allocator.cpp), so every C++
// allocation of the add-in and of the stand-ins linked in is counted. The
// engine's own memory (its page cache and statements, through malloc) is
// not counted here: the engine counts it itself (sqlite3_memory_highwater),
// and the merge program adds that figure to this one.
#pragma once

#include <cstddef>

namespace ymbench::heap {

// Bytes currently allocated through operator new (usable sizes).
size_t liveBytes();
// The highest liveBytes() since the last resetPeak().
size_t peakBytes();
void resetPeak();

}  // namespace ymbench::heap
