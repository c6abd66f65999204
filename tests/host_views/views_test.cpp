// The pictures of a fixed report: golden page and charts, and the pieces
// they are made of. Runs with TZ set by CTest so that local times are fixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "figure_check.h"
#include "report_fixture.h"
#include "views/html_page.h"
#include "views/local_time.h"
#include "views/loopback.h"
#include "views/page_range.h"
#include "views/view_model.h"
#include "views/zone_names.h"

namespace {

namespace fs = std::filesystem;
using namespace netflowhost;
using nlohmann::json;
using ymtest::readFile;

// Renders reports built from a stored JSON report inside the test process and compares the page
// and charts with golden files byte for byte. The figure tests go back to the same JSON and look
// up the value behind each shown number. Other tests build small reports by hand to pin down trend
// buckets, captions and zone totals. Tables cover zone names, accepted Host headers, addresses to
// bind and the ranges a page request may ask for. Local times appear in the golden files and the
// range table, so the process must run in UTC+08:00.
fs::path goldenFolder() { return fs::path(NETFLOW_VIEWS_GOLDEN); }

// Parsed anew at each call, so no test can see a change another made to the value.
json fixtureJson() { return json::parse(readFile(goldenFolder() / "report.json")); }

// Compares with the golden file; YM_UPDATE_GOLDEN=1 rewrites it instead.
void expectGolden(const std::string& name, const std::string& actual) {
  const fs::path file = goldenFolder() / name;
  // Only the exact value 1 rewrites. With 0 or an empty value the comparison still runs.
  if (const char* update = std::getenv("YM_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    // Binary mode keeps the line ends as rendered on each platform. The stream is a temporary, so
    // the file is closed at the end of this statement.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << actual;
    return;
  }
  const std::string expected = readFile(file);
  // A fatal check leaves only this helper. The calling test goes on, so the checks after
  // expectGolden in the served page test still run.
  ASSERT_FALSE(expected.empty()) << file << " is missing; YM_UPDATE_GOLDEN=1 writes it";
  if (expected == actual) return;
  // Ends as the index of the first differing byte, or as the shorter length when one text is the
  // beginning of the other.
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Starts the excerpt up to 200 bytes before the difference: at byte 350 it covers bytes 150 to
  // 549. The test against 200 keeps the unsigned subtraction from wrapping, and since `from` is
  // never past the end of either text, substr cannot throw.
  const size_t from = at > 200 ? at - 200 : 0;
  ADD_FAILURE() << name << " differs from the golden file at byte " << at << "\nexpected: ..."
                << expected.substr(from, 400) << "\nactual:   ..." << actual.substr(from, 400);
}

TEST(ViewsGolden, ZoneOfTheTestIsFixed) {
  // The golden files hold local times of this zone (CTest sets TZ).
  EXPECT_EQ(localZoneName(1766361600000), "CST, UTC+08:00");
  // The stamp is midnight UTC of 22 December 2025, which the local clock shows eight hours later.
  EXPECT_EQ(formatLocal(1766361600000), "2025-12-22 08:00:00");
}

TEST(ViewsGolden, PageInEnglish) {
  PageOptions options;
  options.language = Language::English;
  expectGolden("page.en.html", renderHtmlPage(ymtest::reportFromJson(fixtureJson()), options));
}

TEST(ViewsGolden, PageInChinese) {
  PageOptions options;
  options.language = Language::Chinese;
  expectGolden("page.zh.html", renderHtmlPage(ymtest::reportFromJson(fixtureJson()), options));
}

TEST(ViewsGolden, ServedPageLinksItsStylesheetAndOffersRanges) {
  PageOptions options;
  // A served page links a stylesheet, where the page written to a file carries no link element at
  // all, as a test below demands.
  options.served = true;
  options.range = "day";
  const std::string page = renderHtmlPage(ymtest::reportFromJson(fixtureJson()), options);
  expectGolden("page.served.html", page);
  EXPECT_EQ(page.find("<style"), std::string::npos);
  EXPECT_EQ(page.find("style="), std::string::npos);  // the policy refuses inline style
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"/style.css\">"), std::string::npos);
  // The ampersand between the parameters is escaped because the link stands in an attribute. The
  // link keeps the range, so changing the language does not change what is shown.
  EXPECT_NE(page.find("<a class=\"lang\" href=\"/?range=day&amp;lang=zh\""), std::string::npos);

  // The end of a range up to now is left empty in the form: filled in to
  // the minute, it would lose the newest traffic.
  EXPECT_NE(page.find("name=\"to\" value=\"\""), std::string::npos);

