// Shared-memory objects that live the way Windows kernel objects do: while
// somebody holds them open.
//
// Every holder keeps a shared lock (an open-file-description lock) on the
// object. The holder that can turn its lock exclusive when it closes is the
// last one and removes the name; an opener that gets the exclusive lock at
// once finds an object nobody holds (its holders died) and starts it afresh,
// zeroed, as Windows would hand out a new object (or, when it only meant to
// open, finds nothing). An opener that finds the name removed under it
// simply opens again.
//
// An object may also be a file of a folder (attachFileObject): the same
// locks tell whether anybody holds it and a file nobody holds is started
// afresh, but the file itself stays where it is.
//
// An exclusive lock is held for microseconds (while an object is made or
// let go), so an opener waits for its shared lock a few seconds at most and
// then fails: a process that holds the exclusive lock for good cannot hang
// anybody.
//
// Where the file system offers no such locks, objects simply persist and
// only the call that created the name sees them fresh.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace ym::os::posix {

struct SharedObject {
  void* data = nullptr;
  size_t size = 0;
  int fd = -1;
  bool fresh = false;  // created or started afresh by this open; bytes are zero
};

// Every object is its owner's alone: whoever may open one may also rewrite
// what it holds. Set exactly, whatever the umask.
inline constexpr mode_t kSharedObjectMode = 0600;

struct SharedObjectRequest {
  bool create = true;  // false: only an existing name opens
  size_t size = 0;
  // Refuse (with kErrorAccessDenied) an object that another account owns,
  // before anything waits on it or reads it.
  bool ownersOnly = false;
};

// Opens and maps the object `name` (a shm_open name). `initialiseFresh`,
// when given, prepares a fresh object before any other holder can map it;
// returning false fails the open. Sets the last error and returns false on
// failure.
bool openSharedObject(const std::string& name, const SharedObjectRequest& request,
                      const std::function<bool(void* data)>& initialiseFresh, SharedObject& out);

// What attachFileObject made of the descriptor it was given.
enum class FileAttach {
  attached,
  removed,  // the file was removed meanwhile: open its name again
  failed,   // last error set
};

// Maps the file open as `fd` (read-write, already checked by the caller) as
// a shared object; the descriptor is the object's from here on (closed on
// failure). A file nobody holds is zeroed and handed to `initialiseFresh`.
// Closing it (closeSharedObject with an empty name) leaves the file.
FileAttach attachFileObject(int fd, size_t size, const std::function<bool(void* data)>& initialiseFresh,
                            SharedObject& out);

// Unmaps and closes; the last holder removes the name (none when `name` is
// empty).
void closeSharedObject(const std::string& name, SharedObject& object);

// Lets go of the object at the end of the process while its mapping stays
// for threads still running: the last holder removes the name, as its close
// would, and the handle is closed.
void releaseAtExit(const std::string& name, SharedObject& object);

// Removes the name, keeping the object open and mapped, when this is its
// last holder and `mayRemove` agrees; for objects held until the process
// ends, so that their names do not outlive it.
void removeNameIfLastHolder(const std::string& name, const SharedObject& object,
                            const std::function<bool()>& mayRemove);

}  // namespace ym::os::posix
