/*
 * Builds the report's charts as SVG strings, returned with their pixel heights. Each chart works
 * out its height first, opens the document with openSvg, appends its rows or bars and closes the
 * element itself. Horizontal places in the bar and trend charts are percentages of the width,
 * while heights and font sizes are pixels, so these charts stretch sideways without distorting
 * text. Figures carry a pointer to their place in the report through figureAttributes, so loop
 * indexes must be positions in the report's own lists. The helpers at the top share no state.
 */
#include "svg_chart.h"

#include <algorithm>

#include "local_calendar.h"
#include "local_time.h"
#include "markup.h"
#include "output/text_format.h"
#include "report/peer_names.h"

namespace netflowhost {

namespace {

constexpr int kBarHeight = 12;
constexpr int kFontSize = 12;
constexpr int kSmallFont = 11;  // the smallest text of any chart
constexpr long double kBarRoom = 72;  // percent of the width for the longest bar; its value follows it
constexpr size_t kLabelColumns = 40;  // names above their bars, cut with "…" beyond this
constexpr const char* kFont = "'Noto Sans CJK SC','Noto Sans',sans-serif";

// Formats a coordinate with at most two decimals: 36.00 becomes "36" and 0.40 becomes "0.4". The
// printed text always has a decimal point, which stops the zero trimming, so 100.00 ends as "100"
// and not as "1".
std::string number(long double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2Lf", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string percent(long double value) { return number(value) + "%"; }

// Leaves the svg element open; the caller appends the closing tag. The label is escaped here, but
// `extraClass` goes in as it is and must already be fit for an attribute. There is no viewBox, so
// y values stay pixels at any width.
std::string openSvg(int height, const std::string& label, const std::string& extraClass = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart" + (extraClass.empty() ? "" : " " + extraClass) +
         "\" width=\"100%\" height=\"" + std::to_string(height) + "\" role=\"group\" aria-label=\"" +
         escapeMarkup(label) + "\" font-family=\"" + kFont + "\" font-size=\"" + std::to_string(kFontSize) +
         "\" fill=\"" + Palette::ink + "\">\n";
}

// `x` is text so that it can be pixels or a percentage. `body` and `more` are inserted unescaped
// because callers pass markup in them, so report text must go through escapeMarkup first.
std::string textAt(const std::string& x, int y, const std::string& body, const std::string& more = "") {
  return "<text x=\"" + x + "\" y=\"" + std::to_string(y) + "\"" + more + ">" + body + "</text>";
}

// A tspan lets one line of text hold several figures, each with its own source attributes.
std::string figureText(const Figure& figure) {
  return "<tspan" + figureAttributes(figure) + ">" + escapeMarkup(figure.shown) + "</tspan>";
}

// A bar's length in percent of the width for `value` of `largest`; at
// least a sliver for any traffic.
long double barLength(uint64_t value, uint64_t largest) {
  // Also keeps the division below from meeting a zero `largest`.
  if (largest == 0 || value == 0) return 0;
  // Half of the largest value gives 36 percent. One byte of a million would give 0.000072, which
  // number() would print as 0, so it is raised to 0.4.
  return std::max<long double>(0.4L, static_cast<long double>(value) * kBarRoom / largest);
}

// One horizontal bar from the left edge with its value after it, an image
// named by `spoken` for screen readers.
std::string horizontalBar(const Figure& figure, uint64_t value, uint64_t largest, int y, const char* colour,
                          const std::string& spoken) {
  // The value's text starts 4 pixels after the bar's end, and the room left beyond kBarRoom is for
  // it. It is hidden from screen readers because the group's label already speaks the figure.
  const long double length = barLength(value, largest);
  return "<g class=\"bar\" role=\"img\" aria-label=\"" + escapeMarkup(spoken) + "\"><title>" + escapeMarkup(spoken) +
         "</title><rect x=\"0\" y=\"" + std::to_string(y) + "\" width=\"" + percent(length) + "\" height=\"" +
         std::to_string(kBarHeight) + "\" fill=\"" + colour + "\"/>" +
         "<text class=\"bar-value\" x=\"" + percent(length) + "\" dx=\"4\" y=\"" + std::to_string(y + kBarHeight - 2) +
         "\" aria-hidden=\"true\"" + figureAttributes(figure) + ">" + escapeMarkup(figure.shown) + "</text></g>\n";
}

// A name above its bars, cut with "…" (the whole name in its tooltip), and
// the text report's mark after it.
std::string rowLabel(const std::string& text, int y, const std::string& tooltip, const std::string& mark = "") {
  // The mark is added after the cut, so a long name cannot push it out of sight.
  return "<g><title>" + escapeMarkup(tooltip) + "</title><text class=\"bar-label\" x=\"0\" y=\"" +
         std::to_string(y) + "\">" + escapeMarkup(fitText(text, kLabelColumns)) +
         (mark.empty() ? "" : "<tspan class=\"mark\" font-weight=\"bold\">" + escapeMarkup(mark) + "</tspan>") +
         "</text></g>\n";
}

// Keys stand 90 pixels apart, each name 4 pixels after its 12-pixel square, so a name has about 70
// pixels before it meets the next square. Names are not escaped and must be plain literals.
std::string legend(int y, const std::vector<std::pair<const char*, const char*>>& keys) {
  std::string out = "<g class=\"legend\" aria-hidden=\"true\">";
  int x = 0;
  for (const auto& [colour, name] : keys) {
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"12\" height=\"12\" fill=\"" +
           colour + "\"/><text x=\"" + std::to_string(x + 16) + "\" y=\"" + std::to_string(y + 10) + "\">" + name +
           "</text>";
    x += 90;
  }
  return out + "</g>\n";
}

// Milliseconds since local midnight, and the local day's number.
uint64_t localTimeOfDay(uint64_t ms) {
  // 20:00:03 and 250 ms gives 72003250. The milliseconds come from `ms` itself, as the formatted
  // text stops at seconds. Text of another length falls back to the UTC time of day.
  const std::string t = formatLocal(ms);  // "YYYY-MM-DD HH:MM:SS"
  if (t.size() != 19) return ms % 86400000;
  return (std::stoull(t.substr(11, 2)) * 3600 + std::stoull(t.substr(14, 2)) * 60 + std::stoull(t.substr(17, 2))) *
             1000 +
         ms % 1000;
}

int64_t localDayNumber(uint64_t ms) {
  const std::string t = formatLocal(ms);
  if (t.size() != 19) return static_cast<int64_t>(ms / 86400000);
  // Counting from the calendar date rather than dividing milliseconds keeps a whole local day on
  // one number, even when a clock change makes it 23 or 25 hours long.
  return daysFromCivil(std::stoll(t.substr(0, 4)), static_cast<unsigned>(std::stoul(t.substr(5, 2))),
                       static_cast<unsigned>(std::stoul(t.substr(8, 2))));
}

// Day and Even have no fixed length and give 0, so callers must rule them out before dividing, as
// edgeUnit and trendSvg do.
uint64_t bucketLength(BucketSize size) {
  switch (size) {
    case BucketSize::Second: return 1000;
    case BucketSize::TenSeconds: return 10000;
    case BucketSize::Minute: return 60000;
    case BucketSize::FiveMinutes: return 300000;
    case BucketSize::FifteenMinutes: return 900000;
    case BucketSize::Hour: return 3600000;
    default: return 0;
  }
}

// An edge's place in its size's count: buckets since local midnight, days
// since 1970, or the edge's index for even buckets.
uint64_t edgeUnit(uint64_t edge, BucketSize size, size_t index) {
  // With FiveMinutes, 14:30 is unit 174 (870 minutes / 5). Day and Even are handled first, since
  // bucketLength would make the last line divide by zero.
  if (size == BucketSize::Day) return static_cast<uint64_t>(localDayNumber(edge));
  if (size == BucketSize::Even) return index;
  return localTimeOfDay(edge) / bucketLength(size);
}

// The text of a labelled edge: the clock, the date at midnight.
std::string edgeText(uint64_t edge, BucketSize size) {
  const std::string t = formatLocal(edge);
  if (t.size() != 19) return t;
  // Characters 5 to 9 are the month and day, such as "05-01". Bucket sizes under a minute show
  // seconds too; the others show hours and minutes.
  if (size == BucketSize::Day || size == BucketSize::Even || localTimeOfDay(edge) == 0) return t.substr(5, 5);
  if (size == BucketSize::Second || size == BucketSize::TenSeconds) return t.substr(11, 8);
  return t.substr(11, 5);
}

}  // namespace

// An empty set gets a readable text here but an empty string from zoneSetStored, a difference
// zoneBarsSvg has to bridge.
std::string zoneSetName(const std::vector<std::string>& zones, Language language) {
  if (zones.empty()) return "(no zone recorded)";
  std::string out;
  for (const std::string& z : zones) out += (out.empty() ? "" : " / ") + zoneName(z, language);
  return out;
}

std::string zoneSetStored(const std::vector<std::string>& zones) {
  std::string out;
  for (const std::string& z : zones) out += (out.empty() ? "" : " / ") + z;
  return out;
}

// Both directions of all applications share one `largest`, so any two bars in the chart can be
// compared by length.
Chart applicationBarsSvg(const Report& report) {
  uint64_t largest = 0;
  for (const AppLine& app : report.apps) largest = std::max({largest, app.summary.send_flow, app.summary.recv_flow});
  // A row is 16 + 24 + 14 = 54 pixels. The first starts at 24, below the legend, with bars at 40
  // and 54; the next starts at 78. The height counts at least one row to leave room for the
  // message of an empty report.
  const int rowHeight = 16 + 2 * kBarHeight + 14;
  const int height = 24 + rowHeight * static_cast<int>(std::max<size_t>(report.apps.size(), 1));
  std::string out = openSvg(height, "Sent and received bytes per application");
  out += legend(2, {{Palette::sent, "sent"}, {Palette::received, "received"}});
  if (report.apps.empty()) out += textAt("0", 44, "No application has traffic in this range.") + "\n";
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    const int y = 24 + rowHeight * static_cast<int>(i);
    // The mark refers to the "+" note that footnotesSvg writes, so the two must stay the same
    // sign.
    out += rowLabel(app.name, y + 12, app.name + " (" + app.id + ")", app.unmerged.rows ? " +" : "");
    const Figure sent = bytesFigure(app.summary.send_flow, appPointer(i) + "/summary/send_flow");
    const Figure received = bytesFigure(app.summary.recv_flow, appPointer(i) + "/summary/recv_flow");
    out += horizontalBar(sent, app.summary.send_flow, largest, y + 16, Palette::sent,
                         app.name + " sent " + sent.shown + " (" + sent.number + " bytes)");
    out += horizontalBar(received, app.summary.recv_flow, largest, y + 16 + kBarHeight + 2, Palette::received,
                         app.name + " received " + received.shown + " (" + received.number + " bytes)");
  }
  return {out + "</svg>\n", height};
}

// One bar per zone set, scaled by sent and received together. This sum must be the quantity behind
// totalFigure, or the bar's length and its printed value would disagree.
Chart zoneBarsSvg(const std::vector<ZoneTotal>& zones, Language language) {
  uint64_t largest = 0;
  for (const ZoneTotal& z : zones) largest = std::max(largest, z.sent + z.received);
  const int rowHeight = 16 + kBarHeight + 8;
  const int height = 4 + rowHeight * static_cast<int>(std::max<size_t>(zones.size(), 1));
  std::string out = openSvg(height, "Bytes per zone");
  if (zones.empty()) out += textAt("0", 20, "No remote names in this range.") + "\n";
  for (size_t i = 0; i < zones.size(); ++i) {
    const ZoneTotal& z = zones[i];
    const int y = 4 + rowHeight * static_cast<int>(i);
    const std::string name = zoneSetName(z.zones, language);
    // Without recorded zones the stored form is empty, so the shown name stands in for it in the
    // tooltip and the spoken text.
    const std::string stored = zones[i].zones.empty() ? name : zoneSetStored(z.zones);
    out += rowLabel(name, y + 12, stored);
    out += horizontalBar(z.totalFigure, z.sent + z.received, largest, y + 16, Palette::zone,
                         name + " (" + stored + "): " + z.totalFigure.shown + " sent and received");
  }
  return {out + "</svg>\n", height};
}

// Draws one application's traffic over time: scale line, baseline, ticks with labels, then the
// bars. The scale comes from the caller, so several charts given the same one can be compared by
// height.
Chart trendSvg(const TrendView& view, const std::string& appName, const TrendScale& scale,
               const std::string& extraClass) {
  constexpr int kTop = 22, kBottom = 112, kHeight = 134;
  constexpr size_t kMostLabels = 8;
  // An empty or reversed range gets span 0, which xOf answers with 0 before it would divide.
  const uint64_t span = view.end > view.start ? view.end - view.start : 0;
  const auto xOf = [&](uint64_t t) -> long double {
    if (span == 0) return 0;
    // Pins moments outside the range to its ends, so x stays within 0 to 100 and the unsigned
    // subtraction cannot wrap.
    const uint64_t clamped = std::min(std::max(t, view.start), view.end);
    return static_cast<long double>(clamped - view.start) * 100 / span;
  };
  std::string out = openSvg(kHeight, "Bytes per " + bucketSizeName(view.size) + " of " + appName, extraClass);
  // The scale: a full bar's bytes above the plot, its height dashed.
  if (scale.bytes > 0) {
    out += textAt("0", 12, escapeMarkup(scale.figure.shown),
                  " class=\"axis\" font-size=\"" + std::to_string(kSmallFont) + "\"" + figureAttributes(scale.figure)) +
           "\n";
    out += "<line x1=\"0\" y1=\"" + std::to_string(kTop) + "\" x2=\"100%\" y2=\"" + std::to_string(kTop) +
           "\" stroke=\"" + Palette::grid + "\" stroke-dasharray=\"3 3\"/>\n";
  } else {
    out += textAt("0", 12, "No traffic in this range.", " class=\"axis\" font-size=\"" + std::to_string(kSmallFont) + "\"") +
           "\n";
  }
  out += "<line x1=\"0\" y1=\"" + std::to_string(kBottom) + "\" x2=\"100%\" y2=\"" + std::to_string(kBottom) +
         "\" stroke=\"" + Palette::ink + "\"/>\n";
  // Ticks on the buckets' edges; labels on every k-th of them.
  std::vector<uint64_t> edges;
  // The lower edges plus the last upper edge give n + 1 edges for n buckets. This takes the
  // buckets to be in order and adjoining, each upper being the next one's lower.
  for (const Bucket& b : view.buckets) edges.push_back(b.lower);
  if (!view.buckets.empty()) edges.push_back(view.buckets.back().upper);
  // Picks the smallest step that leaves about eight labels. The 25 edges of a day in hours fail 1,
  // 2 and 3 (24 at most) and pass 4 (32), giving 00:00, 04:00 and so on. If no step is enough, the
  // last one, 120, stays.
  static const uint64_t kEvery[] = {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 24, 30, 60, 120};
  uint64_t every = kEvery[0];
  for (uint64_t k : kEvery) {
    every = k;
    if (edges.size() <= k * kMostLabels) break;
  }
  // Many edges: ticks only where there is a label.
  const bool tickEveryEdge = edges.size() <= 61;
  for (size_t i = 0; i < edges.size(); ++i) {
    const long double x = xOf(edges[i]);
    // The range's own ends lie off the clock's edges unless they meet one.
    const bool inner = i > 0 && i + 1 < edges.size();
    // A FiveMinutes range starting at 14:07 leaves 2 minutes over, so that end gets no label. The
    // tests on Even and Day come before the modulo because bucketLength is 0 for them.
    const bool aligned = inner || view.size == BucketSize::Even ||
                         (view.size == BucketSize::Day ? localTimeOfDay(edges[i]) == 0
                                                       : localTimeOfDay(edges[i]) % bucketLength(view.size) == 0);
    // Counting units from midnight, or days from 1970, puts labels on round times that do not
    // shift with the start of the range.
    const bool labelled = aligned && edgeUnit(edges[i], view.size, i) % every == 0;
    if (!labelled && !tickEveryEdge) continue;
    out += "<line x1=\"" + percent(x) + "\" y1=\"" + std::to_string(kBottom) + "\" x2=\"" + percent(x) + "\" y2=\"" +
           std::to_string(kBottom + (labelled ? 6 : 3)) + "\" stroke=\"" + Palette::ink + "\"/>";
    if (labelled) {
      // Labels close to either side grow inwards, as a centred text there would run past the
      // chart's edge.
      const char* anchor = x < 6 ? "start" : x > 94 ? "end" : "middle";
      out += textAt(percent(x), kBottom + 19, escapeMarkup(edgeText(edges[i], view.size)),
                    " class=\"axis\" font-size=\"" + std::to_string(kSmallFont) + "\" text-anchor=\"" + anchor + "\"");
    }
    out += "\n";
  }
  // A stroke is centred on the outline and so covers part of the bar; on very narrow bars it would
  // hide the colour.
  const bool separate = view.buckets.size() <= 61;  // a white edge keeps neighbours apart
  for (const Bucket& b : view.buckets) {
    if (b.bytes == 0) continue;
    const long double x0 = xOf(b.lower);
    // The smallest width keeps a bucket visible when its share of the range is tiny.
    const long double width = std::max<long double>(xOf(b.upper) - x0, 0.2L);
    // The plot is 90 pixels high, so a bucket at half the scale is 45 high and starts at y 67. A
    // bucket above the scale is capped at the full height.
    const long double h =
        scale.bytes == 0 ? 0 : std::min<long double>(1, static_cast<long double>(b.bytes) / scale.bytes) * (kBottom - kTop);
    // Any bucket with traffic shows at least one pixel, however small its share.
    const long double barHeight = std::max<long double>(1, h);
    const std::string spoken =
        formatLocal(b.lower) + " to " + formatLocal(b.upper) + ": " + b.figure.shown + " (" + b.figure.number + " bytes)";
    out += "<g class=\"bucket\" role=\"img\" aria-label=\"" + escapeMarkup(spoken) + "\"><title>" +
           escapeMarkup(spoken) + "</title>";
    out += "<rect" + figureAttributes(b.figure) + " x=\"" + percent(x0) + "\" y=\"" + number(kBottom - barHeight) + "\" width=\"" + percent(width) +
           "\" height=\"" + number(barHeight) + "\" fill=\"" + Palette::trend + "\"" +
           (separate ? " stroke=\"#ffffff\" stroke-width=\"1\"" : "") + "/></g>\n";
  }
  return {out + "</svg>\n", kHeight};
}

// Draws the application table as two text lines per row: the figures in columns, then id, sizes
// and file count. Columns stand at fixed pixels and reach to about 690, so unlike the bar charts
// this one does not adapt to the width.
Chart applicationRowsSvg(const Report& report) {
  // Right edges of the figure columns, in pixels of the document.
  static const int kRight[] = {330, 420, 480, 580, 630, 680};
  // Heads, right edges and the `figures` array below are matched by position, so a column must be
  // added or moved in all three, along with the loops' count of 6.
  static const char* const kHeads[] = {"Sent", "Received", "Conns", "Duration", "Pass", "Block"};
  constexpr int kRow = 36;
  const int height = 22 + kRow * static_cast<int>(report.apps.size());
  std::string out = openSvg(height, "Applications");
  out += textAt("0", 14, "Application", " font-weight=\"bold\"");
  for (size_t c = 0; c < 6; ++c) {
    out += textAt(std::to_string(kRight[c]), 14, kHeads[c], " font-weight=\"bold\" text-anchor=\"end\"");
  }
  out += "\n";
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    const auto& s = app.summary;
    const std::string at = appPointer(i) + "/summary/";
    const int y = 22 + kRow * static_cast<int>(i) + 14;
    // The title element inside the text gives the full name as a tooltip when fitText has
    // shortened it.
    out += "<g class=\"app-row\">" +
           textAt("0", y, "<title>" + escapeMarkup(app.name) + "</title>" + escapeMarkup(fitText(app.name, 30)));
    const Figure figures[] = {bytesFigure(s.send_flow, at + "send_flow"), bytesFigure(s.recv_flow, at + "recv_flow"),
                              countFigure(s.count, at + "count"),        durationFigure(s.duration, at + "duration"),
                              countFigure(s.pass, at + "pass"),          countFigure(s.block, at + "block")};
    for (size_t c = 0; c < 6; ++c) {
      out += textAt(std::to_string(kRight[c]), y, escapeMarkup(figures[c].shown),
                    " text-anchor=\"end\"" + figureAttributes(figures[c]));
    }
    // Placed just right of the last column, so the mark does not disturb the alignment of the
    // figures.
    if (app.unmerged.rows) out += textAt(std::to_string(kRight[5] + 6), y, "+");
    // Follows both the install and the data size, and is explained by the "*" note in
    // footnotesSvg.
    const std::string mark = app.sizesFromZero ? "*" : "";
    out += textAt("12", y + 15,
                  "id " + escapeMarkup(fitText(app.id, 60)) + ", install " +
                      figureText(sizeFigure(s.app_inc, app.sizesFromZero, at + "app_inc")) + mark + ", data " +
                      figureText(sizeFigure(s.data_inc, app.sizesFromZero, at + "data_inc")) + mark + ", " +
                      figureText(countFigure(s.file_count, at + "file_count")) + " files",
                  " font-size=\"" + std::to_string(kSmallFont) + "\" fill=\"" + Palette::muted + "\"");
    out += "</g>\n";
  }
  return {out + "</svg>\n", height};
}

