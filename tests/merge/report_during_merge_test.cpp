// The host program's report over a database that a merge is still
// cleaning: the window's aggregates are committed and its detail rows not
// yet all deleted. Each byte counts once, whatever the range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agg_scene.h"
#include "report/report.h"
#include "storage/network_action_db.h"
#include "ym/clock.h"
#include "ymapps_control.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;

const std::string kBrowser = "com.example.browser";

class ReportDuringMerge : public AggScene {
 protected:
  void SetUp() override {
    AggScene::SetUp();
    ymapps_ctl_addApp(kBrowser.c_str(), "Browser", nullptr, nullptr, 0);
    start_ = static_cast<uint64_t>((ym::nowMs() - 3'600'000) / 1000 * 1000);
    end_ = start_ + 60'000;
    // A window of more rows than its commit deletes, committed, with its
    // detail left for the steps; then one row of the next window.
    const int64_t rows = 2 * kDetailStepFirstRows;
    std::vector<NetflowActionModel> window;
    for (int64_t i = 0; i < rows; ++i) window.push_back(detailRow(kBrowser, "a.example", start_ + 1 + i % 1000, 1, 2));
    facade().addinDatabase().insertNetflows(window);
    AppActionModel merged;
    merged.appid = kBrowser;
    merged.timestamp = end_ - 1;
    merged.send_flow = rows;
    merged.recv_flow = 2 * rows;
    DomainActionModel domain;
    domain.appid = kBrowser;
    domain.domain = "a.example";
    domain.timestamp = end_ - 1;
    domain.send_flow = rows;
    domain.recv_flow = 2 * rows;
    domain.count = 1;
    facade().addinDatabase().commitMergedWindow({merged}, {domain}, end_ - 1);
    ASSERT_EQ(detailRowCount(), rows);
    facade().addinDatabase().insertNetflows({detailRow(kBrowser, "a.example", end_ + 5, 3, 4)});
    windowRows_ = static_cast<uint64_t>(rows);
  }

  // The one application's line; its trend's buckets add up to its totals.
  const netflowhost::AppLine& onlyLine(const netflowhost::Report& report) {
    EXPECT_EQ(report.apps.size(), 1u);
    const netflowhost::AppLine& line = report.apps.front();
    uint64_t inBuckets = 0;
    for (const netflowhost::TrendBucket& b : line.trend) inBuckets += b.flow;
    EXPECT_EQ(inBuckets, line.summary.send_flow + line.summary.recv_flow);
    return line;
  }

  uint64_t start_ = 0, end_ = 0, windowRows_ = 0;
};

TEST_F(ReportDuringMerge, ARangeHoldingTheAggregatesLeavesOutTheDetailTheyCover) {
  const netflowhost::Report report = netflowhost::collectReport(facade(), kUser, start_, end_ + 60'000, std::nullopt);
  const netflowhost::AppLine& line = onlyLine(report);
  EXPECT_EQ(line.summary.send_flow, windowRows_ + 3);
  EXPECT_EQ(line.summary.recv_flow, 2 * windowRows_ + 4);
  EXPECT_EQ(line.unmerged.rows, 1u);
  ASSERT_EQ(line.domains.size(), 1u);
  EXPECT_EQ(line.domains.front().summary.send_flow, windowRows_ + 3);
}

TEST_F(ReportDuringMerge, ARangeEndingBeforeTheAggregatesCountsTheDetailItHolds) {
  const netflowhost::Report report = netflowhost::collectReport(facade(), kUser, start_, end_ - 1, std::nullopt);
  const netflowhost::AppLine& line = onlyLine(report);
  EXPECT_EQ(line.summary.send_flow, windowRows_);
  EXPECT_EQ(line.unmerged.rows, windowRows_);
}

}  // namespace
}  // namespace ymtest
