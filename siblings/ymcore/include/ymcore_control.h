// Control API of the ymcore stand-in: how tests and the host program set the
// scene the base library answers from. Nothing in the add-in calls these.
//
// Every function is extern "C", safe to call from any thread, and accepts
// null arguments (a null text counts as "none"). Resolve them by name like
// the other exports (decltype(&ymcore_ctl_drain) gives the pointer type) or
// link the library directly.
//
// Defaults, restored by ymcore_ctl_reset:
//   log records   kept in memory only (the last 4096), no log file;
//   log rotation  at 32 MiB, one older file kept (the reset leaves it);
//   home folder   $HOME (%USERPROFILE% on Windows);
//   seed          YMCORE_DEFAULT_SEED;
//   loader        verifies every module, refuses none by name;
//   silent mode   off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ym/platform/export.h"

#if defined(YMCORE_BUILDING)
#define YMCORE_CTL_API YM_EXPORT
#else
#define YMCORE_CTL_API
#endif

#define YMCORE_DEFAULT_SEED "S-1-5-21-1000"
// The longest text ymcore_ctl_publish stores under one key.
#define YMCORE_STORE_TEXT_MAX 10485760

extern "C" {

// ---- the scene ------------------------------------------------------------
// Puts home, seed, refused modules, verification and silent mode back to
// their defaults. Leaves the log, the log file and the stores alone.
YMCORE_CTL_API void ymcore_ctl_reset();
// The folder homeDirectory answers (UTF-8); null or "" goes back to the
// environment's home ($HOME, %USERPROFILE% on Windows).
YMCORE_CTL_API void ymcore_ctl_set_home(const char* utf8Path);
// The text getSecuritySeed answers; null makes the seed missing.
YMCORE_CTL_API void ymcore_ctl_set_seed(const char* seed);
// Silent mode: every export answers nothing (null, false, no record, no
// folder created). Queues and stores handed out before keep working.
YMCORE_CTL_API void ymcore_ctl_set_silent(bool silent);

// ---- the verified loader --------------------------------------------------
// Marks a module (Windows name, "ymapps.dll", case-insensitive) as refused:
// loadYmLibrary then reports YM_LOAD_REFUSED for it. refused=false undoes.
YMCORE_CTL_API void ymcore_ctl_refuse_module(const char* utf8Name, bool refused);
// With verification off the loader loads from the product folder without
// checking where the file sits or who may write it. Names marked refused
// stay refused.
YMCORE_CTL_API void ymcore_ctl_set_verification(bool on);

// ---- the log ----------------------------------------------------------------
// Appends every later record to this file (UTF-8 path) as well; null or ""
// stops writing to a file. False when the file cannot be opened. The file is
// the account's own (mode 0600 on POSIX) whatever the umask.
YMCORE_CTL_API bool ymcore_ctl_set_log_file(const char* utf8Path);
// Writes only records of `level` and above to the log file (all are kept in
// memory); 0, the default, writes every record.
YMCORE_CTL_API void ymcore_ctl_set_log_file_level(int32_t level);
// Bounds the log file: when a record would take it past `maxFileBytes`
// (0: never), it is renamed "NAME.1" (an older "NAME.1" to "NAME.2", and so
// on up to `keptFiles`, at most 9; the oldest is removed) and a new file is
// begun; with `keptFiles` 0 it starts over empty. ymcore_ctl_reset leaves it.
YMCORE_CTL_API void ymcore_ctl_set_log_rotation(uint64_t maxFileBytes, uint32_t keptFiles);
// The records kept in memory, oldest first, one line each. The text stays
// valid until the calling thread calls this again.
YMCORE_CTL_API const char* ymcore_ctl_recent_log();
// Forgets the records kept in memory (the log file is left as it is).
YMCORE_CTL_API void ymcore_ctl_clear_log();
// Calls `observer` with every later record (level, function and message as
// written), on the thread that wrote it, after the record is kept; null
// stops that. The observer must return quickly and must not log.
typedef void (*ymcore_log_observer)(int32_t level, const char* function, const char* message, void* context);
YMCORE_CTL_API void ymcore_ctl_set_log_observer(ymcore_log_observer observer, void* context);

// ---- task queues ------------------------------------------------------------
// Waits until every task posted to any queue before this call has run and
// been released; false when that took longer than `timeoutMs`. Never call it
// from a task: the queue would wait for itself.
YMCORE_CTL_API bool ymcore_ctl_drain(uint32_t timeoutMs);

// ---- the shared key-value stores ------------------------------------------
// Stores `length` bytes of `text` under `key` in the store `storeId`, shared
// by every process of the machine; a length of 0 removes the key. False when
// the key is longer than 127 bytes, the text longer than 10485760 bytes, the
// store full (16 keys, 12 MiB in all) or the store cannot be opened.
YMCORE_CTL_API bool ymcore_ctl_publish(const char* storeId, const char* key, const char* text, size_t length);
// Removes `key` from the store, or every key when `key` is null.
YMCORE_CTL_API bool ymcore_ctl_clear_store(const char* storeId, const char* key);
// The text that ends every name this library gives the OS for its
// machine-wide objects (stores, shared memory): the same for every process
// that loads it from one folder, so that two builds' suites never meet.
YMCORE_CTL_API const char* ymcore_ctl_object_scope();

}  // extern "C"
