// The operating system as the add-in and the stand-in libraries see it.
//
// Every call that touches the OS goes through `ym::os::env()`. There is one
// backend per OS (posix/, win32/); the code above this seam never includes an
// OS header. Tests wrap the current Env (see ym/platform/env_wrapper.h) to
// make one call fail, a folder unreadable or a wait time out.
//
// Thread safety: every method may be called from any thread at any time.
// Failures are reported through return values, never through exceptions,
// except where a method says otherwise. `lastError()` gives the OS error code
// of the calling thread's most recent failed call (GetLastError / errno).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ym/platform/text.h"

namespace ym::os {

using ModuleHandle = void*;

// OS error codes that callers compare against, in Windows numbering; the
// POSIX backend maps errno onto these where a caller cares.
inline constexpr uint32_t kErrorFileNotFound = 2;    // ERROR_FILE_NOT_FOUND
inline constexpr uint32_t kErrorAccessDenied = 5;    // ERROR_ACCESS_DENIED
inline constexpr uint32_t kErrorAlreadyExists = 183; // ERROR_ALREADY_EXISTS

enum class WaitResult {
  signalled,  // the object was signalled (for a mutex: taken)
  abandoned,  // a mutex whose owner died while holding it; it is now taken
  timeout,
  failed,
};

// A machine-wide mutex with Windows semantics: recursive for the owning
// thread (every lock needs its own unlock), shared by every process that
// opens the same name, and an owner that dies while holding it leaves it
// abandoned, which the next lock reports and takes.
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;  // closes the handle, does not unlock
  // Waits without time-out.
  virtual WaitResult lock() = 0;
  // Releases one level of ownership; false when the caller is not the owner.
  virtual bool unlock() = 0;
};

// Who may open a named mutex besides its creator's account (Windows). On
// POSIX the mutex lies in memory that whoever may open it may also
// overwrite, so there every named object (mutexes and regions alike) is the
// creating account's alone, mode 0600 whatever the umask, and the access
// asked for only matters on Windows. There a mutex known by name alone is
// the calling account's own: another account's mutex of the same name is a
// different one (see createNamedMutex), and the lock of a file is shared
// through the file's folder (see openFileLock).
enum class MutexAccess {
  defaultAccess,  // the OS default for the calling process
  ownerOnly,      // the creating account only (plus SYSTEM and administrators
                  // on Windows)
  // Every account and session may wait on it and release it, and nothing
  // more: an explicit access list granting Everyone SYNCHRONIZE and
  // MUTEX_MODIFY_STATE, and SYSTEM, the administrators and the creator full
  // access (never a null list, which would also let anyone change the list
  // or take the ownership).
  everyoneWaitsAndReleases,
  // The same with SYNCHRONIZE alone for Everyone. The creator's handle, as
  // every other, can only wait.
  everyoneWaits,
};

// What a handle opened on an existing named mutex may do.
enum class MutexRights {
  waitAndRelease,  // wait on it and release it (SYNCHRONIZE | MUTEX_MODIFY_STATE
                   // on Windows)
  synchronize,     // wait on it only (SYNCHRONIZE on Windows): a release
                   // through this handle is refused with kErrorAccessDenied
};

// An unnamed auto-reset event, created non-signalled.
class Event {
 public:
  virtual ~Event() = default;
  virtual bool set() = 0;
  // Waits until signalled (consuming the signal) or until `ms` passed.
  virtual WaitResult wait(uint32_t ms) = 0;
};

// A named shared-memory region of a fixed size, mapped read-write. Like a
// Windows file mapping it lives while somebody holds it: the last holder to
// close it, or to end while still holding it, takes its name and contents
// with it.
class SharedRegion {
 public:
  virtual ~SharedRegion() = default;
  virtual void* data() = 0;
  virtual size_t size() const = 0;
  // True when this call created the region (its bytes are then zero).
  virtual bool created() const = 0;
};

struct DirEntry {
  wstring name;          // the entry's own name, "." and ".." included
  bool isDirectory;      // carries the directory attribute
  uint64_t size;         // full 64-bit size of a file; 0 for a directory
  // A symbolic link or a junction (on Windows: a name-surrogate reparse
  // point), which leads somewhere else. For a link to a folder isDirectory
  // is set as well; removing the link itself takes Env::removeLink or
  // HeldFolder::removeEntry, never a walk into it.
  bool isLink = false;
};

