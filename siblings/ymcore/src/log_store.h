// The product log: one line per record, kept in memory (the latest records)
// and appended to a file when one is set.
//
// A line reads level, file:line, function and message, separated by tabs:
//   2<TAB>netflow_addin.cpp:123<TAB>initialize<TAB>ymnetflowaction: initialize \n
// The file is the base name of the source path. Line feeds, carriage returns,
// tabs and NUL bytes inside the fields are written as \n, \r, \t and \0, so
// the message's closing line feed shows as "\n" and every record stays one
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ymcore {

// A day of heavy monitoring writes some gigabytes of records: the file is
// started afresh at 32 MiB and one older file is kept, 64 MiB in all.
inline constexpr uint64_t kDefaultLogFileBytes = 32u * 1024 * 1024;
inline constexpr uint32_t kDefaultKeptLogFiles = 1;
inline constexpr uint32_t kMostKeptLogFiles = 9;

// One record as its line, closing line feed included. Null texts are empty.
std::string formatLogRecord(int level, const char* file, int line, const char* function, const char* message,
                            size_t length);

// Adds one record and tells the observer; safe from any thread, also while
// the process ends.
void writeLogRecord(int level, const char* file, int line, const char* function, const char* message, size_t length);
// Adds one record without telling the observer.
void keepLogRecord(int level, const char* file, int line, const char* function, const char* message, size_t length);

// Appends later records to this file too; null or "" stops that. False when
// the file cannot be opened (no file is written then). The file is the
// account's own (0600) whatever the umask.
bool setLogFile(const char* utf8Path);

// Records of a lower level than `level` are kept in memory only, not
// written to the file (0, the default: every record is).
void setLogFileLevel(int level);

// When a record would take the file past `maxFileBytes` (0: no bound), the
// file is renamed NAME.1 (NAME.1 to NAME.2 and so on, up to `keptFiles`, at
// most kMostKeptLogFiles; the oldest is removed) and a new one begun. With
// no file kept it starts over empty.
void setLogRotation(uint64_t maxFileBytes, uint32_t keptFiles);

// The records kept in memory, oldest first.
std::string recentLogText();
void clearRecentLog();
// Every later record goes to `observer` too (null: none).
using LogObserver = void (*)(int32_t level, const char* function, const char* message, void* context);
void setLogObserver(LogObserver observer, void* context);

}  // namespace ymcore