// `index` must be the application's position in report.apps, because domainPointer builds the
// figures' sources from it.
Chart peerRowsSvg(const AppLine& app, size_t index, Language language) {
  constexpr int kRow = 32;
  const size_t shown = std::min(app.domains.size(), kTopPeers);
  const bool more = app.domains.size() > kTopPeers;
  // Three names take 4 + 3 * 32 = 100 pixels. An empty list still gets one row for its message,
  // and a cut list 16 more for the closing line.
  const int height = 4 + kRow * static_cast<int>(std::max<size_t>(shown, 1)) + (more ? 16 : 0);
  std::string out = openSvg(height, "Remote names of " + app.name);
  if (app.domains.empty()) out += textAt("0", 16, "No remote names in the range.") + "\n";
  for (size_t d = 0; d < shown; ++d) {
    const DomainLine& line = app.domains[d];
    const auto& s = line.summary;
    const std::string at = domainPointer(index, d) + "/summary/";
    const int y = 4 + kRow * static_cast<int>(d) + 12;
    // The name whole (an address is never cut), then zones and ports.
    out += "<g class=\"peer-row\">" +
           textAt("0", y,
                  escapeMarkup(line.domain.empty() ? "(no name)" : line.domain) +
                      (line.names.empty() ? std::string() : " (" + escapeMarkup(namesShown(line.names)) + ")") +
                      "<tspan fill=\"" + Palette::muted +
                      "\">  " + escapeMarkup(zoneSetName(line.zones, language)) + " · ports " +
                      escapeMarkup(fitList(s.ports.empty() ? "-" : s.ports, '/', 40)) + "</tspan>");
    // The second line of the row, 15 pixels lower and indented by 12, in the small font.
    out += textAt("12", y + 15,
                  "sent " + figureText(bytesFigure(s.send_flow, at + "send_flow")) + ", received " +
                      figureText(bytesFigure(s.recv_flow, at + "recv_flow")) + ", " +
                      figureText(countFigure(s.count, at + "count")) + " connections, " +
                      figureText(durationFigure(s.duration, at + "duration")),
                  " font-size=\"" + std::to_string(kSmallFont) + "\"");
    out += "</g>\n";
  }
  // Tells how many names were left out, so the list is not mistaken for the whole.
  if (more) {
    out += textAt("0", 4 + kRow * static_cast<int>(shown) + 12,
                  "... and " + std::to_string(app.domains.size() - kTopPeers) + " more") +
           "\n";
  }
  return {out + "</svg>\n", height};
}