// A folder held open as itself, so that a walk over its entries cannot be
// led elsewhere while it runs: on POSIX the entries are reached relative to
// the open folder; on Windows the folder is held without delete sharing, so
// that nobody can rename it or put something else in its place.
class HeldFolder {
 public:
  virtual ~HeldFolder() = default;
  // Calls `onEntry` for every entry, "." and ".." included, as listDirectory
  // describes them. False (and no call) when the listing cannot start.
  virtual bool list(const std::function<void(const DirEntry&)>& onEntry) = 0;
  // Removes the file or the link `name` directly in the folder (a link
  // itself, whatever it leads to, never what it leads to). False for a
  // sub-folder, a missing entry, and a name that is not one entry of this
  // folder ("", ".", "..", or one with a separator).
  virtual bool removeEntry(wstring_view name) = 0;
};

// The file system's identity of a folder: equal for two paths that reach
// the same folder (through a link, a junction or another spelling).
struct FolderIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FolderIdentity& o) const { return volume == o.volume && index == o.index; }
  bool operator!=(const FolderIdentity& o) const { return !(*this == o); }
};

class Env {
 public:
  virtual ~Env() = default;

  // ---- modules -----------------------------------------------------------
  // An already loaded module by its Windows file name ("ymcore.dll"); null
  // when it is not loaded. POSIX maps "NAME.dll" to "libNAME.so".
  virtual ModuleHandle findLoadedModule(wstring_view windowsName) = 0;
  // Loads a module by full path; null on failure.
  virtual ModuleHandle loadModule(wstring_view path) = 0;
  // An export by name; null when the module or the export is missing.
  virtual void* findExport(ModuleHandle module, const char* name) = 0;
  // The directory holding the module that contains `address` (no trailing
  // separator); empty when unknown.
  virtual wstring moduleDirectoryOf(const void* address) = 0;
  // The file name a module has on this OS for a Windows module name:
  // "ymcore.dll" stays itself on Windows and becomes "libymcore.so" on POSIX.
  virtual wstring moduleFileName(wstring_view windowsName) = 0;

  // ---- synchronisation and threads ----------------------------------------
  // Opens an existing named mutex with `rights`; null with lastError() ==
  // kErrorFileNotFound when there is none of that name.
  virtual std::unique_ptr<NamedMutex> openNamedMutex(wstring_view name, MutexRights rights) = 0;
  // Creates the named mutex, unowned, or opens it when it exists already.
  // On POSIX an object of that name that another account made is refused
  // with kErrorAccessDenied (and never waited on).
  virtual std::unique_ptr<NamedMutex> createNamedMutex(wstring_view name, MutexAccess access) = 0;
  // The mutex that guards the file `file`, shared by every process that
  // asks for the lock of that file. On Windows it is the machine-wide named
  // mutex `name`, created with `access` or opened with wait-and-release
  // rights. On POSIX it lies beside the file, in "<file>-lock" in the same
  // folder, which stays when its last holder lets go: only the folder's
  // owner creates it (anybody else gets kErrorFileNotFound until the owner
  // did), and it is used only when it is a plain file of the folder's owner
  // with one name, opened by that owner or by root, and never through a
  // link; anything else is refused with kErrorAccessDenied. Null on failure.
  virtual std::unique_ptr<NamedMutex> openFileLock(wstring_view name, wstring_view file, MutexAccess access) = 0;
  // Null when the OS refuses.
  virtual std::unique_ptr<Event> createAutoResetEvent() = 0;
  // Starts a detached thread running `body`; throws std::system_error when
  // the thread cannot be created.
  virtual void startDetachedThread(std::function<void()> body) = 0;
  // Opens (creating when missing) a named shared-memory region; null on
  // failure. The name is in Windows form ("Global\\name"). On POSIX, as
  // with mutexes known by name alone, each account has regions of its own.
  virtual std::unique_ptr<SharedRegion> openSharedRegion(wstring_view name, size_t size) = 0;

