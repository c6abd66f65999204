/*
 * Draws bars per application, bars per zone and one application's trend, each as a complete SVG
 * string returned with its height. Each chart first finds its largest value, which sets the scale
 * for its bars. The two bar charts share the row label and horizontalBar, while the trend maps
 * times to x positions itself. Names and tooltips are escaped on the way in, and figures carry
 * their source through figureAttributes.
 */
#include "svg_chart.h"

#include <algorithm>

#include "output/text_format.h"
#include "local_time.h"
#include "markup.h"

namespace netflowhost {

namespace {

constexpr int kWidth = kChartWidth;
constexpr int kLabelColumn = 170;  // names left of the bars
constexpr int kValueColumn = 90;   // values right of the longest bar
constexpr int kBarHeight = 14;
constexpr const char* kFont = "'Noto Sans CJK SC','Noto Sans',sans-serif";

// One decimal is enough for pixel positions and keeps the markup short.
std::string number(long double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1Lf", value);
  return text;
}

std::string openSvg(int height, const std::string& label) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" + std::to_string(kWidth) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
         std::to_string(height) + "\" role=\"img\" aria-label=\"" + escapeMarkup(label) + "\" font-family=\"" +
         kFont + "\" font-size=\"12\" fill=\"" + Palette::ink + "\">\n";
}

// A bar's length within `room` pixels for `value` of `largest`.
long double barLength(uint64_t value, uint64_t largest, int room) {
  // A zero value draws no bar, and a zero largest must not be divided by. Other values get at
  // least one pixel, so a few bytes beside gigabytes still show.
  if (largest == 0 || value == 0) return 0;
  return std::max<long double>(1, static_cast<long double>(value) * room / largest);
}

// One horizontal bar with its value at its end and its tooltip.
std::string horizontalBar(const Figure& figure, uint64_t value, uint64_t largest, int y, const char* colour,
                          const std::string& tooltip) {
  // 720 - 170 - 90 leaves 460 pixels for the longest bar; a value half as large as the largest
  // gets 230.
  const int room = kWidth - kLabelColumn - kValueColumn;
  const long double length = barLength(value, largest, room);
  std::string out = "<g class=\"bar\"><title>" + escapeMarkup(tooltip) + "</title>";
  out += "<rect x=\"" + std::to_string(kLabelColumn) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         number(length) + "\" height=\"" + std::to_string(kBarHeight) + "\" fill=\"" + colour + "\"/>";
  // The value starts 4 pixels past the bar's end. For the longest bar that is x = 634, which
  // leaves 86 pixels of the value column for its text.
  out += "<text class=\"bar-value\" x=\"" + number(kLabelColumn + length + 4) + "\" y=\"" +
         std::to_string(y + kBarHeight - 3) + "\"" + figureAttributes(figure) + ">" + escapeMarkup(figure.shown) +
         "</text></g>\n";
  return out;
}

std::string rowLabel(const std::string& text, int y, const std::string& tooltip) {
  std::string shown = text;
  // Names up to 26 columns wide stay as they are. The tooltip is written uncut, so the full text
  // remains within reach when the label is shortened.
  if (displayWidth(shown) > 26) shown = padRight(shown, 25) + "…";
  while (!shown.empty() && shown[shown.size() - 1] == ' ') shown.pop_back();
  return "<text class=\"bar-label\" x=\"" + std::to_string(kLabelColumn - 8) + "\" y=\"" + std::to_string(y) +
         "\" text-anchor=\"end\"><title>" + escapeMarkup(tooltip) + "</title>" + escapeMarkup(shown) + "</text>\n";
}

// Colours and names are written without escaping, so pass fixed text only. Entries stand 110
// pixels apart, the first at the left edge of the bars.
std::string legend(int y, const std::vector<std::pair<const char*, const char*>>& keys) {
  std::string out = "<g class=\"legend\">";
  int x = kLabelColumn;
  for (const auto& [colour, name] : keys) {
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"12\" height=\"12\" fill=\"" +
           colour + "\"/><text x=\"" + std::to_string(x + 16) + "\" y=\"" + std::to_string(y + 10) + "\">" + name +
           "</text>";
    x += 110;
  }
  return out + "</g>\n";
}

// Local time of an axis mark, as much as the span needs.
std::string axisTime(uint64_t ms, uint64_t span) {
  const std::string local = formatLocal(ms);  // "YYYY-MM-DD HH:MM:SS"
  // formatLocal may fall back to a bare number, which is returned whole because the cuts below
  // count on the 19-character layout.
  if (local.size() != 19) return local;
  // For "2024-05-01 20:00:03", spans of two days or more show "05-01 20:00", spans from ten
  // minutes show "20:00", and shorter ones show "20:00:03".
  if (span >= 2ull * 24 * 3600 * 1000) return local.substr(5, 11);
  if (span >= 10ull * 60 * 1000) return local.substr(11, 5);
  return local.substr(11);
}

}  // namespace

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

