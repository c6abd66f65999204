// Privacy event counts from the product's event log: how many accesses of
// each application were passed (status 3) or blocked (status 4) in a window.
#pragma once

#include <cstdint>
#include <string>

#include "tasks/merge_netflow.h"
#include "ymevents/ymevents.h"

namespace ymnetflowaction {

// The statement sent to the event log; only the three integers vary.
std::string privacyEventsStatement(int status, int64_t from, int64_t to);

// The application an event's detail text names ("srcAppId"), or the empty
// text for anything else: not JSON, not an object, no such member, not a
// string.
std::string srcAppIdOf(const char* detailText);

// Runs the query on `session` (null gives null); the caller owns one
// reference to the result.
ymevents::EventResultSet* queryPrivacyEvents(ymevents::EventQuerySession* session, int status, int64_t from,
                                             int64_t to);

// Adds the events of `status` in [from, to] to `counts`, one log line per
// event with the application's new count.
void countPrivacyEvents(ymevents::EventQuerySession* session, PrivacyCounts& counts, int status, int64_t from,
                        int64_t to);

}  // namespace ymnetflowaction
