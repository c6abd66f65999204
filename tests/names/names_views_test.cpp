// Names in the views of a report (JSON: the real-traffic test): beside the address, the most recent
// first with "+N" for the others, escaped where they are shown; --host and
// --by-host over peers with and without names.
#include <gtest/gtest.h>

#include <sstream>

#include "html_page.h"
#include "report/host_report.h"
#include "report/peer_names.h"
#include "report/report_csv.h"
#include "report/report_text.h"

namespace netflowhost {
namespace {

// Names are given most recent first; a peer without them is one whose address has no known name.
// The first two summary values are the bytes sent and received.
DomainLine peer(const std::string& address, uint64_t sent, uint64_t received, std::vector<std::string> names = {}) {
  DomainLine line;
  line.domain = address;
  line.summary = {sent, received, 4000, 2, "443"};
  line.names = std::move(names);
  return line;
}

// The application's traffic is the sum of its peers' bytes, so it must be added up before peers is
// moved into the line. The id doubles as the name, which is why a CSV row shows app.mail twice.
AppLine app(const std::string& id, std::vector<DomainLine> peers) {
  AppLine line;
  line.id = id;
  line.name = id;
  for (const DomainLine& p : peers) {
    line.summary.send_flow += p.summary.send_flow;
    line.summary.recv_flow += p.summary.recv_flow;
  }
  line.domains = std::move(peers);
  return line;
}

// The tests count on these exact bytes and this order. One name stands at two addresses under two
// applications, one nameless address stands under both, and one name carries markup and a terminal
// colour sequence. The peers have 10,000, 1,000, 100, 1,000 and 10 bytes.
Report sample() {
  Report report;
  report.user = "u1";
  report.start = 1'798'000'000'000;
  report.end = report.start + 3'600'000;
  report.apps = {app("app.browser", {peer("203.0.113.7", 1000, 9000, {"api.example.com", "old.example.com"}),
                                     peer("198.51.100.20", 300, 700),
                                     peer("203.0.113.8", 50, 50, {"<b>x</b>\x1b[31m.test"})}),
                 app("app.mail", {peer("203.0.113.9", 400, 600, {"api.example.com"}),
                                  peer("198.51.100.20", 5, 5)})};
  return report;
}

TEST(NamesInViews, EveryViewShowsTheNamesBesideTheAddress) {
  const Report report = sample();
  std::ostringstream text;
  printReport(text, report, TextOptions{true});
  EXPECT_NE(text.str().find("203.0.113.7 (api.example.com +1)"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("\x1b[31m"), std::string::npos) << "a control character reached the terminal";
  const std::string csv = reportCsv(report);
  // The names are the last cell of the row, and here all of them are written, separated by a
  // space, where the text view only counts the others.
  EXPECT_NE(csv.find(",api.example.com old.example.com\r\n"), std::string::npos) << csv;
  const std::string page = renderHtmlPage(report, PageOptions{});
  EXPECT_NE(page.find("203.0.113.7 <span class=\"names\" title=\"api.example.com old.example.com\">api.example.com "
                      "+1</span>"),
            std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<b>x</b>"), std::string::npos);
  const std::string charts = renderChartsSvg(report, Language::English);
  EXPECT_NE(charts.find("203.0.113.7 (api.example.com +1)"), std::string::npos);
  EXPECT_EQ(charts.find("<b>x</b>"), std::string::npos);
}

TEST(NamesInViews, StoredNamesGoToTheirApplicationsPeerOnlyOnce) {
  Report report;
  report.apps = {app("app.a", {peer("203.0.113.1", 1, 1)}), app("app.b", {peer("203.0.113.1", 1, 1)})};
  std::vector<StoredName> stored;
  for (const auto& [application, address, name] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"app.a", "203.0.113.1", "new.test"},
                                                                       {"app.a", "203.0.113.2", "other.test"},
                                                                       {"app.a", "203.0.113.1", "old.test"},
                                                                       {"app.a", "203.0.113.1", "new.test"},
                                                                       {"app.c", "203.0.113.1", "c.test"}}) {
    StoredName row;
    row.application = application;
    row.address = address;
    row.name = name;
    stored.push_back(row);
  }
  // Of the five rows, the first and third reach app.a's peer in the order given, the fourth
  // repeats new.test and adds nothing, and the second and fifth have no peer to go to.
  attachNames(report, stored);
  EXPECT_EQ(report.apps[0].domains[0].names, (std::vector<std::string>{"new.test", "old.test"}));
  EXPECT_TRUE(report.apps[1].domains[0].names.empty());
}

// Case does not matter, but the pattern must cover all of a name or address: example.com finds
// nothing, though api.example.com ends in it. Any of a peer's names counts, not only the latest,
// as OLD.* shows.
TEST(NamesInViews, HostPatternsMatchANameOrTheAddressWhole) {
  struct Case {
    const char* pattern;
    std::vector<std::string> kept;  // app/address
  } cases[] = {
      {"api.example.com", {"app.browser/203.0.113.7", "app.mail/203.0.113.9"}},
      {"OLD.*", {"app.browser/203.0.113.7"}},
      {"*.example.*", {"app.browser/203.0.113.7", "app.mail/203.0.113.9"}},
      {"198.51.100.20", {"app.browser/198.51.100.20", "app.mail/198.51.100.20"}},
      {"203.0.113.?", {"app.browser/203.0.113.7", "app.browser/203.0.113.8", "app.mail/203.0.113.9"}},
      {"example.com", {}},
      {"*", {"app.browser/203.0.113.7", "app.browser/198.51.100.20", "app.browser/203.0.113.8",
             "app.mail/203.0.113.9", "app.mail/198.51.100.20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // keepHosts changes the report it is given, so each pattern needs a fresh one.
    Report report = sample();
    keepHosts(report, c.pattern);
    std::vector<std::string> kept;
    for (const AppLine& a : report.apps) {
      for (const DomainLine& d : a.domains) kept.push_back(a.id + "/" + d.domain);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

// A peer goes under its latest name only, so old.example.com becomes no host and the five peers
// make three hosts, of 11,000, 1,010 and 100 bytes.
TEST(NamesInViews, ByHostGroupsPeersUnderTheirLatestNameOrTheirAddress) {
  const HostReport hosts = groupByHost(sample());
  ASSERT_EQ(hosts.hosts.size(), 3u);
  // api.example.com: two applications, two addresses; 10,000 + 1,000 bytes.
  const HostLine& api = hosts.hosts[0];
  EXPECT_EQ(api.host, "api.example.com");
  EXPECT_TRUE(api.named);
  EXPECT_EQ(api.addresses, (std::vector<std::string>{"203.0.113.7", "203.0.113.9"}));
  ASSERT_EQ(api.apps.size(), 2u);
  EXPECT_EQ(api.apps[0].id, "app.browser");
  EXPECT_EQ(api.apps[0].traffic.sent, 1000u);
  EXPECT_EQ(api.apps[1].id, "app.mail");
  EXPECT_EQ(api.apps[1].traffic.received, 600u);
  EXPECT_EQ(api.traffic.sent + api.traffic.received, 11000u);
  // An address without names stands for itself, across applications.
  const HostLine& bare = hosts.hosts[1];
  EXPECT_EQ(bare.host, "198.51.100.20");
  EXPECT_FALSE(bare.named);
  EXPECT_EQ(bare.apps.size(), 2u);
  EXPECT_EQ(bare.traffic.sent + bare.traffic.received, 1010u);
  // Every byte of the report under exactly one host.
  uint64_t all = 0;
  for (const HostLine& h : hosts.hosts) all += h.traffic.sent + h.traffic.received;
  // One term for each peer of sample(), 12,110 in all; a peer counted under two names would raise
  // the sum, and one left out would lower it.
  EXPECT_EQ(all, 10000u + 1000u + 100u + 1000u + 10u);
  std::ostringstream text;
  printHostReport(text, hosts, true);
  EXPECT_NE(text.str().find("addresses 203.0.113.7, 203.0.113.9"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("\x1b[31m"), std::string::npos);
  const std::string csv = hostReportCsv(hosts);
  // The row stands for one address of one application, so it carries app.mail's own 400 and 600
  // bytes, not the host's totals.
  EXPECT_NE(csv.find("app,api.example.com,true,203.0.113.9,app.mail,app.mail,400,600,"), std::string::npos) << csv;
  // The second application is app.mail, which lists only the address it used itself, not the
  // host's other one.
  EXPECT_EQ(hostReportJson(hosts)["hosts"][0]["apps"][1]["addresses"], nlohmann::json::array({"203.0.113.9"}));
}

}  // namespace
}  // namespace netflowhost
