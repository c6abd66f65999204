/*
 * Pulls the marked figures out of rendered markup and works out from the report's JSON what they
 * should say. A caller takes figures from shownFigures(), compares each number with
 * evaluateSource(), and each text with expectedText(), which formats the number the markup
 * carried. The ending of the source pointer picks the kind of figure, with bytes as the fallback.
 */
#include "figure_check.h"

#include <regex>
#include <sstream>

#include "output/text_format.h"

namespace ymtest {

using nlohmann::json;

namespace {

std::string unescape(std::string text) {
  // The ampersand comes last, so that "&amp;lt;" reads back as "&lt;" and is not decoded twice
  // into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::string(from).size(), to);
    }
  }
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Signed and unsigned figures alike; only bytes and counts are summed.
uint64_t valueAt(const json& report, const std::string& pointer) {
  const json& v = report.at(json::json_pointer(pointer));
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  return static_cast<uint64_t>(v.get<int64_t>());
}

bool isSigned(const std::string& source) { return endsWith(source, "/app_inc") || endsWith(source, "/data_inc"); }

// A sum is kept unsigned and wraps, so -5 plus 3 is a huge number until this cast turns it back
// into -2.
std::string decimal(uint64_t value, const std::string& source) {
  return isSigned(source) ? std::to_string(static_cast<int64_t>(value)) : std::to_string(value);
}

}  // namespace

std::vector<ShownFigure> shownFigures(const std::string& markup) {
  static const std::regex figure(R"re(data-f="([^"]*)" data-v="(-?[0-9]+)"[^>]*>([^<]*)<)re");
  std::vector<ShownFigure> out;
  for (auto it = std::sregex_iterator(markup.begin(), markup.end(), figure); it != std::sregex_iterator(); ++it) {
    out.push_back({unescape((*it)[1]), (*it)[2], unescape((*it)[3])});
  }
  return out;
}

std::string evaluateSource(const json& report, const std::string& source) {
  std::istringstream words(source);
  std::string first;
  words >> first;
  if (first == "sum") {
    uint64_t total = 0;
    std::string last;
    // The last pointer read decides whether the whole sum prints as signed, so the summed sources
    // should be of one kind.
    for (std::string p; words >> p; last = p) total += valueAt(report, p);
    return decimal(total, last);
  }
  return decimal(valueAt(report, first), first);
}

std::string expectedText(const ShownFigure& figure, const json& report) {
  const std::string& s = figure.source;
  if (s == "/start" || s == "/end") return "";
  if (endsWith(s, "/count") || endsWith(s, "/pass") || endsWith(s, "/block") || endsWith(s, "/file_count")) {
    return figure.number;
  }
  if (endsWith(s, "/duration")) return netflowhost::formatDuration(std::stoull(figure.number));
  if (isSigned(s)) {
    // "/apps/0/summary/app_inc" gives "/apps/0", the application whose sizesFromZero flag applies.
    const std::string app = s.substr(0, s.find("/summary/"));
    const bool fromZero = report.at(json::json_pointer(app + "/sizesFromZero")).get<bool>();
    const int64_t bytes = std::stoll(figure.number);
    // Only a size that did not shrink loses its sign here; a negative one is still printed signed.
    if (fromZero && bytes >= 0) return netflowhost::formatBytes(static_cast<uint64_t>(bytes));
    return netflowhost::formatSignedBytes(bytes);
  }
  return netflowhost::formatBytes(std::stoull(figure.number));
}

}  // namespace ymtest
