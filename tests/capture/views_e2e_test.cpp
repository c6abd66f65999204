// Every view of the history shows what real programs moved: programs of
// the test's own, one of them named by a desktop entry the test writes,
// move known bytes over TCP and UDP, IPv4 and IPv6, between two network
// namespaces; `monitor` records them; then `report` (text, --json, --csv),
// --html, --svg and `serve` (read in headless Chromium) must each show
// every application, remote address, port and byte count, as the programs
// moved them, before and after the merge.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "capture_lab.h"

namespace ymtest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// TCP payload counts exactly over the quiet veth; a retransmitted segment
// would count again, so up to 0.1 % more is allowed. UDP counts exactly.
constexpr double kTcpTolerance = 0.001;

// Bytes a view may show for a count of which `tcp` bytes went over TCP.
struct Span {
  uint64_t low = 0;
  uint64_t high = 0;
};
Span spanOf(uint64_t exact, uint64_t tcp) {
  return {exact, exact + static_cast<uint64_t>(std::ceil(static_cast<double>(tcp) * kTcpTolerance))};
}

// What the programs moved towards one remote address, as one application
// saw it.
struct Peer {
  std::string address;
  std::vector<std::string> ports;  // remote ports
  uint64_t sent = 0, sentTcp = 0;
  uint64_t received = 0, receivedTcp = 0;
};

struct App {
  std::string id;
  std::string name;  // as the views name it
  std::vector<Peer> peers;
  Span sent() const {
    uint64_t all = 0, tcp = 0;
    for (const Peer& p : peers) all += p.sent, tcp += p.sentTcp;
    return spanOf(all, tcp);
  }
  Span received() const {
    uint64_t all = 0, tcp = 0;
    for (const Peer& p : peers) all += p.received, tcp += p.receivedTcp;
    return spanOf(all, tcp);
  }
};

std::string spanText(const Span& s) { return std::to_string(s.low) + ".." + std::to_string(s.high); }

// A figure a view shows, as the range of byte counts it stands for: an
// exact count ("1000003 bytes") or a rounded one ("976.6 KiB").
struct Figure {
  double low;
  double high;
};

bool fits(const Figure& f, const Span& s) {
  return f.low <= static_cast<double>(s.high) + 1e-6 && f.high >= static_cast<double>(s.low) - 1e-6;
}

std::vector<Figure> figuresIn(const std::string& text) {
  static const std::regex figure(R"((^|[^0-9.])([0-9]+)(\.[0-9]+)? (B|KiB|MiB|GiB|TiB|bytes)\b)");
  std::vector<Figure> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), figure); it != std::sregex_iterator(); ++it) {
    const std::string unitText = (*it)[4];
    const std::string decimals = (*it)[3];
    const double value = std::stod((*it)[2].str() + decimals);
    double unit = 1;
    for (const char* u : {"KiB", "MiB", "GiB", "TiB"}) {
      unit *= 1024;
      if (unitText == u) break;
    }
    if (unitText == "B" || unitText == "bytes") unit = 1;
    // Half of the last digit shown, either way.
    const double half = decimals.empty() ? (unitText == "B" || unitText == "bytes" ? 0 : 0.5 * unit)
                                         : 0.5 * std::pow(10.0, -static_cast<double>(decimals.size() - 1)) * unit;
    out.push_back({value * unit - half, value * unit + half});
  }
  return out;
}

// True when `text` shows a figure of `first` and, after it, one of `second`.
bool showsInOrder(const std::string& text, const Span& first, const Span& second) {
  const std::vector<Figure> figures = figuresIn(text);
  for (size_t i = 0; i < figures.size(); ++i) {
    if (!fits(figures[i], first)) continue;
    for (size_t j = i + 1; j < figures.size(); ++j) {
      if (fits(figures[j], second)) return true;
    }
  }
  return false;
}

