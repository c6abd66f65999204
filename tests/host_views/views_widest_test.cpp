// Every view of one home, checked against the rows the test wrote: a week
// of history with the widest values (host_views_widest_history) read by
// `report` as text, JSON, CSV, page and SVG document in separate
// processes. No figure is checked against another of our outputs; the
// JSON report gives only the order the other views list things in.
// CTest runs this in UTC+08:00, so local days differ from UTC days.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "figure_check.h"
#include "host_process.h"
#include "output/text_format.h"
#include "report_fixture.h"

namespace {

using nlohmann::json;
using ymtest::HostRun;
using ymtest::runHost;
using ymtest::TemporaryFolder;

// Checks the outputs of `report` against what a separate writer program says it stored. The writer
// fills a home once for the suite and prints its rows as JSON, which the fixture keeps whole and
// also by application id. Each test then runs `report` in its own process and compares text, JSON,
// CSV, page or SVG with that account. The expected day buckets are worked out here too: dayEdges
// finds the local midnights and bytesPerBucket sorts the written stamps between them. For the page
// and the SVG document, WrittenFigures turns the source path of a figure into the written value.
constexpr uint64_t kHour = 3600000;

// Line ends are dropped, and one at the very end of the text adds no empty line after it.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The local midnights after `start` up to `end`, by the C library's
// calendar: the edges a week's day buckets must have.
std::vector<uint64_t> dayEdges(uint64_t start, uint64_t end) {
  // The range's own start is the first edge even when it lies inside a day. From Monday 15:00 to
  // Wednesday 10:00 the edges are Monday 15:00, Tuesday 0:00, Wednesday 0:00 and Wednesday 10:00,
  // which bound three buckets.
  std::vector<uint64_t> edges{start};
  std::time_t seconds = static_cast<std::time_t>(start / 1000);
  // Copied at once, because localtime returns a pointer to storage that a later call may
  // overwrite.
  std::tm day = *std::localtime(&seconds);
  for (;;) {
    // The day may run past the end of the month; mktime takes 32 December as 1 January.
    day.tm_mday += 1;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    // A negative value lets the library find out whether daylight saving holds on that day, so
    // midnight is right on either side of a change.
    day.tm_isdst = -1;
    // mktime rewrites the structure it is given. Working on a copy leaves the fields of `day` as
    // set here for the next round.
    std::tm copy = day;
    const uint64_t midnight = static_cast<uint64_t>(std::mktime(&copy)) * 1000;
    // A midnight equal to the end stops the loop too, so the end is added once and no empty bucket
    // follows it.
    if (midnight >= end) break;
    edges.push_back(midnight);
  }
  edges.push_back(end);
  return edges;
}

// The bytes of the written rows in each bucket [edges[i], edges[i + 1]).
std::vector<uint64_t> bytesPerBucket(const json& app, const std::vector<uint64_t>& edges) {
  // Edges bound one bucket fewer than their number, so there must be at least one edge; dayEdges
  // gives at least two.
  std::vector<uint64_t> out(edges.size() - 1, 0);
  for (const json& stamp : app["stamps"]) {
    const uint64_t at = stamp["at"].get<uint64_t>();
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
      // A stamp exactly on an inner edge belongs to the later bucket. One before the first edge or
      // at the last edge and beyond counts nowhere.
      if (at >= edges[i] && at < edges[i + 1]) out[i] += stamp["bytes"].get<uint64_t>();
    }
  }
  return out;
}

uint64_t total(const json& app) { return app["send"].get<uint64_t>() + app["recv"].get<uint64_t>(); }

// A minimal RFC 4180 reader: quoted fields, doubled quotes, line ends
// (made LF by the capture) outside quotes.
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
  // Starts with one empty row, so that rows.back() is valid from the first character on.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Must be tested before the closing quote. In "a""b" the first inner quote is followed by
      // another, so one quote is kept and the second is skipped, giving a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Commas and line ends inside quotes land here and are plain text.
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n') {
      // The last field of a row has no comma after it, so the line end stores it. The final row
      // therefore needs a line end as well.
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  // The line end of the final row has opened one more row that holds nothing, which is dropped
  // here.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