  // A custom range keeps its bounds when the language changes; one up to
  // now stays up to now.
  options.range = "custom";
  // With a fixed end the link carries both bounds in milliseconds, while the form shows the end as
  // local time to the minute. The two stamps are 604800000 ms apart, which is seven days, hence 29
  // December at 08:00.
  options.endIsNow = false;
  const std::string custom = renderHtmlPage(ymtest::reportFromJson(fixtureJson()), options);
  EXPECT_NE(custom.find("<a class=\"lang\" href=\"/?from=1766361600000&amp;to=1766966400000&amp;lang=zh\""),
            std::string::npos);
  EXPECT_NE(custom.find("name=\"to\" value=\"2025-12-29T08:00\""), std::string::npos);
  options.endIsNow = true;
  const std::string upToNow = renderHtmlPage(ymtest::reportFromJson(fixtureJson()), options);
  // The link leaves out `to`, which pageRange reads as now, so following it later still gives a
  // range up to the present.
  EXPECT_NE(upToNow.find("<a class=\"lang\" href=\"/?from=1766361600000&amp;lang=zh\""), std::string::npos);
  EXPECT_NE(upToNow.find("name=\"to\" value=\"\""), std::string::npos);
}

TEST(ViewsGolden, Charts) {
  expectGolden("charts.svg", renderChartsSvg(ymtest::reportFromJson(fixtureJson()), Language::English));
}

TEST(ViewsFigures, EveryFigureOfThePageAndChartsEqualsItsSource) {
  const json fixture = fixtureJson();
  const Report report = ymtest::reportFromJson(fixture);
  for (const std::string& markup : {renderHtmlPage(report, PageOptions{}), renderChartsSvg(report, Language::English)}) {
    const auto figures = ymtest::shownFigures(markup);
    // Guards against a scan that finds hardly any figures, in which case the loop below would pass
    // with nothing compared.
    ASSERT_GT(figures.size(), 20u);
    for (const auto& f : figures) {
      // Looked up in the JSON rather than in the Report, so a value lost or changed between the
      // two shows up as well.
      EXPECT_EQ(f.number, ymtest::evaluateSource(fixture, f.source)) << f.source;
      const std::string text = ymtest::expectedText(f, fixture);
      if (!text.empty() && !f.shown.empty()) {
        EXPECT_EQ(f.shown, text) << f.source;
      }
    }
  }
}

TEST(ViewsFigures, PageShowsNoScriptAndFetchesNothing) {
  const std::string page = renderHtmlPage(ymtest::reportFromJson(fixtureJson()), PageOptions{});
  // Each piece would run code or load something from elsewhere. Links within the page remain
  // possible, because only an href that begins with http is banned.
  for (const char* banned : {"<script", "src=", "href=\"http", "url(", "@import", "<link"}) {
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  }
  // The application's name is text, not markup.
  EXPECT_NE(page.find("Browser &lt;beta&gt; &amp; &quot;co&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<beta>"), std::string::npos);
}

// The report holds each bucket's bytes already; the views show them as
// they are. Three buckets of 100, 300 and 200 KB once drew 16.0 EiB.
TEST(ViewsTrend, BucketsShowTheReportsBytesAsTheyAre) {
  Report report;
  report.start = 1000;
  report.end = 4000;
  report.bucketSize = BucketSize::Second;
  AppLine app;
  app.name = "a";
  // Each entry is start, end and bytes, and one's end is the next one's start. The bytes fall from
  // the second to the third: a difference between neighbours, 200000 - 300000, would wrap as an
  // unsigned number to just under 2^64, which reads as 16.0 EiB.
  app.trend = {{1000, 2000, 100000}, {2000, 3000, 300000}, {3000, 4000, 200000}};
  app.trendFromMerges = true;
  report.apps = {app};
  const TrendView view = trendView(report, 0);
  ASSERT_EQ(view.buckets.size(), 3u);
  const uint64_t bytes[] = {100000, 300000, 200000};
  for (size_t i = 0; i < 3; ++i) {
    // The third bucket, with i = 2, must run from 3000 to 4000.
    EXPECT_EQ(view.buckets[i].lower, 1000 + 1000 * i) << i;
    EXPECT_EQ(view.buckets[i].upper, 2000 + 1000 * i) << i;
    EXPECT_EQ(view.buckets[i].bytes, bytes[i]) << i;
    EXPECT_EQ(view.buckets[i].figure.source, "/apps/0/trend/" + std::to_string(i) + "/flow");
  }
  ASSERT_TRUE(view.largest.has_value());
  // This is the index of the largest bucket, not its bytes: 1 stands for the 300000.
  EXPECT_EQ(*view.largest, 1u);
  for (const std::string& markup : {renderHtmlPage(report, PageOptions{}), renderChartsSvg(report, Language::English)}) {
    EXPECT_EQ(markup.find("EiB"), std::string::npos);
    for (const auto& f : ymtest::shownFigures(markup)) {
      // Summary figures and the range's bounds have no entry in `bytes`, so only the bucket
      // figures are compared.
      if (f.source.find("/trend/") == std::string::npos) continue;
      // Cuts the path down to its index: /apps/0/trend/2/flow leaves 2/flow, and stoul stops at
      // the slash and gives 2.
      const size_t i = std::stoul(f.source.substr(std::string("/apps/0/trend/").size()));
      EXPECT_EQ(f.number, std::to_string(bytes[i])) << f.source;
    }
  }
}