bool showsFigure(const std::string& text, const Span& span) {
  for (const Figure& f : figuresIn(text)) {
    if (fits(f, span)) return true;
  }
  return false;
}

// `word` in `text` as a word of its own ("198.51.100.2" is not in
// "198.51.100.20", "5202" not in "15202").
bool hasWord(const std::string& text, const std::string& word) {
  auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':'; };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !part(text[at - 1]);
    const size_t end = at + word.size();
    // An address or port may end a sentence.
    const bool after = end == text.size() || !part(text[end]) ||
                       (text[end] == '.' && (end + 1 == text.size() || !part(text[end + 1])));
    if (before && after) return true;
  }
  return false;
}

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

std::string readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Output runProgram(const std::vector<std::string>& words, const fs::path& scratch) {
  const fs::path out = scratch / "run.out", err = scratch / "run.err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, STDOUT_FILENO);
    dup2(e, STDERR_FILENO);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Output result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readWhole(out);
  result.err = readWhole(err);
  return result;
}

std::string netflowHost() { return NETFLOW_HOST_PROGRAM; }

// The environment variable `name` for the scope of this object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// One line of the CSV, its quoted fields unquoted.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields{""};
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> portsOf(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream split(text);
  for (std::string port; std::getline(split, port, '/');) out.push_back(port);
  return out;
}

bool inSpan(uint64_t value, const Span& s) { return value >= s.low && value <= s.high; }

class ViewsOfRealTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string whyNot = lab.build();
    if (!whyNot.empty()) GTEST_SKIP() << "live capture lab unavailable: " << whyNot;
    char pattern[] = "/tmp/netflow-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    own = pattern;
  }
  void TearDown() override {
    if (servePid > 0) {
      kill(servePid, SIGTERM);
      waitpid(servePid, nullptr, 0);
    }
    std::error_code error;
    if (!own.empty()) fs::remove_all(own, error);
  }

  Output host(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{netflowHost()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(words, own);
  }

  // `serve` on a free port; its address.
  std::string startServe() {
    int out[2];
    if (pipe(out) != 0) return "";
    servePid = fork();
    if (servePid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, STDERR_FILENO);
      std::vector<std::string> words{netflowHost(), "serve", "--home", lab.home().string(), "--user", "u1",
                                     "--port", "0", "--lang", "en"};
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&wait, 1, 100) <= 0) continue;
      char c;
      if (read(out[0], &c, 1) != 1) break;
      line += c;
    }
    close(out[0]);
    std::smatch found;
    if (!std::regex_search(line, found, std::regex(R"(http://127\.0\.0\.1:[0-9]+/)"))) return "";
    return found[0];
  }

  // The pages at `urls` as headless Chromium shows them.
  std::vector<json> readPages(const std::vector<std::string>& urls) {
    std::vector<std::string> words{READ_PAGES_PYTHON, READ_PAGES_SCRIPT};
    words.insert(words.end(), urls.begin(), urls.end());
    const Output read = runProgram(words, own);
    EXPECT_EQ(read.code, 0) << read.err;
    std::vector<json> pages;
    std::istringstream lines(read.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) pages.push_back(json::parse(line, nullptr, false));
    }
    EXPECT_EQ(pages.size(), urls.size()) << read.out << read.err;
    return pages;
  }

  void checkJson(const std::vector<App>& apps, bool merged);
  void checkCsv(const std::vector<App>& apps);
  void checkText(const std::vector<App>& apps);
  void checkPage(const json& page, const std::vector<App>& apps, const std::string& what);
  void checkSvg(const std::string& svg, const std::vector<App>& apps);
  void checkEveryView(const std::vector<App>& apps, const std::string& served, bool merged);

  CaptureLab lab;
  fs::path own;  // the test's own files: the desktop entry, the program copy, the views
  pid_t servePid = -1;
};

