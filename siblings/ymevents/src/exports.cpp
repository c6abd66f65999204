// The library's exports: the product's openQuerySession and the control API.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "log_directory.h"
#include "query_objects.h"
#include "query_stats.h"
#include "silence.h"
#include "ymevents_control.h"

using ym::siblings::LogDirectory;
using ym::siblings::QueryStats;
using ym::siblings::YmEventQuerySession;
using ym::siblings::YmEventResultSet;
using ym::siblings::YmEventRow;

extern "C" {

// Refusal is tested before logOf, so a refused user's log is not even looked up. The addEvent and
// clearEvents calls below make no such test themselves, so refusing a user does not stop them
// here.
ymevents::EventQuerySession* openQuerySession(const char* userId) {
  if (!userId) return nullptr;
  auto& directory = LogDirectory::instance();
  if (directory.refused(userId)) return nullptr;
  auto log = directory.logOf(userId);
  return log ? new YmEventQuerySession(std::move(log)) : nullptr;
}

void ymevents_ctl_setSilent(int32_t depth) { ym::siblings::silenceDepth().store(depth); }

int32_t ymevents_ctl_setFolder(const char* folder) { return LogDirectory::instance().setFolder(folder) ? 1 : 0; }

int32_t ymevents_ctl_addEvent(const char* userId, int32_t source, int32_t status, int64_t timeMs,
                              const char* detailUtf8) {
  if (!userId) return 0;
  auto log = LogDirectory::instance().logOf(userId);
  // The result is 0 both when no log could be had and when the add itself failed; the caller
  // cannot tell the two apart.
  return log && log->add(source, status, timeMs, detailUtf8) ? 1 : 0;
}

int32_t ymevents_ctl_clearEvents(const char* userId) {
  if (!userId) return 0;
  auto log = LogDirectory::instance().logOf(userId);
  return log && log->clear() ? 1 : 0;
}

void ymevents_ctl_refuseUser(const char* userId) {
  // A null user is ignored without any report, as the function returns nothing.
  if (userId) LogDirectory::instance().refuse(userId);
}

void ymevents_ctl_clearRefusals() { LogDirectory::instance().clearRefusals(); }

int32_t ymevents_ctl_liveSessions() { return YmEventQuerySession::live.load(); }
int32_t ymevents_ctl_liveResultSets() { return YmEventResultSet::live.load(); }
int32_t ymevents_ctl_liveRows() { return YmEventRow::live.load(); }
int32_t ymevents_ctl_queryCount() { return QueryStats::instance().count(); }

// Returns the full length even when the copy is cut. With a ten-character statement and a capacity
// of 4, the buffer gets three characters and a terminator, and the result is 10. A null buffer or
// zero capacity just asks for the length; a caller then needs one byte more for the terminator.
int32_t ymevents_ctl_lastQuery(char* buffer, uint32_t capacity) {
  auto last = QueryStats::instance().last();
  // Keeps "no query yet" apart from an empty statement, which returns 0.
  if (!last) return -1;
  if (buffer && capacity > 0) {
    // Relies on the capacity test above: with 0, the unsigned subtraction would wrap to a huge
    // limit.
    const size_t copied = std::min<size_t>(last->size(), capacity - 1);
    std::memcpy(buffer, last->data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int32_t>(last->size());
}

}  // extern "C"

// The exports have exactly the call forms the product's callers use.
static_assert(std::is_same_v<decltype(&openQuerySession), YmEventsOpenQuerySessionFn>);