// A caption says only what holds for its range.
TEST(ViewsTrend, CaptionsSayWhereTheBytesComeFrom) {
  // The two flags are switched one at a time through all four states: neither, detail only, both,
  // merges only. Each step relies on the flags left by the one before.
  AppLine app;
  EXPECT_EQ(trendCaption(app), "No traffic in this range.");
  app.trendFromDetail = true;
  EXPECT_EQ(trendCaption(app), "The traffic counts when it flowed; none of it is merged yet.");
  app.trendFromMerges = true;
  EXPECT_NE(trendCaption(app).find("traffic not merged yet counts when it flowed"), std::string::npos);
  app.trendFromDetail = false;
  EXPECT_EQ(trendCaption(app).find("not merged yet"), std::string::npos);
  EXPECT_NE(trendCaption(app).find("counts at the merge that recorded it"), std::string::npos);
  // Goes through the four states again, since no caption may speak of removed traffic in any of
  // them.
  for (bool merges : {false, true}) {
    for (bool detail : {false, true}) {
      app.trendFromMerges = merges;
      app.trendFromDetail = detail;
      EXPECT_EQ(trendCaption(app).find("removed"), std::string::npos);
    }
  }
}

TEST(ViewsZones, NamesSeenInSeveralZonesCountOnceUnderTheirSet) {
  Report report;
  AppLine a, b;
  DomainLine one, both, again;
  // Two applications each have a peer seen in one zone, and the first has another peer seen in two
  // zones. The single zone must gather 10 sent, 1 + 5 = 6 received and 2 peers, while the pair
  // forms a group of its own with 100 sent and comes first.
  one.zones = {"美国"};
  one.summary.send_flow = 10;
  one.summary.recv_flow = 1;
  both.zones = {"美国", "日本"};
  both.summary.send_flow = 100;
  again.zones = {"美国"};
  again.summary.recv_flow = 5;
  a.domains = {one, both};
  b.domains = {again};
  report.apps = {a, b};
  const auto zones = zoneTotals(report);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].zones, (std::vector<std::string>{"美国", "日本"}));
  EXPECT_EQ(zones[0].sent, 100u);
  EXPECT_EQ(zones[1].zones, (std::vector<std::string>{"美国"}));
  EXPECT_EQ(zones[1].sent, 10u);
  EXPECT_EQ(zones[1].received, 6u);
  EXPECT_EQ(zones[1].peers, 2u);
  // The source lists the paths that were added, by application and then by domain index. The peer
  // with two zones is left out of it, so adding up the paths gives the 6 that is shown.
  EXPECT_EQ(zones[1].receivedFigure.source, "sum /apps/0/domains/0/summary/recv_flow /apps/1/domains/0/summary/recv_flow");
}

struct ZoneCase {
  const char* stored;
  const char* english;
};

class ViewsZoneNames : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ViewsZoneNames, EnglishAndStored) {
  EXPECT_EQ(zoneName(GetParam().stored, Language::English), GetParam().english);
  // In Chinese the stored text itself is the name, whatever it is.
  EXPECT_EQ(zoneName(GetParam().stored, Language::Chinese), GetParam().stored);
}

// A name the table does not translate, such as Deutschland, comes back unchanged in English, and
// an empty one stays empty.
INSTANTIATE_TEST_SUITE_P(Table, ViewsZoneNames,
                         ::testing::Values(ZoneCase{"局域网络", "Local network"}, ZoneCase{"未知地区", "Unknown region"},
                                           ZoneCase{"广东", "Guangdong"}, ZoneCase{"美国", "United States"},
                                           ZoneCase{"Deutschland", "Deutschland"}, ZoneCase{"", ""}));

struct HostCase {
  const char* host;
  bool accepted;
};