void ViewsOfRealTraffic::checkJson(const std::vector<App>& apps, bool merged) {
  const Output run = host({"report", "--home", lab.home().string(), "--from", "-1h", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const json report = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  for (const App& app : apps) {
    const json* shown = nullptr;
    for (const json& a : report["apps"]) {
      if (a["id"] == app.id) shown = &a;
    }
    ASSERT_NE(shown, nullptr) << app.id << " missing from --json: " << run.out;
    EXPECT_EQ((*shown)["name"], app.name);
    const json& summary = (*shown)["summary"];
    EXPECT_TRUE(inSpan(summary["send_flow"].get<uint64_t>(), app.sent())) << app.id << " " << summary;
    EXPECT_TRUE(inSpan(summary["recv_flow"].get<uint64_t>(), app.received())) << app.id << " " << summary;
    if (merged) {
      EXPECT_EQ((*shown)["unmerged"]["rows"], 0) << "the restart merged everything";
    }
    EXPECT_EQ((*shown)["domains"].size(), app.peers.size()) << (*shown)["domains"];
    for (const Peer& peer : app.peers) {
      const json* domain = nullptr;
      for (const json& d : (*shown)["domains"]) {
        if (d["domain"] == peer.address) domain = &d;
      }
      ASSERT_NE(domain, nullptr) << app.id << " " << peer.address;
      const json& s = (*domain)["summary"];
      EXPECT_TRUE(inSpan(s["send_flow"].get<uint64_t>(), spanOf(peer.sent, peer.sentTcp))) << peer.address << s;
      EXPECT_TRUE(inSpan(s["recv_flow"].get<uint64_t>(), spanOf(peer.received, peer.receivedTcp))) << peer.address << s;
      std::vector<std::string> ports = portsOf(s["ports"].get<std::string>()), expected = peer.ports;
      std::sort(ports.begin(), ports.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ports, expected) << peer.address;
    }
  }
}

void ViewsOfRealTraffic::checkCsv(const std::vector<App>& apps) {
  const Output run = host({"report", "--home", lab.home().string(), "--from", "-1h", "--csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const std::vector<std::string> header = csvFields(line);
  auto column = [&](const std::string& name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const size_t record = column("record"), id = column("app_id"), name = column("app_name"), domain = column("domain"),
               ports = column("ports"), sent = column("send_flow"), received = column("recv_flow");
  ASSERT_LT(std::max({record, id, name, domain, ports, sent, received}), header.size()) << line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line)) rows.push_back(csvFields(line));
  for (const App& app : apps) {
    bool appShown = false;
    for (const auto& r : rows) {
      if (r.size() != header.size() || r[record] != "app" || r[id] != app.id) continue;
      appShown = true;
      EXPECT_EQ(r[name], app.name);
      EXPECT_TRUE(inSpan(std::stoull(r[sent]), app.sent())) << app.id << " " << r[sent];
      EXPECT_TRUE(inSpan(std::stoull(r[received]), app.received())) << app.id << " " << r[received];
    }
    EXPECT_TRUE(appShown) << app.id << " missing from --csv:\n" << run.out;
    for (const Peer& peer : app.peers) {
      bool peerShown = false;
      for (const auto& r : rows) {
        if (r.size() != header.size() || r[record] != "domain" || r[id] != app.id || r[domain] != peer.address) continue;
        peerShown = true;
        EXPECT_TRUE(inSpan(std::stoull(r[sent]), spanOf(peer.sent, peer.sentTcp))) << peer.address;
        EXPECT_TRUE(inSpan(std::stoull(r[received]), spanOf(peer.received, peer.receivedTcp))) << peer.address;
        for (const std::string& port : peer.ports) EXPECT_TRUE(hasWord(r[ports], port)) << peer.address << " " << port;
      }
      EXPECT_TRUE(peerShown) << app.id << " " << peer.address << " missing from --csv:\n" << run.out;
    }
  }
}

void ViewsOfRealTraffic::checkText(const std::vector<App>& apps) {
  const Output run = host({"report", "--home", lab.home().string(), "--from", "-1h"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const App& app : apps) {
    // An application's block: its totals line, its "id" line, its remote
    // names, up to the blank line that ends it.
    size_t idLine = lines.size();
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].find("id " + app.id + ",") != std::string::npos) idLine = i;
    }
    ASSERT_LT(idLine, lines.size()) << app.id << " missing from the text report:\n" << run.out;
    const std::string& totals = lines[idLine - 1];
    EXPECT_EQ(totals.rfind(app.name, 0), 0u) << totals;
    EXPECT_TRUE(showsInOrder(totals, app.sent(), app.received()))
        << totals << " (sent " << spanText(app.sent()) << ", received " << spanText(app.received()) << ")";
    size_t end = idLine;
    while (end < lines.size() && !lines[end].empty()) ++end;
    for (const Peer& peer : app.peers) {
      bool shown = false;
      for (size_t i = idLine + 1; i < end; ++i) {
        if (!hasWord(lines[i], peer.address)) continue;
        // The address may have a line of its own, its figures below.
        const std::string row = lines[i] + (i + 1 < end ? " " + lines[i + 1] : std::string());
        shown = true;
        // A list cut to its column must say so ("…" or "+N").
        const bool cut = row.find("\u2026") != std::string::npos || std::regex_search(row, std::regex(R"(\+[0-9]+\b)"));
        size_t ports = 0;
        for (const std::string& port : peer.ports) ports += hasWord(row, port) ? 1 : 0;
        EXPECT_TRUE(ports == peer.ports.size() || (cut && ports > 0)) << "ports of " << peer.address << " in " << row;
        EXPECT_TRUE(showsInOrder(row, spanOf(peer.sent, peer.sentTcp), spanOf(peer.received, peer.receivedTcp)))
            << row;
      }
      EXPECT_TRUE(shown) << app.id << " " << peer.address << " missing from the text report:\n" << run.out;
    }
  }
}

// A page as Chromium shows it: the application sections' rows name every
// remote address with its ports and bytes; the totals show beside the name.
void ViewsOfRealTraffic::checkPage(const json& page, const std::vector<App>& apps, const std::string& what) {
  ASSERT_TRUE(page.is_object() && page.contains("rows")) << what << ": " << page;
  const std::string text = page["text"].get<std::string>();
  for (const App& app : apps) {
    EXPECT_NE(text.find(app.name), std::string::npos) << what << ": " << app.name;
    bool sentShown = false, receivedShown = false;
    for (const json& row : page["rows"]) {
      std::string all = row["text"].get<std::string>();
      for (const json& tip : row["tips"]) all += " \n " + tip.get<std::string>();
      if (all.find(app.name) == std::string::npos) continue;
      sentShown = sentShown || showsFigure(all, app.sent());
      receivedShown = receivedShown || showsFigure(all, app.received());
    }
    EXPECT_TRUE(sentShown) << what << ": " << app.name << " sent " << spanText(app.sent());
    EXPECT_TRUE(receivedShown) << what << ": " << app.name << " received " << spanText(app.received());
    for (const Peer& peer : app.peers) {
      bool shown = false;
      for (const json& row : page["rows"]) {
        const std::string context = row["context"].get<std::string>(), rowText = row["text"].get<std::string>();
        if (context.find(app.name) == std::string::npos || !hasWord(rowText, peer.address)) continue;
        std::string all = rowText;
        for (const json& tip : row["tips"]) all += " \n " + tip.get<std::string>();
        shown = true;
        for (const std::string& port : peer.ports) EXPECT_TRUE(hasWord(rowText, port)) << what << ": " << port << " in " << rowText;
        EXPECT_TRUE(showsInOrder(all, spanOf(peer.sent, peer.sentTcp), spanOf(peer.received, peer.receivedTcp)))
            << what << ": " << all;
      }
      EXPECT_TRUE(shown) << what << ": " << app.name << " " << peer.address << " missing";
    }
  }
}

// The charts alone: every application and its totals.
void ViewsOfRealTraffic::checkSvg(const std::string& svg, const std::vector<App>& apps) {
  static const std::regex title("<title>([^<]*)</title>");
  std::vector<std::string> titles;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), title); it != std::sregex_iterator(); ++it) {
    titles.push_back((*it)[1]);
  }
  for (const App& app : apps) {
    bool named = false, sentShown = false, receivedShown = false;
    for (const std::string& t : titles) {
      if (t.find(app.name) == std::string::npos) continue;
      named = true;
      sentShown = sentShown || showsFigure(t, app.sent());
      receivedShown = receivedShown || showsFigure(t, app.received());
    }
    EXPECT_TRUE(named) << "--svg: " << app.name;
    EXPECT_TRUE(sentShown) << "--svg: " << app.name << " sent " << spanText(app.sent());
    EXPECT_TRUE(receivedShown) << "--svg: " << app.name << " received " << spanText(app.received());
  }
}

