/*
 * Draws period views as one HTML page, a section with an SVG chart and a table for each view.
 * renderPeriodPage writes the head from the first view, then joins chart and table for each one in
 * the order given. The chart turns byte counts into pixels through a scale topped by roundTop,
 * while the table prints the same lines as figures. Text taken from the views passes through
 * escape on its way into the markup.
 */
#include "archive/period_page.h"

#include <algorithm>

#include "output/text_format.h"

namespace netflowhost {

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 220;
constexpr int kLeft = 70;   // room for the scale's labels
constexpr int kBottom = 40; // room for the ticks' labels
constexpr int kTop = 10;

uint64_t total(const Traffic& t) { return t.sent + t.received; }

// terminalText runs first, then the five characters special to HTML are replaced. Both quote marks
// are among them, so the result fits inside attribute values as well as between tags.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : terminalText(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A round top for the scale: 1, 2 or 5 times a power of ten, at least `v`.
uint64_t roundTop(uint64_t v) {
  // A chart without traffic still needs a top above zero, because the scale divides by it.
  if (v == 0) return 1;
  // For v = 340 step climbs to 100; 100 and 200 fall short, so 500 is returned. For 700 the last
  // factor gives 1000. Dividing UINT64_MAX before each multiplication keeps the products from
  // wrapping, and where no multiple fits, v itself serves as the top.
  uint64_t step = 1;
  while (step <= UINT64_MAX / 10 && step * 10 <= v) step *= 10;
  for (uint64_t m : {1, 2, 5, 10}) {
    if (step <= UINT64_MAX / m && step * m >= v) return step * m;
  }
  return v;
}

std::string kindTitle(const PeriodView& view) {
  switch (view.kind) {
    case PeriodKind::Hour: return "By hour";
    case PeriodKind::Day: return view.top ? "The heaviest days" : "By day";
    case PeriodKind::Month: return "By month";
    case PeriodKind::Year: return "By year";
  }
  return "By period";
}

// Rounds to whole pixels by adding a half and cutting off the fraction, which is right for the
// non-negative coordinates and sizes used here.
std::string number(long double v) { return std::to_string(static_cast<long long>(v + 0.5L)); }

// One chart: a bar per period (received below, sent above), on one linear
// scale from zero to a round top; a period without rows is a grey mark at
// the base; the running period's estimate an outline. Ticks stand at the
// periods' edges, every one or every few, with their labels.
std::string chart(const PeriodView& view) {
  const size_t count = view.lines.size();
  if (count == 0) return "<p>No periods in this range.</p>\n";
  uint64_t largest = 0;
  for (const PeriodLine& line : view.lines) {
    largest = std::max(largest, total(line.traffic));
    // The estimate counts towards the scale too, otherwise its outline could rise above the plot.
    if (line.estimate) largest = std::max(largest, total(*line.estimate));
  }
  const uint64_t top = roundTop(largest);
  const long double plotWidth = kWidth - kLeft - 10;
  const long double plotHeight = kHeight - kTop - kBottom;
  const long double slot = plotWidth / static_cast<long double>(count);
  // SVG counts y downwards, so larger values give smaller results: zero lies at 180 and the top at
  // 10. With a top of 500, 340 lies at 180 - 170 * 340 / 500 = 64.4, drawn at 64.
  auto y = [&](uint64_t v) {
    return kTop + plotHeight - plotHeight * static_cast<long double>(v) / static_cast<long double>(top);
  };
  std::string svg = "<svg class=\"periods\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                    std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" + escape(kindTitle(view)) + "\">\n";
  // The scale: zero, half and the top.
  for (uint64_t v : {uint64_t{0}, top / 2, top}) {
    const std::string yy = number(y(v));
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - 10) + "\" y1=\"" + yy +
           "\" y2=\"" + yy + "\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + yy +
           "\" text-anchor=\"end\" font-size=\"10\" dominant-baseline=\"middle\">" + escape(formatBytes(v)) +
           "</text>\n";
  }
  // Rounds up so that at most twelve labels are drawn: 48 periods give 59 / 12 = 4, a label at
  // every fourth tick, and 12 periods give 1.
  const size_t labelEvery = std::max<size_t>(1, (count + 11) / 12);
  for (size_t i = 0; i < count; ++i) {
    const PeriodLine& line = view.lines[i];
    const long double x = kLeft + slot * static_cast<long double>(i);
    // A fifth of the slot stays free between bars, but a bar keeps at least one pixel when the
    // periods are many.
    const long double w = std::max<long double>(1, slot * 0.8L);
    const std::string title = periodLabel(view.kind, line.start, false);
    if (line.gap) {
      svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y(0) - 2) + "\" width=\"" + number(w) +
             "\" height=\"2\" fill=\"#bbb\"><title>" + escape(title) + ": no data</title></rect>\n";
    } else {
      // The two bars are stacked: received runs from the base up to its own height, and sent goes
      // on from there to the height of the total. With a top of 500, 200 received and 140 sent,
      // received covers 112 to 180 and sent 64 to 112.
      const long double base = y(0);
      const long double received = y(line.traffic.received);
      const long double both = y(total(line.traffic));
      svg += "<rect x=\"" + number(x) + "\" y=\"" + number(received) + "\" width=\"" + number(w) + "\" height=\"" +
             number(base - received) + "\" fill=\"#4a7fb5\"><title>" + escape(title) + ": received " +
             escape(formatBytes(line.traffic.received)) + "</title></rect>\n";
      svg += "<rect x=\"" + number(x) + "\" y=\"" + number(both) + "\" width=\"" + number(w) + "\" height=\"" +
             number(received - both) + "\" fill=\"#e39b3a\"><title>" + escape(title) + ": sent " +
             escape(formatBytes(line.traffic.sent)) + "</title></rect>\n";
      if (line.estimate) {
        const long double estimated = y(total(*line.estimate));
        svg += "<rect x=\"" + number(x) + "\" y=\"" + number(estimated) + "\" width=\"" + number(w) + "\" height=\"" +
               number(base - estimated) +
               "\" fill=\"none\" stroke=\"#555\" stroke-dasharray=\"3 2\"><title>" + escape(title) +
               ": running, an estimate for its end " + escape(formatBytes(total(*line.estimate))) +
               "</title></rect>\n";
      }
    }
    // The tick at the period's start edge.
    const std::string tx = number(x);
    svg += "<line x1=\"" + tx + "\" x2=\"" + tx + "\" y1=\"" + number(y(0)) + "\" y2=\"" + number(y(0) + 4) +
           "\" stroke=\"#333\"/>\n";
    // The heaviest days stand in order of traffic, not time, so no dates are put on their axis;
    // the bars' titles still name them.
    if (i % labelEvery == 0 && !view.top) {
      svg += "<text x=\"" + tx + "\" y=\"" + number(y(0) + 16) + "\" font-size=\"10\">" + escape(title) + "</text>\n";
    }
  }
  // The loop marks where periods start; this tick closes the last one, giving one tick more than
  // there are periods.
  const std::string ex = number(kLeft + slot * static_cast<long double>(count));
  svg += "<line x1=\"" + ex + "\" x2=\"" + ex + "\" y1=\"" + number(y(0)) + "\" y2=\"" + number(y(0) + 4) +
         "\" stroke=\"#333\"/>\n";
  svg += "</svg>\n";
  return svg;
}

