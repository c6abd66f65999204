/*
 * Renders one Report as text, either as an HTML page or as a single SVG drawing, using the same
 * chart functions for both. Each helper returns a finished fragment and the two render functions
 * at the end join them in reading order. Text taken from the report, such as names and notes,
 * passes through escapeMarkup where it enters the markup. An application's index in report.apps
 * ties its parts together: it forms the link target, the field paths of its figures and the id of
 * its section.
 */
#include "html_page.h"

#include <algorithm>

#include "local_time.h"
#include "markup.h"
#include "svg_chart.h"
#include "view_model.h"

namespace netflowhost {

namespace {

// Used both for the page's lang attribute and for the lang parameter in its links.
const char* languageCode(Language language) { return language == Language::Chinese ? "zh" : "en"; }

// The title keeps the zone as recorded while the visible text is its name in `language`. `none`
// goes in unescaped, so callers must pass plain literals.
std::string zoneMarkup(const std::vector<std::string>& zones, Language language, const char* none = "-") {
  if (zones.empty()) return std::string("<span class=\"zone none\">") + none + "</span>";
  std::string out;
  for (const std::string& z : zones) {
    if (!out.empty()) out += " / ";
    out += "<span class=\"zone\" title=\"" + escapeMarkup(z) + "\">" + escapeMarkup(zoneName(z, language)) + "</span>";
  }
  return out;
}

std::string cell(const Figure& figure, const char* unitWord) {
  return "<td class=\"num\">" + figureSpan(figure, unitWord) + "</td>";
}

// The visible text is local time; data-v and the title keep the exact milliseconds, and data-f
// gives the path of the field in the report.
std::string timeMarkup(uint64_t ms, const char* source) {
  return "<time class=\"fig\" data-f=\"" + std::string(source) + "\" data-v=\"" + std::to_string(ms) + "\" title=\"" +
         std::to_string(ms) + " ms since 1970 UTC\">" + escapeMarkup(formatLocal(ms)) + "</time>";
}

std::string header(const Report& report) {
  std::string out = "<header>\n<h1>Network history</h1>\n<p class=\"range\">User <b>" + escapeMarkup(report.user) +
                    "</b>, " + timeMarkup(report.start, "/start") + " to " + timeMarkup(report.end, "/end") +
                    " <span class=\"zone-note\">(local time, " + escapeMarkup(localZoneName(report.end)) +
                    ")</span></p>\n";
  if (!report.trendNote.empty()) out += "<p class=\"note\">" + escapeMarkup(report.trendNote) + "</p>\n";
  return out + "</header>\n";
}

// `key` is both the value sent in the link and the value compared with options.range, so the two
// must use the same words. A custom or empty range marks none of these links as active.
std::string rangeLink(const char* key, const char* text, const PageOptions& options) {
  return std::string("<a href=\"/?range=") + key + "&amp;lang=" + languageCode(options.language) + "\"" +
         (options.range == key ? " class=\"active\" aria-current=\"page\"" : "") + ">" + text + "</a>";
}

std::string rangeChooser(const Report& report, const PageOptions& options) {
  std::string out = "<nav class=\"ranges\" aria-label=\"Range\">\n";
  out += rangeLink("hour", "Last hour", options) + "\n" + rangeLink("day", "Last day", options) + "\n" +
         rangeLink("week", "Last week", options) + "\n";
  // The language travels as a hidden field because a browser submitting a GET form builds the
  // query from the form's fields and drops one written in the action.
  out += "<form method=\"get\" action=\"/\"" + std::string(options.range == "custom" ? " class=\"active\"" : "") +
         "><input type=\"hidden\" name=\"lang\" value=\"" + languageCode(options.language) + "\">";
  // The inputs start from the range on display, also when it came from a preset, so it can be
  // adjusted from there.
  out += "<label>From <input type=\"datetime-local\" name=\"from\" value=\"" + localInputValue(report.start) +
         "\" required></label> ";
  out += "<label>to <input type=\"datetime-local\" name=\"to\" value=\"" + localInputValue(report.end) +
         "\" required></label> <button type=\"submit\">Show</button></form>\n";
  // A preset is kept by name, so "day" gives "range=day" and is worked out anew when followed. A
  // custom or empty range has no such name and is pinned to the report's start and end in
  // milliseconds.
  const char* other = options.language == Language::Chinese ? "en" : "zh";
  // The same range in the other language.
  const std::string same = options.range == "custom" || options.range.empty()
                               ? "from=" + std::to_string(report.start) + "&amp;to=" + std::to_string(report.end)
                               : "range=" + options.range;
  // The label is written in the language the link leads to, so its readers can recognise it.
  out += "<a class=\"lang\" href=\"/?" + same + "&amp;lang=" + other + "\" hreflang=\"" + other + "\">" +
         (options.language == Language::Chinese ? "Zones in English" : "地区名称用中文") + "</a>\n";
  return out + "</nav>\n";
}

std::string applicationsSection(const Report& report) {
  std::string out = "<section id=\"apps\">\n<h2>Applications by bytes</h2>\n";
  // The chart is drawn for an empty report as well, so applicationBarsSvg must cope with no
  // applications; the table is then left out.
  out += "<figure>" + applicationBarsSvg(report).svg + "</figure>\n";
  if (report.apps.empty()) return out + "</section>\n";
  out += "<table class=\"summary\">\n<thead><tr><th>Application</th><th>Sent</th><th>Received</th>"
         "<th>Connections</th><th>Passed</th><th>Blocked</th><th>Install +/-</th><th>Data +/-</th>"
         "<th>Files</th></tr></thead>\n<tbody>\n";
  // The index, not the application id, makes the link target. It must match the index
  // renderHtmlPage gives to applicationSection, or the links lead to the wrong section.
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    const auto& s = app.summary;
    // Field name appended, this is the full path that each figure below carries to its value in
    // the report.
    const std::string at = appPointer(i) + "/summary/";
    out += "<tr><th scope=\"row\"><a href=\"#app-" + std::to_string(i) + "\" title=\"" + escapeMarkup(app.id) + "\">" +
           escapeMarkup(app.name) + "</a></th>";
    out += cell(bytesFigure(s.send_flow, at + "send_flow"), "bytes");
    out += cell(bytesFigure(s.recv_flow, at + "recv_flow"), "bytes");
    out += cell(countFigure(s.count, at + "count"), "connections");
    out += cell(countFigure(s.pass, at + "pass"), "passed");
    out += cell(countFigure(s.block, at + "block"), "blocked");
    // The two increments can be negative, so they go through the signed formatter, unlike the
    // flows and counts.
    out += cell(signedBytesFigure(s.app_inc, at + "app_inc"), "bytes");
    out += cell(signedBytesFigure(s.data_inc, at + "data_inc"), "bytes");
    out += cell(countFigure(s.file_count, at + "file_count"), "files");
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

std::string zonesSection(const std::vector<ZoneTotal>& zones, Language language) {
  std::string out = "<section id=\"zones\">\n<h2>Bytes by zone</h2>\n";
  out += "<figure>" + zoneBarsSvg(zones, language).svg + "</figure>\n";
  if (zones.empty()) return out + "</section>\n";
  // One row may stand for a set of zones. The note explaining that is shown when at least one row
  // has two or more, since otherwise it would describe nothing in the table.
  const bool shared = std::any_of(zones.begin(), zones.end(), [](const ZoneTotal& z) { return z.zones.size() > 1; });
  if (shared) out += "<p class=\"note\">A remote name seen in several zones counts once, under all of them together.</p>\n";
  out += "<table class=\"zones\">\n<thead><tr><th>Zone</th><th>Sent</th><th>Received</th><th>Remote names</th>"
         "</tr></thead>\n<tbody>\n";
  for (const ZoneTotal& z : zones) {
    out += "<tr><th scope=\"row\">" + zoneMarkup(z.zones, language, "(no zone recorded)") + "</th>";
    // These figures come ready made from zoneTotals, while the application tables build theirs
    // from the summary.
    out += cell(z.sentFigure, "bytes") + cell(z.receivedFigure, "bytes");
    out += "<td class=\"num\">" + std::to_string(z.peers) + "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

// Picks the caption from where the buckets came from. The aggregate case is settled first, so the
// sum below is taken for detail rows alone.
std::string trendNote(const TrendView& view, const AppLine& app) {
  if (view.fromAggregates) {
    return "Summed from the hourly aggregates: traffic shows at the merge that recorded it, not when it flowed.";
  }
  // Empty buckets can mean a quiet application or rows already merged away, and the summary tells
  // which. With 300 bytes sent, 200 received and a bucket sum of 0, the traffic was merged; with a
  // summary of 0 as well, the ordinary caption is used.
  uint64_t inBuckets = 0;
  for (const Bucket& b : view.buckets) inBuckets += b.bytes;
  // Detail rows live only until the next merge.
  if (inBuckets == 0 && app.summary.send_flow + app.summary.recv_flow > 0) {
    return "Summed from the detail rows, which the merge has removed for this range; choose a range of an hour or "
           "more to see the merged traffic.";
  }
  return "Summed from the detail rows, as the traffic flowed.";
}

std::string applicationSection(const AppLine& app, size_t index, const Report& report, Language language) {
  std::string out = "<section class=\"app\" id=\"app-" + std::to_string(index) + "\">\n<h2>" +
                    escapeMarkup(app.name) + " <small>" + escapeMarkup(app.id) + "</small></h2>\n";
  // An application without a trend gets no chart or caption, but its peers are still listed.
  if (!app.trend.empty()) {
    // `index` goes along so that the trend is tied to this application's place in the report.
    const TrendView view = trendView(app.trend, index, report.start);
    out += "<h3>Traffic per bucket</h3>\n<figure>" + trendSvg(view, app.name).svg + "<figcaption>" +
           escapeMarkup(trendNote(view, app)) + "</figcaption></figure>\n";
  }
  out += "<h3>Remote peers</h3>\n";
  // This early return has to close the section itself, or the next application would be nested
  // inside it.
  if (app.domains.empty()) return out + "<p>No remote names in the range.</p>\n</section>\n";
  out += "<table class=\"peers\">\n<thead><tr><th>Remote name</th><th>Zones</th><th>Ports</th><th>Sent</th>"
         "<th>Received</th><th>Connections</th></tr></thead>\n<tbody>\n";
  for (size_t d = 0; d < app.domains.size(); ++d) {
    const DomainLine& line = app.domains[d];
    const std::string at = domainPointer(index, d) + "/summary/";
    // An empty remote name keeps its row, so its traffic stays visible under "(no name)".
    out += "<tr><th scope=\"row\">" + escapeMarkup(line.domain.empty() ? "(no name)" : line.domain) + "</th><td>" +
           zoneMarkup(line.zones, language) + "</td><td class=\"ports\">" +
           escapeMarkup(line.summary.ports.empty() ? "-" : line.summary.ports) + "</td>";
    out += cell(bytesFigure(line.summary.send_flow, at + "send_flow"), "bytes");
    out += cell(bytesFigure(line.summary.recv_flow, at + "recv_flow"), "bytes");
    out += cell(countFigure(line.summary.count, at + "count"), "connections");
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

}  // namespace

// One text serves both the embedded style element and callers that need the stylesheet by itself.
// It is built on the first call and lives until the process ends, so the returned reference stays
// valid.
const std::string& pageStylesheet() {
  // The raw string ends at the first closing parenthesis followed by a double quote, so no rule
  // may contain that pair; the font names use single quotes. The text is embedded without escaping
  // and must not contain a closing style tag.
  static const std::string css = R"(:root { color-scheme: light; }
body { font-family: 'Noto Sans CJK SC', 'Noto Sans', sans-serif; color: #222; background: #fff;
  max-width: 760px; margin: 1.5em auto; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; margin: 0 0 .2em; }
h2 { font-size: 1.25em; margin: 1.6em 0 .4em; border-bottom: 1px solid #bbb; }
h2 small { font-weight: normal; color: #555; font-size: .7em; }
h3 { font-size: 1em; margin: 1em 0 .3em; }
figure { margin: .5em 0; }
figcaption, .note, .zone-note { color: #555; font-size: .9em; }
svg.chart { max-width: 100%; height: auto; display: block; }
table { border-collapse: collapse; width: 100%; font-size: .9em; }
th, td { padding: .2em .45em; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
thead th { border-bottom: 2px solid #888; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.ports { word-break: break-all; }
.zone { border-bottom: 1px dotted #888; }
nav.ranges { display: flex; flex-wrap: wrap; gap: .4em .8em; align-items: center; margin: .8em 0;
  padding: .5em; background: #f2f2f2; }
nav.ranges a { color: #0072B2; }
nav.ranges a.active { font-weight: bold; color: #222; text-decoration: none; }
nav.ranges form.active { outline: 2px solid #0072B2; }
a:focus, input:focus, button:focus { outline: 2px solid #D55E00; }
@media print {
  body { max-width: none; margin: 0; font-size: 10pt; }
  nav.ranges { display: none; }
  a { color: inherit; text-decoration: none; }
  section.app, figure, tr { break-inside: avoid; }
  h2 { break-after: avoid; }
  @page { margin: 15mm; }
}
)";
  return css;
}

std::string renderHtmlPage(const Report& report, const PageOptions& options) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"" + std::string(languageCode(options.language)) +
                    "\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Network history of " +
                    escapeMarkup(report.user) + "</title>\n";
  // A served page can fetch its stylesheet from the server. A page saved as a file has none to
  // ask, so it carries the rules inside.
  if (options.served) {
    out += "<link rel=\"stylesheet\" href=\"/style.css\">\n";
  } else {
    out += "<style>\n" + pageStylesheet() + "</style>\n";
  }
  out += "</head>\n<body>\n" + header(report);
  // The chooser's links and form also need a server to answer them, so a saved page goes without.
  if (options.served) out += rangeChooser(report, options);
  out += applicationsSection(report);
  out += zonesSection(zoneTotals(report), options.language);
  // Passes the same index that applicationsSection put into its links.
  for (size_t i = 0; i < report.apps.size(); ++i) out += applicationSection(report.apps[i], i, report, options.language);
  return out + "</body>\n</html>\n";
}

// Stacks headings and charts from top to bottom in one drawing. There is no layout engine to do
// this, so the position of each piece is worked out here.
std::string renderChartsSvg(const Report& report, Language language) {
  std::string body;
  // The lower edge of what has been placed so far. Both lambdas below advance it, so the order of
  // their calls is the order on the drawing.
  int y = 0;
  const auto heading = [&](const std::string& text, int size) {
    // SVG places text by its baseline, so room for the letters is added first. The title of size
    // 14 sits at 24 and leaves y at 32; the next heading, of size 13, sits at 55 and leaves y at
    // 63, where the first chart begins.
    y += size + 10;
    body += "<text x=\"0\" y=\"" + std::to_string(y) + "\" font-size=\"" + std::to_string(size) +
            "\" font-weight=\"bold\">" + escapeMarkup(text) + "</text>\n";
    y += 8;
  };
  const auto place = [&](const Chart& chart) {
    // The chart is shifted as a group and keeps its own coordinates. Its `height` must cover what
    // it draws, or the next heading would overlap it.
    body += "<g transform=\"translate(0," + std::to_string(y) + ")\">\n" + chart.svg + "</g>\n";
    y += chart.height;
  };
  heading("Network history of " + report.user + ", " + formatLocal(report.start) + " to " + formatLocal(report.end) +
              " (" + localZoneName(report.end) + ")",
          14);
  heading("Applications by bytes", 13);
  place(applicationBarsSvg(report));
  heading("Bytes by zone", 13);
  place(zoneBarsSvg(zoneTotals(report), language));
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    // Skipped without a heading. The loop still counts the application, so later ones keep their
    // true index for trendView.
    if (app.trend.empty()) continue;
    const TrendView view = trendView(app.trend, i, report.start);
    heading(app.name + ": traffic per bucket" + (view.fromAggregates ? " (from the hourly aggregates)" : ""), 13);
    place(trendSvg(view, app.name));
  }
  // Leaves a margin at the bottom; y is now the full height. The root element needs that number,
  // which is why it is written after the body has been built.
  y += 10;
  // The white rectangle must come before the body, because SVG paints in document order and it
  // would otherwise cover the charts.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(kChartWidth) + "\" height=\"" + std::to_string(y) + "\" viewBox=\"0 0 " +
         std::to_string(kChartWidth) + " " + std::to_string(y) +
         "\" font-family=\"'Noto Sans CJK SC','Noto Sans',sans-serif\" fill=\"#222222\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" +
         body + "</svg>\n";
}

}  // namespace netflowhost