void ViewsOfRealTraffic::checkEveryView(const std::vector<App>& apps, const std::string& served, bool merged) {
  const std::string state = merged ? "merged" : "detail";
  checkJson(apps, merged);
  checkCsv(apps);
  checkText(apps);
  const fs::path page = own / ("report-" + state + ".html"), charts = own / ("charts-" + state + ".svg");
  const Output pictures = host({"report", "--home", lab.home().string(), "--from", "-1h", "--lang", "en", "--html",
                                page.string(), "--svg", charts.string()});
  ASSERT_EQ(pictures.code, 0) << pictures.err;
  checkSvg(readWhole(charts), apps);
  const std::vector<json> pages = readPages({served + "?range=hour&lang=en", "file://" + page.string()});
  ASSERT_EQ(pages.size(), 2u);
  checkPage(pages[0], apps, "serve (" + state + ")");
  checkPage(pages[1], apps, "--html (" + state + ")");
}

TEST_F(ViewsOfRealTraffic, EveryViewShowsEveryApplicationPeerPortAndByteTheProgramsMoved) {
  // A copy of the traffic program that a desktop entry of the test's own
  // names: the monitor finds the entry under XDG_DATA_DIRS.
  const std::string desktopId = "netflow-views-" + lab.suffix() + ".desktop";
  const fs::path copy = own / "bin" / ("netflow-desk-" + lab.suffix());
  fs::create_directories(copy.parent_path());
  fs::copy_file(trafficProgram(), copy);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(own / "share" / "applications");
  std::ofstream(own / "share" / "applications" / desktopId)
      << "[Desktop Entry]\nType=Application\nName=Desk Probe\nExec=" << copy.string() << " %U\n";
  fs::create_directories(own / "data-home");

  const uint64_t tcp4 = 1'000'003, tcp6 = 600'001;
  const int udp6Datagrams = 40, udp6Size = 1000, udp4Datagrams = 30, udp4Size = 700;
  {
    ScopedVariable dirs("XDG_DATA_DIRS", (own / "share").string());
    ScopedVariable home("XDG_DATA_HOME", (own / "data-home").string());
    lab.startMonitor();
  }
  ASSERT_NE(lab.monitorNotes().find("with eBPF"), std::string::npos) << lab.monitorNotes();
  ASSERT_NE(lab.monitorNotes().find(", 1 desktop applications known"), std::string::npos) << lab.monitorNotes();
  // The desktop program sends over TCP/IPv4 and UDP/IPv6; the plain one
  // over TCP/IPv6 and UDP/IPv4; each serves one of the other's transfers.
  // Clients send from ports of their own, so that the server's side knows
  // its remote port (short ones: the text's port column is narrow).
  const std::string plain = trafficProgram(), desk = copy.string();
  std::vector<Program> servers{
      lab.start("server", {"tcp-serve", kServerV4, "5201"}, plain),
      lab.start("server", {"tcp-serve", kServerV6, "5203"}, desk),
      lab.start("server", {"udp-serve", kServerV6, "5202", std::to_string(udp6Datagrams)}, desk),
      lab.start("server", {"udp-serve", kServerV4, "5204", std::to_string(udp4Datagrams)}, plain)};
  std::vector<Program> clients{
      lab.start("client", {"tcp-send", kServerV4, "5201", std::to_string(tcp4), "4", "150", "0", "0", "4201"}, desk),
      lab.start("client", {"tcp-send", kServerV6, "5203", std::to_string(tcp6), "3", "150", "0", "0", "4203"}, plain),
      lab.start("client", {"udp-send", kServerV6, "5202", std::to_string(udp6Datagrams), std::to_string(udp6Size), "5",
                           "4202"},
                desk),
      lab.start("client", {"udp-send", kServerV4, "5204", std::to_string(udp4Datagrams), std::to_string(udp4Size), "5",
                           "4204"},
                plain)};
  for (Program& client : clients) EXPECT_EQ(lab.finish(client), 0);
  for (Program& server : servers) EXPECT_EQ(lab.finish(server), 0);
  // Every byte passed the programs themselves.
  EXPECT_EQ(servers[0].output, "received " + std::to_string(tcp4) + "\n");
  EXPECT_EQ(servers[1].output, "received " + std::to_string(tcp6) + "\n");
  EXPECT_EQ(servers[2].output, "received " + std::to_string(udp6Datagrams * udp6Size) + "\n");
  EXPECT_EQ(servers[3].output, "received " + std::to_string(udp4Datagrams * udp4Size) + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();

  const uint64_t udp6 = static_cast<uint64_t>(udp6Datagrams * udp6Size), udp4 = static_cast<uint64_t>(udp4Datagrams * udp4Size);
  const std::vector<App> apps{
      {desktopId,
       "Desk Probe",
       {{kServerV4, {"5201"}, tcp4, tcp4, 0, 0},
        {kServerV6, {"5202"}, udp6, 0, 0, 0},
        // Its server's side: the plain client's TCP and its own UDP.
        {kClientV6, {"4203", "4202"}, 0, 0, tcp6 + udp6, tcp6}}},
      {plain,
       fs::path(plain).filename().string(),
       {{kServerV6, {"5203"}, tcp6, tcp6, 0, 0},
        {kServerV4, {"5204"}, udp4, 0, 0, 0},
        {kClientV4, {"4201", "4204"}, 0, 0, tcp4 + udp4, tcp4}}},
  };

  // The views read without the monitor's environment: the home says where
  // the desktop entries came from.
  const std::string served = startServe();
  ASSERT_FALSE(served.empty()) << "serve did not say where it listens";
  {
    SCOPED_TRACE("detail rows, before any merge");
    checkEveryView(apps, served, false);
  }
  // A restart merges the window, here without the desktop folders in the
  // environment: the home keeps them for the merge too.
  lab.startMonitor({"--seconds", "1"});
  ASSERT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  // A home whose list of seen applications lacks the desktop one (one
  // recorded before the monitor kept them): its name comes from the desktop
  // entries of the folders the recording read.
  const fs::path remembered = lab.home() / "netflow-host" / "apps.json";
  json seen = json::parse(readWhole(remembered), nullptr, false);
  ASSERT_TRUE(seen.is_object() && seen.contains(desktopId)) << seen;
  EXPECT_EQ(seen[desktopId]["name"], "Desk Probe");
  seen.erase(desktopId);
  std::ofstream(remembered, std::ios::trunc) << seen.dump();
  {
    SCOPED_TRACE("aggregates, after the merge");
    checkEveryView(apps, served, true);
  }
}

}  // namespace
}  // namespace ymtest
