// The add-in's session to the product's event log.
#include "host/current_user.h"
#include "addin/netflow_addin.h"
#include "ymcore/siblings.h"
#include "ymcore/ymlog.h"
#include "ymevents/ymevents.h"

namespace ymnetflowaction {

bool NetflowAddin::openEventDb(const std::string& userId) {
  if (!eventLog_) eventLog_ = std::make_unique<EventLogHolder>();
  auto open = ym::siblingFunction<YmEventsOpenQuerySessionFn>(YMEVENTS_MODULE, "openQuerySession");
  ymevents::EventQuerySession* session = open ? open(userId.c_str()) : nullptr;
  if (session) session->addRef();
  // The new reference is taken before the old one is released, so getting the same session back
  // cannot drop its last reference in between.
  if (ymevents::EventQuerySession* previous = std::exchange(eventLog_->session, session)) previous->release();
  if (!session) {
    YM_LOG_AS(ym::log::kError, "NetflowAddin::openEventDb", "open log database failed");
    // An empty holder is not kept: eventLogSession takes a holder to mean an open session, and
    // without one it tries to open again on its next call.
    eventLog_.reset();
    return false;
  }
  return true;
}

ymevents::EventQuerySession* NetflowAddin::eventLogSession() {
  if (!eventLog_) {
    const std::string userId = currentUserId();
    if (userId.empty() || !openEventDb(userId)) return nullptr;
  }
  return eventLog_->session;
}

}  // namespace ymnetflowaction