class ViewsHostHeader : public ::testing::TestWithParam<HostCase> {};

TEST_P(ViewsHostHeader, OnlyLoopbackNames) {
  EXPECT_EQ(isLoopbackHostHeader(GetParam().host), GetParam().accepted) << GetParam().host;
}

// The whole header must match, with letter case ignored and a port optional. A name that only
// begins like a loopback one fails, as do an empty or non-numeric port, text after the bracket,
// and an IPv6 address without brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, ViewsHostHeader,
    ::testing::Values(HostCase{"127.0.0.1:8470", true}, HostCase{"localhost", true}, HostCase{"LocalHost:1", true},
                      HostCase{"[::1]:8470", true}, HostCase{"[::1]", true}, HostCase{"", false},
                      HostCase{"attacker.example", false}, HostCase{"attacker.example:8470", false},
                      HostCase{"localhost.attacker.example", false}, HostCase{"127.0.0.1.nip.example", false},
                      HostCase{"127.0.0.2:8470", false}, HostCase{"localhost:", false}, HostCase{"localhost:80x", false},
                      HostCase{"[::1]x", false}, HostCase{"::1", false}, HostCase{"198.51.100.1", false}));

TEST(ViewsBind, LoopbackAddressesOnly) {
  EXPECT_TRUE(isLoopbackBindAddress("127.0.0.1"));
  EXPECT_TRUE(isLoopbackBindAddress("::1"));
  // Stricter than the Host header: localhost is accepted there but not here, and nothing is
  // trimmed, so a trailing blank is enough to refuse.
  for (const char* other : {"0.0.0.0", "::", "198.51.100.1", "localhost", "127.0.0.1 ", ""}) {
    EXPECT_FALSE(isLoopbackBindAddress(other)) << other;
  }
}

// One request and the range it must give. In rows that are not valid the start, end and key are
// placeholders, since the test returns before it compares them.
struct RangeCase {
  const char* name;
  std::multimap<std::string, std::string> parameters;
  bool valid;
  uint64_t start;
  uint64_t end;
  const char* key;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class ViewsRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ViewsRange, FromParameters) {
  const RangeCase& c = GetParam();
  std::string error;
  // The present moment is passed in, not read from a clock, so the expected bounds are exact. It
  // is the same number as kNow below.
  const auto range = pageRange(c.parameters, 1766361600000, error);
  // Fatal, so that a range which is missing against expectation is never dereferenced below.
  ASSERT_EQ(range.has_value(), c.valid) << error;
  if (!range) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(range->start, c.start);
  EXPECT_EQ(range->end, c.end);
  EXPECT_EQ(range->key, c.key);
}

// A range up to now ends at kNow + 1 and starts its full length before that. An hour therefore
// runs from 1766358000001 to 1766361600001.
constexpr uint64_t kNow = 1766361600000;
INSTANTIATE_TEST_SUITE_P(
    Table, ViewsRange,
    ::testing::Values(
        RangeCase{"Default", {}, true, kNow + 1 - 7 * 86400000ull, kNow + 1, "week"},
        RangeCase{"Hour", {{"range", "hour"}}, true, kNow + 1 - 3600000, kNow + 1, "hour"},
        RangeCase{"Day", {{"range", "day"}}, true, kNow + 1 - 86400000, kNow + 1, "day"},
        RangeCase{"Milliseconds", {{"from", "1000"}, {"to", "5000"}}, true, 1000, 5000, "custom"},
        // CTest runs this in UTC+08:00.
        RangeCase{"LocalForm", {{"from", "2025-12-22T08:00"}, {"to", "2025-12-22T09:30"}}, true, kNow, kNow + 5400000,
                  "custom"},
        RangeCase{"Backwards", {{"from", "5000"}, {"to", "1000"}}, false, 0, 0, ""},
        // An end left out or left empty in the form means now, to the
        // millisecond.
        RangeCase{"OnlyFrom", {{"from", "1000"}}, true, 1000, kNow + 1, "custom"},
        RangeCase{"EmptyTo", {{"from", "2025-12-22T08:00"}, {"to", ""}}, true, kNow, kNow + 1, "custom"},
        RangeCase{"OnlyTo", {{"to", "5000"}}, false, 0, 0, ""},
        RangeCase{"Garbage", {{"from", "soon"}, {"to", "later"}}, false, 0, 0, ""},
        RangeCase{"BadMonth", {{"from", "2025-13-01T00:00"}, {"to", "2025-12-01T00:00"}}, false, 0, 0, ""},
        RangeCase{"UnknownRange", {{"range", "year"}}, false, 0, 0, ""}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

}  // namespace