Chart applicationBarsSvg(const Report& report) {
  uint64_t largest = 0;
  // Sent and received share one scale across the applications, so bar lengths can be compared in
  // both directions.
  for (const AppLine& app : report.apps) largest = std::max({largest, app.summary.send_flow, app.summary.recv_flow});
  const int rowHeight = 2 * kBarHeight + 12;
  // Rows are 40 pixels high below a 28-pixel legend, so three applications need 148. An empty
  // report still gets one row, to hold the message at y = 44.
  const int height = 28 + rowHeight * static_cast<int>(std::max<size_t>(report.apps.size(), 1));
  std::string out = openSvg(height, "Sent and received bytes per application");
  out += legend(4, {{Palette::sent, "sent"}, {Palette::received, "received"}});
  if (report.apps.empty()) {
    out += "<text x=\"" + std::to_string(kLabelColumn) + "\" y=\"44\">No application has traffic in this range.</text>\n";
  }
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    const int y = 28 + rowHeight * static_cast<int>(i);
    out += rowLabel(app.name, y + kBarHeight + 4, app.name + " (" + app.id + ")");
    // The source pointer is built from the index, so i has to be the application's position in the
    // report itself; sorting a copy for display would break the link.
    const Figure sent = bytesFigure(app.summary.send_flow, appPointer(i) + "/summary/send_flow");
    const Figure received = bytesFigure(app.summary.recv_flow, appPointer(i) + "/summary/recv_flow");
    out += horizontalBar(sent, app.summary.send_flow, largest, y, Palette::sent,
                         app.name + " sent " + sent.shown + " (" + sent.number + " bytes)");
    // The second bar lies 16 pixels below the first: its 14-pixel height and a gap of 2. That
    // leaves 10 pixels before the next row.
    out += horizontalBar(received, app.summary.recv_flow, largest, y + kBarHeight + 2, Palette::received,
                         app.name + " received " + received.shown + " (" + received.number + " bytes)");
  }
  return {out + "</svg>\n", height};
}

Chart zoneBarsSvg(const std::vector<ZoneTotal>& zones, Language language) {
  uint64_t largest = 0;
  // The scale must use the sum of both directions, since that is what each bar shows.
  for (const ZoneTotal& z : zones) largest = std::max(largest, z.sent + z.received);
  const int rowHeight = kBarHeight + 10;
  const int height = 10 + rowHeight * static_cast<int>(std::max<size_t>(zones.size(), 1));
  std::string out = openSvg(height, "Bytes per zone");
  if (zones.empty()) {
    out += "<text x=\"" + std::to_string(kLabelColumn) + "\" y=\"24\">No remote names in this range.</text>\n";
  }
  for (size_t i = 0; i < zones.size(); ++i) {
    const ZoneTotal& z = zones[i];
    const int y = 6 + rowHeight * static_cast<int>(i);
    const std::string name = zoneSetName(z.zones, language);
    // A set without zones has no stored text, so its displayed name serves in the tooltip too.
    const std::string stored = zones[i].zones.empty() ? name : zoneSetStored(z.zones);
    out += rowLabel(name, y + kBarHeight - 3, stored);
    out += horizontalBar(z.totalFigure, z.sent + z.received, largest, y, Palette::zone,
                         name + " (" + stored + "): " + z.totalFigure.shown + " sent and received");
  }
  return {out + "</svg>\n", height};
}

