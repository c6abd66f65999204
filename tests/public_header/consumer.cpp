/*
 * Plays a host through one session: it takes a reference, sums a week up to and including `now`,
 * walks and releases the trend, then releases the session before returning the byte total from its
 * own summary.
 */
#include "consumer.h"

int64_t weekOfTraffic(YmNetflowOpenQuerySessionFn openQuerySession, uint64_t now) {
  using namespace ymnetflowaction;
  AppNetflowAction* session = openQuerySession();
  if (!session) return -1;
  session->addRef();
  const uint64_t weekAgo = now - 7ull * 24 * 3600 * 1000;
  AppActionSummary summary{};
  session->getAppSummary("app.browser", weekAgo, now + 1, summary);
  if (AppFlowArray* trend = session->getAppFlowTrend("app.browser", weekAgo, now + 1)) {
    for (int32_t i = 0; i < trend->size(); ++i) {
      if (AppFlow* point = trend->at(static_cast<uint32_t>(i))) (void)point->flow();
    }
    trend->release();
  }
  session->release();
  return static_cast<int64_t>(summary.send_flow + summary.recv_flow);
}
