// Control API of the event-log stand-in (libymevents / ymevents.dll).
//
// Each user's events live in an SQLite database with one table:
//   events(id INTEGER PRIMARY KEY, event_source INTEGER, action_status
//          INTEGER, event_time INTEGER, detail TEXT)
// one file per user, named after the hex-encoded user id, in the folder set
// here; until a folder is set the databases are kept in memory. Query
// sessions only read: a statement that would change anything is refused.
#pragma once

#include <cstdint>

#include "ym/platform/export.h"
#include "ymevents/ymevents.h"

extern "C" {

// The product's export: a new session (count at INITIAL_REF) over the
// user's log, or null for a null or refused user, or when the database
// cannot be opened.
YM_EXPORT ymevents::EventQuerySession* openQuerySession(const char* userId);

// Makes `folder` (UTF-8, created when missing) the place of the users'
// database files; null or empty goes back to memory. Sessions already open
// keep the database they were opened on. 0 when the folder cannot be made.
YM_EXPORT int32_t ymevents_ctl_setFolder(const char* folder);

// Appends one event to the user's log; 0 on failure. A null detail stores
// SQL NULL.
YM_EXPORT int32_t ymevents_ctl_addEvent(const char* userId, int32_t source, int32_t status, int64_t timeMs,
                                        const char* detailUtf8);
// Deletes every event of the user.
YM_EXPORT int32_t ymevents_ctl_clearEvents(const char* userId);

// openQuerySession returns null for a refused user until clearRefusals.
YM_EXPORT void ymevents_ctl_refuseUser(const char* userId);
YM_EXPORT void ymevents_ctl_clearRefusals();

// Silent mode, for hostile-input tests: 0 everything answers; 1 sessions
// answer no query (null result set); 2 result sets hand out no row (null)
// and rows no detail text. openQuerySession keeps answering.
YM_EXPORT void ymevents_ctl_setSilent(int32_t depth);
// Counters for leak and call tests.
YM_EXPORT int32_t ymevents_ctl_liveSessions();
YM_EXPORT int32_t ymevents_ctl_liveResultSets();
YM_EXPORT int32_t ymevents_ctl_liveRows();
YM_EXPORT int32_t ymevents_ctl_queryCount();
// Copies the most recent statement given to query (NUL-terminated, cut to
// fit) and returns its full length; -1 when there was none.
YM_EXPORT int32_t ymevents_ctl_lastQuery(char* buffer, uint32_t capacity);

}  // extern "C"