class WidestHistory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TemporaryFolder();
    // The added 123 ms keep the moment off a whole second, so milliseconds lost on the way would
    // show.
    now_ = static_cast<uint64_t>(std::time(nullptr)) * 1000 + 123;
    const HostRun writer =
        ymtest::runProgram(NETFLOW_WIDEST_HISTORY, {home_->path().string(), std::to_string(now_)});
    // The writer's standard output is the reference for the whole suite, so nothing below makes
    // sense after it has failed.
    ASSERT_EQ(writer.exitCode, 0) << writer.err;
    written_ = json::parse(writer.out);
    // Kept by id because the reports list applications in an order of their own.
    for (const json& app : written_["apps"]) byId_[app["id"].get<std::string>()] = app;
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // Builds the command line for the written user, seed and range, with `more` at the end. A
  // `start` of 0 stands for the written start, so 0 itself cannot be asked for.
  static std::vector<std::string> report(std::vector<std::string> more, uint64_t start = 0) {
    std::vector<std::string> words{"report",
                                   "--home",
                                   home_->path().string(),
                                   "--user",
                                   written_["user"].get<std::string>(),
                                   "--seed",
                                   written_["seed"].get<std::string>(),
                                   "--from",
                                   std::to_string(start ? start : written_["start"].get<uint64_t>()),
                                   "--to",
                                   std::to_string(written_["end"].get<uint64_t>())};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }

  static uint64_t start() { return written_["start"].get<uint64_t>(); }
  static uint64_t end() { return written_["end"].get<uint64_t>(); }

  static TemporaryFolder* home_;
  static uint64_t now_;
  static json written_;
  static std::map<std::string, json> byId_;
};

TemporaryFolder* WidestHistory::home_ = nullptr;
uint64_t WidestHistory::now_ = 0;
json WidestHistory::written_;
std::map<std::string, json> WidestHistory::byId_;

