/*
 * Makes table rows for the query tests and brackets each test with a signed-in user and a writer
 * on that user's database. Setup signs in before it opens the storage, and teardown goes back in
 * the opposite order.
 */
#include "query_scene.h"

#include "velobjects_control.h"
#include "ymusers_control.h"

namespace ymtest {

using namespace ymnetflowaction;

// count is not set here; a test that needs one assigns it on the returned row.
AppActionModel appActionRow(const std::string& appId, uint64_t timestamp, uint64_t send, uint64_t recv) {
  AppActionModel row;
  row.timestamp = timestamp;
  row.send_flow = send;
  row.recv_flow = recv;
  row.appid = appId;
  return row;
}

DomainActionModel domainActionRow(const std::string& appId, const std::string& domain, uint64_t timestamp,
                                  uint64_t send, uint64_t recv, uint64_t duration, uint64_t count) {
  DomainActionModel row;
  row.timestamp = timestamp;
  row.send_flow = send;
  row.recv_flow = recv;
  row.duration = duration;
  row.count = count;
  row.appid = appId;
  row.domain = domain;
  return row;
}

void QueryScene::SetUp() {
  StandInHomeScene::SetUp();
  ymusers_ctl_signIn(kUser.c_str());
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  // The digest service behind the key must be there, or nothing would open.
  ASSERT_GE(velobjects_ctl_liveObjects(), 0);
  writerStorage_ = std::make_unique<NetworkActionStorage>(kUser);
}

void QueryScene::TearDown() {
  // Ended first, while its user is still signed in and the home folder still exists.
  writerStorage_.reset();
  ymusers_ctl_signOut();
  ymusers_ctl_flush(10000);
  removeHome();
}

}  // namespace ymtest