// Writes the notes for the marks that occur in the report, wrapped beforehand because SVG text
// does not break lines by itself.
Chart footnotesSvg(const Report& report) {
  std::vector<std::string> lines;
  const auto add = [&](const std::string& text) {
    const std::string wrapped = wrapText(text, 110, "");
    // Takes the pieces that end in a line feed, so it relies on wrapText ending its last line with
    // one; anything after the last line feed would not be added.
    for (size_t from = 0, at; (at = wrapped.find('\n', from)) != std::string::npos; from = at + 1) {
      lines.push_back(wrapped.substr(from, at - from));
    }
  };
  if (hasUnmerged(report)) add(std::string("+ ") + kUnmergedNote);
  if (hasSizesFromZero(report)) add(std::string("* ") + kSizesFromZeroNote);
  const int height = 16 * static_cast<int>(lines.size()) + 4;
  std::string out = openSvg(height, "Notes");
  for (size_t i = 0; i < lines.size(); ++i) {
    out += textAt("0", 14 + 16 * static_cast<int>(i), escapeMarkup(lines[i]),
                  " class=\"note\" font-size=\"" + std::to_string(kSmallFont) + "\" fill=\"" + Palette::muted + "\"") +
           "\n";
  }
  // A height of 0 tells the caller there are no notes, although the string is still a complete SVG
  // document.
  return {out + "</svg>\n", lines.empty() ? 0 : height};
}

}  // namespace netflowhost