TEST_F(WidestHistory, JsonHoldsEveryFigureAndBucketsThatAddUp) {
  const HostRun run = runHost(report({"--json"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json shown = json::parse(run.out);
  EXPECT_EQ(shown["start"], start());
  EXPECT_EQ(shown["end"], end());
  EXPECT_EQ(shown["bucket"], "day");  // the traffic spans more than two days
  // Equal numbers together with the lookup by id below show that no application is missing and
  // none is unknown; `at` throws for an id the writer did not name.
  ASSERT_EQ(shown["apps"].size(), byId_.size());
  const std::vector<uint64_t> edges = dayEdges(start(), end());
  for (const json& app : shown["apps"]) {
    const json& w = byId_.at(app["id"].get<std::string>());
    SCOPED_TRACE(w["id"].get<std::string>());
    EXPECT_EQ(app["name"], w["name"]);
    const json& s = app["summary"];
    EXPECT_EQ(s["send_flow"], w["send"]);
    EXPECT_EQ(s["recv_flow"], w["recv"]);
    EXPECT_EQ(s["count"], w["count"]);
    EXPECT_EQ(s["duration"], w["duration"]);
    EXPECT_EQ(s["pass"], w["pass"]);
    EXPECT_EQ(s["block"], w["block"]);
    EXPECT_EQ(s["app_inc"], w["appInc"]);
    EXPECT_EQ(s["data_inc"], w["dataInc"]);
    EXPECT_EQ(s["file_count"], w["files"]);
    EXPECT_EQ(app["sizesFromZero"], w["fromZero"]);
    EXPECT_EQ(app["unmerged"]["rows"], w["unmergedRows"]);
    // Remote names: each one's figures, zones and ports.
    ASSERT_EQ(app["domains"].size(), w["domains"].size());
    // Names are searched for rather than paired by index, because the two lists may be ordered
    // differently.
    for (const json& d : app["domains"]) {
      const json* expected = nullptr;
      for (const json& e : w["domains"]) {
        if (e["domain"] == d["domain"]) expected = &e;
      }
      ASSERT_NE(expected, nullptr) << d["domain"];
      EXPECT_EQ(d["summary"]["send_flow"], (*expected)["send"]);
      EXPECT_EQ(d["summary"]["recv_flow"], (*expected)["recv"]);
      EXPECT_EQ(d["summary"]["count"], (*expected)["count"]);
      EXPECT_EQ(d["summary"]["duration"], (*expected)["duration"]);
      // Compared as sets, so neither order nor repetition matters.
      EXPECT_EQ(std::set<std::string>(d["zones"].begin(), d["zones"].end()),
                std::set<std::string>((*expected)["zones"].begin(), (*expected)["zones"].end()));
      std::set<std::string> ports;
      for (const json& p : (*expected)["ports"]) ports.insert(std::to_string(p.get<int>()));
      std::set<std::string> stored;
      // The report holds the ports as one text with slashes between them. Split into a set, 443/80
      // and 80/443 count as equal.
      std::istringstream list(d["summary"]["ports"].get<std::string>());
      for (std::string p; std::getline(list, p, '/');) stored.insert(p);
      EXPECT_EQ(stored, ports);
    }
    // Day buckets from the range's start, on local midnights, each holding
    // the rows stamped in it.
    const json& trend = app["trend"];
    // Fatal, since the loop below uses one index for the trend, the edges and the expected bytes.
    ASSERT_EQ(trend.size(), edges.size() - 1);
    const std::vector<uint64_t> expected = bytesPerBucket(w, edges);
    uint64_t sum = 0;
    for (size_t i = 0; i < trend.size(); ++i) {
      EXPECT_EQ(trend[i]["start"], edges[i]) << i;
      // The field `time` is the end of a bucket, so each bucket must stop where the next one
      // starts.
      EXPECT_EQ(trend[i]["time"], edges[i + 1]) << i;
      EXPECT_EQ(trend[i]["flow"], expected[i]) << i;
      sum += trend[i]["flow"].get<uint64_t>();
    }
    // Ties the buckets to the totals: bytes that fell between two buckets or were counted in both
    // would break the sum.
    EXPECT_EQ(sum, total(w));
  }
}

TEST_F(WidestHistory, ADayIsHoursOnTheLocalClock) {
  // Exactly 24 hours back from the end, not the last local midnight.
  const uint64_t dayStart = end() - 24 * kHour;
  const HostRun run = runHost(report({"--json"}, dayStart));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json shown = json::parse(run.out);
  EXPECT_EQ(shown["bucket"], "hour");
  for (const json& app : shown["apps"]) {
    const json& w = byId_.at(app["id"].get<std::string>());
    const json& trend = app["trend"];
    // From 10:20 to 10:20 on the next day there are 40 minutes, 23 whole hours and 20 minutes,
    // which makes 25 buckets.
    ASSERT_EQ(trend.size(), 25u);  // the range starts and ends inside an hour
    uint64_t sum = 0, inDay = 0;
    for (size_t i = 0; i < trend.size(); ++i) {
      // The first bucket starts with the range, inside an hour, and has no bucket before it to
      // adjoin.
      if (i > 0) {
        EXPECT_EQ(trend[i]["start"].get<uint64_t>() % kHour, 0u) << i;  // whole hours in UTC+08:00
        EXPECT_EQ(trend[i]["start"], trend[i - 1]["time"]);
      }
      sum += trend[i]["flow"].get<uint64_t>();
    }
    for (const json& stamp : w["stamps"]) {
      // Added up from the written rows that lie within the day. The buckets and the summary must
      // both give this sum, so a shorter range narrows the totals as well as the trend.
      if (stamp["at"].get<uint64_t>() >= dayStart) inDay += stamp["bytes"].get<uint64_t>();
    }
    EXPECT_EQ(sum, inDay) << w["id"];
    EXPECT_EQ(app["summary"]["send_flow"].get<uint64_t>() + app["summary"]["recv_flow"].get<uint64_t>(), inDay);
  }
}

TEST_F(WidestHistory, TextKeepsItsColumnsApartWithinEightyColumns) {
  const HostRun run = runHost(report({"--lang", "en"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string& text = run.out;
  // Measured in terminal columns, because bytes would mislead: a Chinese character takes three
  // bytes in UTF-8 but two columns.
  for (const std::string& line : linesOf(text)) EXPECT_LE(netflowhost::displayWidth(line), 80u) << line;
  // Read as unsigned, since the bytes of UTF-8 text beyond ASCII would be negative in a signed
  // char and fail the comparison with 0x20.
  for (unsigned char c : text) {
    if (c != '\n') {
      ASSERT_TRUE(c >= 0x20 && c != 0x7F) << "a control reached the terminal: " << static_cast<int>(c);
    }
  }
  // Finds the first line that holds `part`. When there is none it records a failure with the whole
  // text and returns an empty string.
  const auto lineWith = [&](const std::string& part) {
    for (const std::string& line : linesOf(text)) {
      if (line.find(part) != std::string::npos) return line;
    }
    ADD_FAILURE() << "no line holds " << part << "\n" << text;
    return std::string();
  };
  const json& wide = byId_.at("app.wide");
  // The wide name cut with a mark; the figures each with a blank before it.
  const std::string row = lineWith("网络浏览器网络浏览器网");
  // rfind with position 0 looks only at the start of the line. Eleven characters of the name are
  // kept, then the mark for the cut and a blank before the figures.
  EXPECT_EQ(row.rfind("网络浏览器网络浏览器网… ", 0), 0u) << row;
  for (const std::string& figure :
       {netflowhost::formatBytes(wide["send"]), netflowhost::formatBytes(wide["recv"]),
        std::to_string(wide["count"].get<uint64_t>()), netflowhost::formatDuration(wide["duration"])}) {
    // The blank on each side shows that the figure is neither cut nor run together with its
    // neighbour.
    EXPECT_NE(row.find(" " + figure + " "), std::string::npos) << figure << " in " << row;
  }
  EXPECT_EQ(row.substr(row.size() - 2), " +");  // detail not merged yet
  // The address whole on a line of its own, its ports cut with a count.
  const std::string v6 = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";
  // The whole line must be equal, so no figure may share it with the address.
  EXPECT_EQ(lineWith(v6), "  " + v6);
  const json* peer = nullptr;
  for (const json& d : wide["domains"]) {
    if (d["domain"] == v6) peer = &d;
  }
  ASSERT_NE(peer, nullptr);
  // With the address on its own line, the peer's figures stand elsewhere; they are found by its
  // duration.
  const std::string figures = lineWith(" " + netflowhost::formatDuration((*peer)["duration"]));
  // The last port shown is followed by the number left out: 50001+9 would mean nine more ports
  // than the line lists.
  EXPECT_TRUE(std::regex_search(figures, std::regex(" 500[0-9]{2}\\+9 "))) << figures;
  EXPECT_NE(figures.find(" " + netflowhost::formatBytes((*peer)["send"]) + " "), std::string::npos) << figures;
  // Sizes: growth with a sign, or measured from zero with the mark.
  EXPECT_NE(text.find("install +4.1 MiB, data -7.0 MiB, 12 files"), std::string::npos) << text;
  // Sizes measured from zero carry a star and no plus sign, unlike the growth in the line above.
  EXPECT_NE(text.find("install 4.1 MiB*, data 2.0 KiB*, 7 files"), std::string::npos) << text;
  // The leading line end demands that the note begins a line of its own.
  EXPECT_NE(text.find("\n* No size was measured before the range"), std::string::npos);
  EXPECT_NE(text.find("\n+ The totals include detail not merged"), std::string::npos);
  // Names that would colour and ring the terminal, shown escaped.
  EXPECT_NE(text.find("a\\e[31mRED\\e[0m\\a"), std::string::npos) << text;
  // The doubled backslashes stand for single ones in the output: escape and bell appear as the
  // visible pairs \e and \a.
  EXPECT_NE(text.find("ring\\e]0;t\\a.example"), std::string::npos) << text;
}

TEST_F(WidestHistory, CsvNeutralisesFormulasAndCarriesTheUserAndRange) {
  const HostRun run = runHost(report({"--csv"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto rows = readCsv(run.out);
  ASSERT_GE(rows.size(), 2u);
  const std::vector<std::string>& head = rows[0];
  std::map<std::string, size_t> at;
  // Columns are found by their heading, so their order in the output does not matter.
  for (size_t i = 0; i < head.size(); ++i) at[head[i]] = i;
  for (const char* column : {"user", "range_start", "range_end", "app_id", "send_flow", "data_inc"}) {
    // Fatal, because the lookups with at[...] below would enter a missing heading as 0 and quietly
    // read the first column.
    ASSERT_TRUE(at.count(column)) << column;
  }
  size_t apps = 0, domains = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // Checked before any cell is read by index. A wrongly quoted comma would also show here, as a
    // row with too many cells.
    ASSERT_EQ(row.size(), head.size()) << r;
    EXPECT_EQ(row[at["user"]], written_["user"]);
    EXPECT_EQ(row[at["range_start"]], std::to_string(start()));
    EXPECT_EQ(row[at["range_end"]], std::to_string(end()));
    // Texts that a spreadsheet would run carry a leading apostrophe.
    std::string id = row[at["app_id"]];
    // Takes off the apostrophe to get back to the written id, by which the application is looked
    // up.
    if (id.rfind("'", 0) == 0) id = id.substr(1);
    ASSERT_TRUE(byId_.count(id)) << row[at["app_id"]];
    const json& w = byId_.at(id);
    // Only the id -2+3 may carry the mark, so an apostrophe put before a harmless id fails as
    // well.
    EXPECT_EQ(row[at["app_id"]], (id == "-2+3" ? "'" : "") + id);
    // The first cell tells the kind of row. Whatever is not an application counts as a remote
    // name, and both counts are compared with the written ones after the loop.
    if (row[0] == "app") {
      ++apps;
      const std::string name = w["name"];
      EXPECT_EQ(row[at["app_name"]], (name[0] == '=' ? "'" : "") + name);
      EXPECT_EQ(row[at["send_flow"]], std::to_string(w["send"].get<uint64_t>()));
      EXPECT_EQ(row[at["recv_flow"]], std::to_string(w["recv"].get<uint64_t>()));
      // Numbers we write ourselves stay numbers, negative ones too.
      EXPECT_EQ(row[at["data_inc"]], std::to_string(w["dataInc"].get<int64_t>()));
    } else {
      ++domains;
      if (id == "-2+3") {
        EXPECT_EQ(row[at["domain"]], "'@SUM(A1:A9)");
        EXPECT_EQ(row[at["zones"]], "'+cmd|' /C calc'!A0");
      }
    }
  }
  EXPECT_EQ(apps, byId_.size());
  size_t writtenDomains = 0;
  // The rows of remote names are counted over all applications, so a lost or repeated one shows
  // even where its cells are not compared.
  for (const auto& [id, w] : byId_) writtenDomains += w["domains"].size();
  EXPECT_EQ(domains, writtenDomains);
  // The raw capture: the quoted, neutralised cells as written.
  EXPECT_NE(run.out.find("\napp,\"'-2+3\",\"'=HYPERLINK(\"\"http://198.51.100.9\"\",\"\"open\"\")\","), std::string::npos)
      << run.out;
}

// What a figure of the page or the SVG document must be, from the written
// rows: `order` gives the application ids by index, `peers` the remote
// names of each, as the page lists them.
class WrittenFigures {
 public:
  // Keeps a reference to `byId`, which must outlive this object, while the order, peers and edges
  // are its own copies. Entries of `order` and `peers` with the same index belong to the same
  // application.
  WrittenFigures(const std::map<std::string, json>& byId, std::vector<std::string> order,
                 std::vector<std::vector<std::string>> peers, const std::vector<uint64_t>& edges, uint64_t start,
                 uint64_t end)
      : byId_(byId), order_(std::move(order)), peers_(std::move(peers)), edges_(edges), start_(start), end_(end) {}

  // The value `source` names, or nullopt for one the test cannot place.
  std::optional<int64_t> value(const std::string& source) const {
    std::istringstream words(source);
    std::string first;
    words >> first;
    // The word sum is followed by paths with blanks between them, each worked out by this same
    // method. One path that cannot be placed makes the whole sum unknown rather than too small.
    if (first == "sum") {
      int64_t sum = 0;
      for (std::string p; words >> p;) {
        const auto v = value(p);
        if (!v) return std::nullopt;
        sum += *v;
      }
      return sum;
    }
    if (first == "/start") return static_cast<int64_t>(start_);
    if (first == "/end") return static_cast<int64_t>(end_);
    std::smatch m;
    // regex_match must cover the whole path, so this pattern cannot take one that goes on through
    // /domains/. The patterns are static and built only once.
    static const std::regex app(R"(/apps/([0-9]+)/summary/([a-z_]+))");
    static const std::regex peer(R"(/apps/([0-9]+)/domains/([0-9]+)/summary/([a-z_]+))");
    static const std::regex bucket(R"(/apps/([0-9]+)/trend/([0-9]+)/flow)");
    // Translates the report's field names into the writer's. A name missing here makes `at` throw,
    // which fails the test.
    static const std::map<std::string, std::string> field{{"send_flow", "send"}, {"recv_flow", "recv"},
                                                          {"count", "count"},    {"duration", "duration"},
                                                          {"pass", "pass"},      {"block", "block"},
                                                          {"app_inc", "appInc"}, {"data_inc", "dataInc"},
                                                          {"file_count", "files"}};
    if (std::regex_match(first, m, app)) {
      // The index in the path goes through `order_` to the id, and the id leads to the written
      // rows.
      return byId_.at(order_.at(std::stoul(m[1]))).at(field.at(m[2])).get<int64_t>();
    }
    if (std::regex_match(first, m, peer)) {
      const size_t a = std::stoul(m[1]);
      const std::string& name = peers_.at(a).at(std::stoul(m[2]));
      for (const json& d : byId_.at(order_.at(a))["domains"]) {
        // The index refers to the page's list, while the writer may order its rows differently, so
        // the peer is matched by name.
        if (d["domain"] == name) return d.at(field.at(m[3])).get<int64_t>();
      }
      return std::nullopt;
    }
    if (std::regex_match(first, m, bucket)) {
      // The bucket's bytes are added up from the written stamps, never taken from a report.
      return static_cast<int64_t>(bytesPerBucket(byId_.at(order_.at(std::stoul(m[1]))), edges_).at(std::stoul(m[2])));
    }
    return std::nullopt;
  }

  // For a source that begins with /apps/: substr(6) drops those six characters and stoul reads up
  // to the next slash, so /apps/12/summary/app_inc gives 12.
  bool fromZero(const std::string& source) const {
    return byId_.at(order_.at(std::stoul(source.substr(6))))["fromZero"].get<bool>();
  }

 private:
  const std::map<std::string, json>& byId_;
  std::vector<std::string> order_;
  std::vector<std::vector<std::string>> peers_;
  std::vector<uint64_t> edges_;
  uint64_t start_, end_;
};

std::string unescapeMarkup(std::string text) {
  // The ampersand must come last. Decoded first, the text &amp;lt; would turn into &lt; and then
  // into a bare bracket, though it stands for the four characters &lt;.
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    // The search goes on behind the character just put in, so &amp;amp; becomes &amp; and is not
    // decoded a second time.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::string(from).size(), to);
    }
  }
  return text;
}

TEST_F(WidestHistory, PageAndSvgShowTheWrittenFiguresWithTheTextsMarks) {
  TemporaryFolder out;
  const auto page = out.path() / "page.html";
  const auto charts = out.path() / "charts.svg";
  const HostRun run = runHost(report({"--html", page.string(), "--svg", charts.string(), "--lang", "en"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = ymtest::readFile(page);
  const std::string svg = ymtest::readFile(charts);

  // The order the views list applications and peers in, read off the page.
  std::vector<std::string> order;
  // The delimiter `re` is needed because the pattern itself holds a bracket followed by a quote,
  // which would end a plain raw string.
  static const std::regex row(R"re(<a href="#peers-([0-9]+)" title="([^"]*)">)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it) {
    // The links must count up from 0 in page order, since this position is later used as the
    // application index in the source paths.
    EXPECT_EQ(std::stoul((*it)[1]), order.size());
    order.push_back(unescapeMarkup((*it)[2]));
  }
  ASSERT_EQ(order.size(), byId_.size());
  std::vector<std::vector<std::string>> peers(order.size());
  for (size_t a = 0; a < order.size(); ++a) {
    const size_t from = html.find("<h3 id=\"peers-" + std::to_string(a) + "\">");
    // A section runs up to the next application's heading. The last one has none after it, so it
    // reaches to the end of the page.
    const size_t to = html.find("<h3 id=\"peers-" + std::to_string(a + 1) + "\">");
    const std::string part = html.substr(from, to == std::string::npos ? std::string::npos : to - from);
    static const std::regex name(R"re(<th scope="row" class="address">([^<]*)</th>)re");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), name); it != std::sregex_iterator(); ++it) {
      peers[a].push_back(unescapeMarkup((*it)[1]));
    }
    // Names with controls show escaped, as on the terminal.
    for (std::string& p : peers[a]) {
      // The writer's rows hold the real control characters, so the shown form is turned back;
      // otherwise this peer could not be found by name.
      if (p == "ring\\e]0;t\\a.example") p = "ring\x1b]0;t\a.example";
    }
    EXPECT_EQ(peers[a].size(), byId_.at(order[a])["domains"].size()) << order[a];
  }
  const WrittenFigures expected(byId_, order, peers, dayEdges(start(), end()), start(), end());

  for (const auto& [name, markup] : {std::pair<std::string, std::string>{"page", html}, {"svg", svg}}) {
    SCOPED_TRACE(name);
    std::set<std::string> sources;
    for (const auto& f : ymtest::shownFigures(markup)) {
      const auto value = expected.value(f.source);
      // Fatal before the value is read: a source that cannot be placed must not be skipped, or a
      // figure would go unchecked.
      ASSERT_TRUE(value.has_value()) << f.source;
      EXPECT_EQ(f.number, std::to_string(*value)) << f.source;
      sources.insert(f.source);
      // The bounds of the range are shown as times, so only their numbers are compared.
      if (f.shown.empty() || f.source == "/start" || f.source == "/end") continue;
      const std::string& s = f.source;
      std::string text;
      if (s.find("/count") != std::string::npos || s.find("/pass") != std::string::npos ||
          s.find("/block") != std::string::npos || s.find("/file_count") != std::string::npos) {
        // The path decides how the text must look: counts stand as plain digits, while durations
        // and bytes go through the formatters of the text report.
        text = std::to_string(*value);
      } else if (s.find("/duration") != std::string::npos) {
        text = netflowhost::formatDuration(static_cast<uint64_t>(*value));
      } else if (s.find("_inc") != std::string::npos && !(expected.fromZero(s) && *value >= 0)) {
        // Growth is written with its sign, such as +4.1 MiB. A size measured from zero that is not
        // negative goes to the plain form below instead, while a negative one stays here, as the
        // unsigned cast there would make it huge.
        text = netflowhost::formatSignedBytes(*value);
      } else {
        text = netflowhost::formatBytes(static_cast<uint64_t>(*value));
      }
      EXPECT_EQ(f.shown, text) << f.source;
    }
    // Every application's figures and every bucket with traffic.
    for (size_t a = 0; a < order.size(); ++a) {
      const std::string at = "/apps/" + std::to_string(a);
      for (const char* field : {"send_flow", "recv_flow", "count", "duration", "pass", "block", "app_inc", "data_inc",
                                "file_count"}) {
        EXPECT_TRUE(sources.count(at + "/summary/" + field)) << at << " " << field;
      }
      // Recomputed from the written rows, so a bucket that wrongly appears empty in a view is
      // noticed as missing.
      const auto buckets = bytesPerBucket(byId_.at(order[a]), dayEdges(start(), end()));
      for (size_t i = 0; i < buckets.size(); ++i) {
        if (buckets[i] > 0) {
          EXPECT_TRUE(sources.count(at + "/trend/" + std::to_string(i) + "/flow")) << at << " " << i;
        }
      }
    }
    // Nothing reaches the reader raw that the terminal would run.
    EXPECT_EQ(markup.find('\x1b'), std::string::npos);
    EXPECT_EQ(markup.find('\a'), std::string::npos);
    // The escaped form must be there too; the two searches above would also pass if the name had
    // been dropped.
    EXPECT_NE(markup.find("a\\e[31mRED\\e[0m\\a"), std::string::npos);
    EXPECT_NE(markup.find(netflowhost::kSizesFromZeroNote), std::string::npos);
    EXPECT_NE(markup.find("The totals include detail not merged into aggregates yet"), std::string::npos);
  }
  // The page's columns and marks: duration, "*" beside sizes from zero,
  // "+" beside applications with detail not merged yet; its language.
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html.find("<th>Duration</th>"), std::string::npos);
  size_t fromZero = 0, unmerged = 0;
  for (const auto& [id, w] : byId_) {
    // Two marks for each such application, one for its install size and one for its data size.
    fromZero += w["fromZero"].get<bool>() ? 2 : 0;
    // One mark for each application, however many of its rows are not merged yet.
    unmerged += w["unmergedRows"].get<uint64_t>() > 0 ? 1 : 0;
  }
  const auto count = [&](const std::string& part) {
    size_t n = 0;
    for (size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++n;
    return n;
  };
  // Exact numbers, so a mark on an application that should have none fails just as a missing one
  // does.
  EXPECT_EQ(count("<a href=\"#note-from-zero\">*</a>"), fromZero);
  EXPECT_EQ(count("<a href=\"#note-unmerged\">+</a>"), unmerged);
  EXPECT_EQ(html.find("+4.1 MiB</span><span class=\"mark\""), std::string::npos);  // no sign on a size from zero
}

}  // namespace