Chart trendSvg(const TrendView& view, const std::string& appName) {
  constexpr int kLeft = 70, kRight = kWidth - 20, kTop = 22, kBottom = 130, kHeight = 160;
  // An end that isn't after the start gives a span of 0 rather than a wrapped value; xOf then
  // places every time at the left edge.
  const uint64_t span = view.end > view.start ? view.end - view.start : 0;
  uint64_t largest = 0;
  const Figure* largestFigure = nullptr;
  for (const Bucket& b : view.buckets) {
    // This test has to come before largest is raised. The first of equal buckets supplies the
    // label, and with no traffic the pointer stays null, so neither the top line nor its label is
    // drawn.
    if (b.bytes > largest) largestFigure = &b.figure;
    largest = std::max(largest, b.bytes);
  }
  const auto xOf = [&](uint64_t t) -> long double {
    if (span == 0) return kLeft;
    // Clamping comes before the subtraction, so a time before the start can't wrap to a huge
    // offset. A time halfway through the span lands at x = 385, midway between 70 and 700.
    const uint64_t clamped = std::min(std::max(t, view.start), view.end);
    return kLeft + static_cast<long double>(clamped - view.start) * (kRight - kLeft) / span;
  };
  std::string out = openSvg(kHeight, "Traffic of " + appName + " per bucket");
  // Axes: zero line, the largest bucket's height, and times at both ends
  // and between.
  out += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kBottom) + "\" x2=\"" +
         std::to_string(kRight) + "\" y2=\"" + std::to_string(kBottom) + "\" stroke=\"" + Palette::ink + "\"/>\n";
  if (largestFigure) {
    out += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" +
           std::to_string(kRight) + "\" y2=\"" + std::to_string(kTop) + "\" stroke=\"" + Palette::grid +
           "\" stroke-dasharray=\"3 3\"/>\n";
    out += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 4) +
           "\" text-anchor=\"end\"" + figureAttributes(*largestFigure) + ">" + escapeMarkup(largestFigure->shown) +
           "</text>\n";
  }
  out += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kBottom + 4) +
         "\" text-anchor=\"end\">0 B</text>\n";
  // Five marks split the span into quarters, 42 hours apart for a week. The first and last texts
  // are anchored inwards so that they don't run past the axis ends.
  for (int k = 0; k <= 4; ++k) {
    const uint64_t t = view.start + static_cast<uint64_t>(static_cast<long double>(span) * k / 4);
    const long double x = xOf(t);
    const char* anchor = k == 0 ? "start" : k == 4 ? "end" : "middle";
    out += "<line x1=\"" + number(x) + "\" y1=\"" + std::to_string(kBottom) + "\" x2=\"" + number(x) + "\" y2=\"" +
           std::to_string(kBottom + 4) + "\" stroke=\"" + Palette::ink + "\"/>";
    out += "<text class=\"axis\" x=\"" + number(x) + "\" y=\"" + std::to_string(kBottom + 18) + "\" text-anchor=\"" +
           anchor + "\">" + escapeMarkup(axisTime(t, span)) + "</text>\n";
  }
  for (const Bucket& b : view.buckets) {
    const long double x0 = xOf(b.lower);
    // Two trend points with the same time give a bucket whose lower bound lies 1 ms past its upper
    // one; this keeps its width from going negative.
    const long double x1 = std::max(xOf(b.upper), x0);
    const long double gap = x1 - x0 > 6 ? 1.5L : 0.0L;  // keeps neighbours apart
    // A bucket 20 pixels wide is drawn 17 wide, with 1.5 free on either side. Very narrow buckets
    // are widened to 2 pixels to stay visible, even if they then overlap a neighbour.
    const long double width = std::max<long double>(2, x1 - x0 - 2 * gap);
    // The largest bucket fills the 108 pixels between the two lines, and half as many bytes reach
    // 54. Non-zero buckets rise at least one pixel.
    const long double h = largest == 0 ? 0 : static_cast<long double>(b.bytes) * (kBottom - kTop) / largest;
    const long double barHeight = b.bytes == 0 ? 0 : std::max<long double>(1, h);
    const std::string tooltip = formatLocal(b.lower) + " to " + formatLocal(b.upper) + ": " + b.figure.shown + " (" +
                                b.figure.number + " bytes)";
    out += "<g class=\"bucket\"><title>" + escapeMarkup(tooltip) + "</title>";
    out += "<rect x=\"" + number(x0 + gap) + "\" y=\"" + number(kBottom - barHeight) + "\" width=\"" + number(width) +
           "\" height=\"" + number(barHeight) + "\" fill=\"" + Palette::trend + "\"/>";
    // The value stands 4 pixels above its bar; the 22 pixels above the top line leave room for it
    // over the tallest one.
    out += "<text class=\"bar-value\" x=\"" + number(x0 + (x1 - x0) / 2) + "\" y=\"" +
           number(kBottom - barHeight - 4) + "\" text-anchor=\"middle\" font-size=\"11\"" +
           figureAttributes(b.figure) + ">" + escapeMarkup(b.figure.shown) + "</text></g>\n";
  }
  return {out + "</svg>\n", kHeight};
}

}  // namespace netflowhost
