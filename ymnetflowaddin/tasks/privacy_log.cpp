/*
 * Counts privacy events per application, taking the application id from the JSON detail of each
 * event row. countPrivacyEvents drives the rest: it has the statement built and run, walks the
 * rows and adds one to the caller's map for each non-null row. Counts add up across calls, and a
 * null result leaves the map untouched.
 */
#include "tasks/privacy_log.h"

#include <nlohmann/json.hpp>

#include "ym/json_nesting.h"
#include "ym/refptr.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {

using ym::log::kInfo;

std::string privacyEventsStatement(int status, int64_t from, int64_t to) {
  return "select * from events where event_source = 4 and action_status = " + std::to_string(status) +
         " and (event_time between " + std::to_string(from) + " and " + std::to_string(to) + ")";
}

std::string srcAppIdOf(const char* detailText) {
  if (!detailText || !ym::jsonNestingWithinLimit(detailText)) return std::string();
  try {
    // With exceptions off, malformed text yields a discarded value, which the object check below
    // turns away.
    const nlohmann::json value = nlohmann::json::parse(detailText, nullptr, false);
    if (!value.is_object()) return std::string();
    auto it = value.find("srcAppId");
    if (it == value.end() || !it->is_string()) return std::string();
    return it->get<std::string>();
  } catch (...) {
    return std::string();
  }
}

ymevents::EventResultSet* queryPrivacyEvents(ymevents::EventQuerySession* session, int status, int64_t from,
                                             int64_t to) {
  if (!session) return nullptr;
  ymevents::EventResultSet* result = session->query(privacyEventsStatement(status, from, to).c_str());
  // Pairs with the adopt in countPrivacyEvents, which takes this reference over without adding
  // another.
  if (result) result->addRef();
  return result;
}

void countPrivacyEvents(ymevents::EventQuerySession* session, PrivacyCounts& counts, int status, int64_t from,
                        int64_t to) {
  auto result = Ym::RefPtr<ymevents::EventResultSet>::adopt(queryPrivacyEvents(session, status, from, to));
  if (!result) {
    YM_LOG(kInfo, "NetflowAddin::initPrivacy size: ", 0);
    return;
  }
  for (int32_t i = 0; i < result->count(); ++i) {
    ymevents::EventRow* raw = result->row(i);
    if (!raw) continue;
    raw->addRef();
    auto row = Ym::RefPtr<ymevents::EventRow>::adopt(raw);
    // A new id starts at 0, so its first event logs 1; rows without a usable id share the empty
    // key.
    int32_t& count = counts[srcAppIdOf(row->detailText())];
    ++count;
    YM_LOG(kInfo, "NetflowAddin::privacy count: ", count);
  }
}

}  // namespace ymnetflowaction