  // ---- files and folders -------------------------------------------------
  virtual bool pathExists(wstring_view path) = 0;
  virtual bool deleteFile(wstring_view path) = 0;
  // Moves a file or folder; never replaces an existing target.
  virtual bool moveFile(wstring_view from, wstring_view to) = 0;
  // Size in bytes from the 64-bit stat, or -1 when the call fails.
  virtual int64_t fileSize(wstring_view path) = 0;
  // Calls `onEntry` for every entry of the folder, "." and ".." included, in
  // the OS's order. False (and no call) when the listing cannot start: the
  // folder is missing, unreadable or not a folder. Windows searches the
  // pattern folder + "\\\\*" here.
  // A `folder` that is a link is followed; a walk that must stay inside its
  // folder takes holdFolder.
  virtual bool listDirectory(wstring_view folder, const std::function<void(const DirEntry&)>& onEntry) = 0;
  // The entry `path` names, described as its folder's listing describes it
  // (the name is the last component), and not followed when it is a link.
  // False when there is no such entry.
  virtual bool describeEntry(wstring_view path, DirEntry& out) = 0;
  // The name the file system keeps for the entry `path` names. Where names
  // are matched without regard to letter case, or an entry answers to a
  // second name (a short 8.3 name on Windows, or the name with its trailing
  // dots and blanks dropped), it is the entry's own name, which may differ
  // from the last component of `path`. False when there is no such entry.
  virtual bool storedName(wstring_view path, wstring& out) = 0;
  // Removes the link `path` itself, to a file or to a folder, dangling or
  // not; nothing it leads to is touched. False when `path` is not a link.
  virtual bool removeLink(wstring_view path) = 0;
  // Holds the folder `path` for a walk over its entries (see HeldFolder).
  // Null when it cannot be opened, or is not a folder: a link to a folder
  // is refused, never followed.
  virtual std::unique_ptr<HeldFolder> holdFolder(wstring_view path) = 0;
  // Removes an empty folder.
  virtual bool removeDirectory(wstring_view path) = 0;
  // Creates every missing folder of the chain, the last one included. What
  // it creates is the calling account's alone: mode 0700 on POSIX whatever
  // the umask; on Windows a new folder takes the access list its parent
  // hands down.
  virtual bool createDirectories(wstring_view path) = 0;
  virtual bool folderIdentity(wstring_view path, FolderIdentity& out) = 0;
  // True when an account other than the file's owner (and administrators)
  // may write the file.
  virtual bool writableByOthers(wstring_view path) = 0;

  // ---- time and places ---------------------------------------------------
  // The system clock: UTC milliseconds since 1970-01-01 (the system's one
  // clock, ym/clock.h; a test wraps it to move time).
  virtual int64_t nowMs() = 0;
  // Minutes such that UTC = local time + bias (Windows' Bias).
  virtual int32_t timeZoneBiasMinutes() = 0;
  // Today's local midnight as seconds since 1970-01-01 UTC.
  virtual int64_t localMidnightSeconds() = 0;
  // The roaming application-data folder of the account the process runs as,
  // created when missing; empty when it cannot be obtained.
  virtual wstring roamingAppDataFolder() = 0;

  // ---- process -----------------------------------------------------------
  // The value of one of this process's environment variables; false when it
  // is not set.
  virtual bool variable(wstring_view name, wstring& value) = 0;
  // Sets a variable of this process (seen by the C runtime and by programs
  // it starts). On Windows an empty value removes the variable.
  virtual bool setVariable(wstring_view name, wstring_view value) = 0;
  // Removes a variable; true when it is not set afterwards.
  virtual bool unsetVariable(wstring_view name) = 0;
  // Runs `program` with `arguments` (each passed as one argument, whatever
  // it holds) and waits for its end; its standard output and error go to the
  // two files (created or truncated). The exit code is the program's own
  // (on POSIX 128 + the signal that ended it, and 127 for a program that
  // cannot be executed). False when it cannot be started at all.
  virtual bool runProcess(wstring_view program, const std::vector<wstring>& arguments, wstring_view outFile,
                          wstring_view errFile, int& exitCode) = 0;
  virtual uint32_t lastError() = 0;
  // Shows the loader's refusal (a message box on Windows, a line on standard
  // error elsewhere) and ends the process with exit code -1.
  [[noreturn]] virtual void refuseAndExit(wstring_view title, wstring_view text) = 0;
};

// The variable that holds the account's home folder: HOME on POSIX,
// USERPROFILE on Windows.
wstring_view homeVariable();

// The variable that moves the roaming application-data folder of this
// process: XDG_CONFIG_HOME on POSIX. Empty on Windows, where the folder is
// the account's own and comes from the system alone.
wstring_view roamingFolderVariable();

// The Env in force: the OS backend unless a test installed another.
Env& env();

// The OS backend itself.
Env& systemEnv();

// Installs `replacement` as the Env in force and returns the one it
// replaces. For tests only; not synchronised with calls in flight.
Env* installEnv(Env* replacement);

}  // namespace ym::os