std::string table(const PeriodView& view) {
  std::string out = "<table class=\"periods\">\n<tr><th>period</th><th>sent</th><th>received</th><th>total</th>"
                    "<th>from</th><th>note</th></tr>\n";
  for (const PeriodLine& line : view.lines) {
    out += "<tr><td>" + escape(periodLabel(view.kind, line.start, false)) + "</td>";
    // One cell spans sent, received, total and source, so a gap is not mistaken for a period with
    // zero traffic. The note cell stays, empty.
    if (line.gap) {
      out += "<td colspan=\"4\">no data</td><td></td></tr>\n";
      continue;
    }
    std::string note;
    if (line.unmergedBytes > 0) note += "includes detail not merged yet. ";
    if (line.estimate) note += "running; an estimate for its end: " + formatBytes(total(*line.estimate)) + ".";
    // data-v carries the exact byte count beside the formatted text a person reads.
    out += "<td data-v=\"" + std::to_string(line.traffic.sent) + "\">" + escape(formatBytes(line.traffic.sent)) +
           "</td><td data-v=\"" + std::to_string(line.traffic.received) + "\">" +
           escape(formatBytes(line.traffic.received)) + "</td><td data-v=\"" + std::to_string(total(line.traffic)) +
           "\">" + escape(formatBytes(total(line.traffic))) + "</td><td>" + escape(periodSource(line)) + "</td><td>" +
           escape(note) + "</td></tr>\n";
  }
  return out + "</table>\n";
}

}  // namespace

std::string renderPeriodPage(const std::vector<PeriodView>& views, const PeriodPageOptions& options) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // The user, application and archive note in the head come from the first view, so the views
  // passed together should belong to one history and one application. An empty list gives a page
  // with an empty user name and no sections.
  const std::string user = views.empty() ? std::string() : views.front().user;
  out += "<title>Network history of " + escape(user) + " by period</title>\n";
  // The stylesheet and the link back are paths on the web server, so a page written to a file goes
  // without them.
  if (options.served) out += "<link rel=\"stylesheet\" href=\"/style.css\">\n";
  out += "</head>\n<body>\n<h1>Network history of " + escape(user) + " by period</h1>\n";
  if (!views.empty()) {
    const PeriodView& first = views.front();
    out += "<p>" + (first.app ? "Application " + escape(*first.app) : std::string("All applications")) +
           ". Periods are those of the local clock; received is drawn below sent, each chart on one scale from "
           "zero; a grey mark is a period without data; a dashed outline is the running period's estimate for "
           "its end.</p>\n";
    if (!first.archiveNote.empty()) out += "<p>Archive: " + escape(first.archiveNote) + "</p>\n";
  }
  if (options.served) out += "<p><a href=\"/\">The report</a></p>\n";
  for (const PeriodView& view : views) {
    out += "<section>\n<h2>" + escape(kindTitle(view)) + "</h2>\n" + chart(view) + table(view) + "</section>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace netflowhost
