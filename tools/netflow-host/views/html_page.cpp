/*
 * Turns a finished report into text: an HTML page, either served or standing on its own, or one
 * SVG document holding the charts. For the page, each section helper returns its markup as a
 * string and renderHtmlPage joins them in reading order; for the SVG, renderChartsSvg stacks
 * charts by moving a running height down the drawing. Both draw on the same view-model and chart
 * functions. The page's sections link to each other through ids built from an application's index
 * in report.apps, so those loops must keep to that list's order.
 */
#include "html_page.h"

#include <algorithm>

#include "local_time.h"
#include "markup.h"
#include "output/text_format.h"
#include "report/peer_names.h"
#include "svg_chart.h"
#include "view_model.h"

namespace netflowhost {

namespace {

// The page's words are English whatever language its zone names are in.
const char* languageCode(Language language) { return language == Language::Chinese ? "zh" : "en"; }

// ` lang="zh"` for a text in Chinese script, so that it is read and drawn
// as Chinese on the English page.
std::string langOf(const std::string& text) {
  // Bytes can be tested one by one because UTF-8 continuation bytes stay within 0x80 to 0xBF and
  // never look like a lead. U+4E2D is E4 B8 AD, so its first byte matches; an accented Latin
  // letter starts with C3 to C5 and does not. Writing the bound as i + 2 keeps an empty text from
  // wrapping below zero.
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xE3 && lead <= 0xE9) return " lang=\"zh\"";  // U+3000 to U+9FFF
  }
  return "";
}

// Joins the zones with " / ", each shown in the chosen language with its recorded name on hover.
// `none` goes in unescaped, so it must be a literal that is valid markup.
std::string zoneMarkup(const std::vector<std::string>& zones, Language language, const char* none = "-") {
  if (zones.empty()) return std::string("<span class=\"zone none\">") + none + "</span>";
  std::string out;
  for (const std::string& z : zones) {
    if (!out.empty()) out += " / ";
    const std::string shown = zoneName(z, language);
    // The lang attribute follows the text really shown, not the language asked for.
    out += "<span class=\"zone\" title=\"" + escapeMarkup(z) + "\"" + langOf(shown) + ">" + escapeMarkup(shown) +
           "</span>";
  }
  return out;
}

// A cell of a table that turns into labelled lines on a narrow screen.
std::string cell(const Figure& figure, const char* unitWord, const char* label, const std::string& mark = "") {
  // The stylesheet hides the table head on a narrow screen and prints data-label before the value
  // instead, so `label` should say the same as the column's heading. `mark` is markup and goes in
  // as it is.
  return std::string("<td class=\"num\" data-label=\"") + label + "\"><span class=\"v\">" +
         figureSpan(figure, unitWord) + mark + "</span></td>";
}

// `markup` is not escaped here, since it may hold spans of its own; a caller with plain text
// escapes it first.
std::string textCell(const std::string& markup, const char* label, const char* cls = nullptr) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + " data-label=\"" + label +
         "\"><span class=\"v\">" + markup + "</span></td>";
}

// The element carries the time three ways: local time to read, the exact milliseconds in data-v
// and on hover, and in data-f the place in the report it came from, such as /start.
std::string timeMarkup(uint64_t ms, const char* source) {
  return "<time class=\"fig\" data-f=\"" + std::string(source) + "\" data-v=\"" + std::to_string(ms) + "\" title=\"" +
         std::to_string(ms) + " ms since 1970 UTC\">" + escapeMarkup(formatLocal(ms)) + "</time>";
}

// The two marks link to the ids that footnotes() writes; change an id in both places or the link
// leads nowhere.
const char kUnmergedMark[] =
    "<span class=\"mark\" title=\"includes detail not merged yet\"><a href=\"#note-unmerged\">+</a></span>";
const char kFromZeroMark[] =
    "<span class=\"mark\" title=\"measured from zero\"><a href=\"#note-from-zero\">*</a></span>";

// One zone name, asked for at the range's end, stands for both times. Where the clocks change
// within the range, it is the name in force at the end.
std::string header(const Report& report) {
  std::string out = "<header>\n<h1>Network history</h1>\n<p class=\"range\">User <b>" + escapeMarkup(report.user) +
                    "</b>, " + timeMarkup(report.start, "/start") + " to " + timeMarkup(report.end, "/end") +
                    " <span class=\"zone-note\">(local time, " + escapeMarkup(localZoneName(report.end)) + "), " +
                    escapeMarkup(formatDuration(report.end - report.start)) + "</span></p>\n";
  // A trend note is shown once here; trendsSection then leaves out the caption under each chart.
  if (!report.trendNote.empty()) out += "<p class=\"note\">" + escapeMarkup(report.trendNote) + "</p>\n";
  out += "<nav class=\"contents\" aria-label=\"Contents\"><a href=\"#apps\">Applications</a> "
         "<a href=\"#peers\">Remote peers</a> <a href=\"#zones\">Zones</a> <a href=\"#trends\">Traffic over time</a>"
         "</nav>\n";
  return out + "</header>\n";
}

// `key` is both the value sent in the link and what options.range is compared with to mark the
// current choice. Ampersands are written as entities because the address stands in an attribute.
std::string rangeLink(const char* key, const char* text, const PageOptions& options) {
  return std::string("<a href=\"/?range=") + key + "&amp;lang=" + languageCode(options.language) + "\"" +
         (options.range == key ? " class=\"active\" aria-current=\"page\"" : "") + ">" + text + "</a>";
}

std::string rangeChooser(const Report& report, const PageOptions& options) {
  // An empty range counts as custom: there is no named range to repeat, so the links and fields
  // below must carry the times themselves.
  const bool custom = options.range == "custom" || options.range.empty();
  std::string out = "<nav class=\"ranges\" aria-label=\"Range\">\n";
  out += rangeLink("hour", "Last hour", options) + "\n" + rangeLink("day", "Last day", options) + "\n" +
         rangeLink("week", "Last week", options) + "\n";
  // Only an explicit "custom" highlights the form; an empty range fills its fields without marking
  // it.
  out += "<form method=\"get\" action=\"/\"" + std::string(options.range == "custom" ? " class=\"active\"" : "") +
         "><input type=\"hidden\" name=\"lang\" value=\"" + languageCode(options.language) + "\">";
  // The start is filled in for a named range too, so a reader can begin from "Last day" and move
  // only that end.
  out += "<label>From <input type=\"datetime-local\" name=\"from\" value=\"" + localInputValue(report.start) +
         "\" required></label> ";
  // An end left empty means now: a filled-in minute would lose what came
  // after it.
  const bool endFilled = custom && !options.endIsNow;
  out += "<label>to <input type=\"datetime-local\" name=\"to\" value=\"" +
         (endFilled ? localInputValue(report.end) : std::string()) +
         "\" aria-describedby=\"to-now\"></label> <span id=\"to-now\" class=\"hint\">(empty: now)</span> "
         "<button type=\"submit\">Show</button></form>\n";
  const char* other = options.language == Language::Chinese ? "en" : "zh";
  // The same range in the other language.
  const std::string same =
      custom ? "from=" + std::to_string(report.start) +
                   (options.endIsNow ? std::string() : "&amp;to=" + std::to_string(report.end))
             : "range=" + options.range;
  out += "<a class=\"lang\" href=\"/?" + same + "&amp;lang=" + other + "\" hreflang=\"" + other + "\"" +
         (options.language == Language::Chinese ? ">Zones in English" : " lang=\"zh\">地区名称用中文") + "</a>\n";
  return out + "</nav>\n";
}

// Writes a note only when some figure carries its mark. The ids must be unique on the page, so
// this belongs in one section only.
std::string footnotes(const Report& report) {
  std::string out;
  if (hasUnmerged(report)) {
    out += "<p class=\"note\" id=\"note-unmerged\">+ " + escapeMarkup(kUnmergedNote) + "</p>\n";
  }
  if (hasSizesFromZero(report)) {
    out += "<p class=\"note\" id=\"note-from-zero\">* " + escapeMarkup(kSizesFromZeroNote) + "</p>\n";
  }
  return out;
}

std::string applicationsSection(const Report& report) {
  std::string out = "<section id=\"apps\">\n<h2>Applications by bytes</h2>\n";
  // Without applications there are no rows to put under a table head, so the chart function alone
  // answers for the empty report.
  if (report.apps.empty()) {
    return out + "<figure>" + applicationBarsSvg(report).svg + "</figure>\n</section>\n";
  }
  out += "<table class=\"summary cards\">\n<thead><tr><th>Application</th><th>Sent</th><th>Received</th>"
         "<th>Connections</th><th>Duration</th><th>Passed</th><th>Blocked</th><th>Install</th><th>Data</th>"
         "<th>Files</th></tr></thead>\n<tbody>\n";
  // The index ties three sections together: row 2 links to #peers-2, the heading peersSection
  // writes, and that links on to #app-2 in trendsSection.
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    const auto& s = app.summary;
    // Prefix of each figure's place in the report. The last part added below has to be the field's
    // name there, or the figure points at something else.
    const std::string at = appPointer(i) + "/summary/";
    // One flag covers both sizes, so Install and Data get the star together.
    const std::string sizeMark = app.sizesFromZero ? kFromZeroMark : "";
    // The plus stands by the name, not by a figure, since unmerged detail concerns the whole row.
    // The name is set in bdi so that right-to-left text does not reorder what follows it.
    out += "<tr><th scope=\"row\"><a href=\"#peers-" + std::to_string(i) + "\" title=\"" + escapeMarkup(app.id) +
           "\"><bdi>" + escapeMarkup(app.name) + "</bdi></a>" + (app.unmerged.rows ? kUnmergedMark : "") +
           " <small class=\"id\">" + escapeMarkup(app.id) + "</small></th>";
    out += cell(bytesFigure(s.send_flow, at + "send_flow"), "bytes", "Sent");
    out += cell(bytesFigure(s.recv_flow, at + "recv_flow"), "bytes", "Received");
    out += cell(countFigure(s.count, at + "count"), "connections", "Connections");
    out += cell(durationFigure(s.duration, at + "duration"), "ms", "Duration");
    out += cell(countFigure(s.pass, at + "pass"), "passed", "Passed");
    out += cell(countFigure(s.block, at + "block"), "blocked", "Blocked");
    out += cell(sizeFigure(s.app_inc, app.sizesFromZero, at + "app_inc"), "bytes", "Install", sizeMark);
    out += cell(sizeFigure(s.data_inc, app.sizesFromZero, at + "data_inc"), "bytes", "Data", sizeMark);
    out += cell(countFigure(s.file_count, at + "file_count"), "files", "Files");
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n" + footnotes(report);
  out += "<figure>" + applicationBarsSvg(report).svg + "</figure>\n";
  return out + "</section>\n";
}

// The host names seen for a peer, beside its address: the most recent,
// "+N" for the others, all of them on hover.
std::string peerNamesMarkup(const DomainLine& line) {
  if (line.names.empty()) return "";
  std::string all;
  // The separator goes before every name but the first, so the hover text has no stray space at
  // either end.
  for (const std::string& name : line.names) all += (all.empty() ? "" : " ") + name;
  return " <span class=\"names\" title=\"" + escapeMarkup(all) + "\">" + escapeMarkup(namesShown(line.names)) +
         "</span>";
}

std::string peersSection(const Report& report, Language language) {
  std::string out = "<section id=\"peers\">\n<h2>Remote peers</h2>\n";
  if (report.apps.empty()) return out + "<p>No remote names in the range.</p>\n</section>\n";
  for (size_t a = 0; a < report.apps.size(); ++a) {
    const AppLine& app = report.apps[a];
    // The heading is written before the check for peers, so the link from the applications table
    // has a target even for an application without any.
    out += "<h3 id=\"peers-" + std::to_string(a) + "\"><bdi>" + escapeMarkup(app.name) + "</bdi> <a href=\"#app-" +
           std::to_string(a) + "\" class=\"jump\">traffic over time</a></h3>\n";
    if (app.domains.empty()) {
      out += "<p>No remote names in the range.</p>\n";
      continue;
    }
    out += "<table class=\"peers cards\">\n<thead><tr><th>Remote name</th><th>Zones</th><th>Ports</th><th>Sent</th>"
           "<th>Received</th><th>Connections</th><th>Duration</th></tr></thead>\n<tbody>\n";
    for (size_t d = 0; d < app.domains.size(); ++d) {
      const DomainLine& line = app.domains[d];
      // `a` and `d` are positions in the report. Sorting or filtering here would need to keep the
      // original indexes, or the figures would point at other peers.
      const std::string at = domainPointer(a, d) + "/summary/";
      // A peer recorded without a name still gets a row, so that its bytes are not missing from
      // the table.
      out += "<tr><th scope=\"row\" class=\"address\">" + escapeMarkup(line.domain.empty() ? "(no name)" : line.domain) +
             peerNamesMarkup(line) + "</th>";
      out += textCell(zoneMarkup(line.zones, language), "Zones");
      out += textCell(escapeMarkup(line.summary.ports.empty() ? "-" : line.summary.ports), "Ports", "ports");
      out += cell(bytesFigure(line.summary.send_flow, at + "send_flow"), "bytes", "Sent");
      out += cell(bytesFigure(line.summary.recv_flow, at + "recv_flow"), "bytes", "Received");
      out += cell(countFigure(line.summary.count, at + "count"), "connections", "Connections");
      out += cell(durationFigure(line.summary.duration, at + "duration"), "ms", "Duration");
      out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  return out + "</section>\n";
}

std::string zonesSection(const std::vector<ZoneTotal>& zones, Language language) {
  std::string out = "<section id=\"zones\">\n<h2>Bytes by zone</h2>\n";
  out += "<figure>" + zoneBarsSvg(zones, language).svg + "</figure>\n";
  if (zones.empty()) return out + "</section>\n";
  // The note is needed only when some row stands for more than one zone. A peer seen in A and B
  // adds to the row "A / B" and to neither zone's own row.
  const bool shared = std::any_of(zones.begin(), zones.end(), [](const ZoneTotal& z) { return z.zones.size() > 1; });
  if (shared) out += "<p class=\"note\">A remote name seen in several zones counts once, under all of them together.</p>\n";
  out += "<table class=\"zones cards\">\n<thead><tr><th>Zone</th><th>Sent</th><th>Received</th><th>Remote names</th>"
         "</tr></thead>\n<tbody>\n";
  for (const ZoneTotal& z : zones) {
    out += "<tr><th scope=\"row\">" + zoneMarkup(z.zones, language, "(no zone recorded)") + "</th>";
    out += cell(z.sentFigure, "bytes", "Sent") + cell(z.receivedFigure, "bytes", "Received");
    out += "<td class=\"num\" data-label=\"Remote names\"><span class=\"v\">" + std::to_string(z.peers) +
           "</span></td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

// The bytes of every bucket with traffic, for readers who cannot see the
// chart or hover over it.
std::string bucketTable(const TrendView& view) {
  // The rows are gathered before the table is begun, so that a range without traffic gets a
  // sentence and not an empty table.
  std::string out = "<details><summary>Bytes per " + bucketSizeName(view.size) + "</summary>\n";
  std::string rows;
  for (const Bucket& b : view.buckets) {
    // Quiet buckets are left out and summed up in the closing note: of 24 buckets with 3 busy
    // ones, 3 rows are written.
    if (b.bytes == 0) continue;
    rows += "<tr><td>" + escapeMarkup(formatLocal(b.lower)) + "</td><td>" + escapeMarkup(formatLocal(b.upper)) +
            "</td>" + cell(b.figure, "bytes", "Bytes") + "</tr>\n";
  }
  if (rows.empty()) return out + "<p>No traffic in this range.</p>\n</details>\n";
  // The plural is made by adding an "s" to the size's name, so every name has to allow that.
  return out + "<table class=\"buckets\">\n<thead><tr><th>From</th><th>To</th><th>Bytes</th></tr></thead>\n<tbody>\n" +
         rows + "</tbody>\n</table>\n<p class=\"note\">Other " + bucketSizeName(view.size) +
         "s of the range: no traffic.</p>\n</details>\n";
}

std::string trendsSection(const Report& report) {
  std::string out = "<section id=\"trends\">\n<h2>Traffic over time</h2>\n";
  if (report.apps.empty()) return out + "<p>No traffic in this range.</p>\n</section>\n";
  // Taken once over the whole report, before the loop, so that bar heights can be compared from
  // one application to the next.
  const TrendScale shared = sharedTrendScale(report);
  // When the scale is zero there is no busiest bucket to refer to, so plain text takes the
  // figure's place.
  out += "<p class=\"note\">Bytes per " + bucketSizeName(report.bucketSize) +
         ", local time. Every chart has the same scale: a full bar is " +
         (shared.bytes ? figureSpan(shared.figure, "bytes") : std::string("0 B")) + ".</p>\n";
  // Without a script: the box shows the other set of charts (stylesheet).
  out += "<input type=\"checkbox\" id=\"own-scale\" class=\"scale-toggle\"><label for=\"own-scale\">Scale each chart "
         "to its own busiest " +
         bucketSizeName(report.bucketSize) + "</label>\n<div class=\"trends\">\n";
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    const TrendView view = trendView(report, i);
    out += "<section class=\"app\" id=\"app-" + std::to_string(i) + "\">\n<h3><bdi>" + escapeMarkup(app.name) +
           "</bdi> <small>" + escapeMarkup(app.id) + "</small> <a href=\"#peers-" + std::to_string(i) +
           "\" class=\"jump\">remote peers</a></h3>\n<figure>";
    TrendScale own;
    // `largest` is an optional index into the buckets; it is tested before use because a view may
    // have none.
    if (view.largest) own = {view.buckets[*view.largest].bytes, view.buckets[*view.largest].figure};
    // With a shared scale of 900, an application whose busiest bucket is 900 would get two equal
    // charts, so one is drawn, without a class, and it shows whatever the box says. One that peaks
    // at 300 gets both, and the stylesheet shows one at a time.
    if (own.bytes == shared.bytes) {
      out += trendSvg(view, app.name, shared).svg;
    } else {
      out += trendSvg(view, app.name, shared, "scale-shared").svg + trendSvg(view, app.name, own, "scale-own").svg;
    }
    if (report.trendNote.empty()) out += "<figcaption>" + escapeMarkup(trendCaption(app)) + "</figcaption>";
    out += "</figure>\n" + bucketTable(view) + "</section>\n";
  }
  return out + "</div>\n</section>\n";
}

}  // namespace

// Built on the first call and kept for the program's life, so the reference stays valid. The scale
// switch works by sibling selectors: the checkbox must come before the .trends element under the
// same parent. In print, !important is needed because the rule for the ticked box contains an id
// and would otherwise win. A closing parenthesis directly followed by a double quote would end the
// raw string.
const std::string& pageStylesheet() {
  static const std::string css = R"(:root { color-scheme: light; }
body { font-family: 'Noto Sans CJK SC', 'Noto Sans', sans-serif; color: #222; background: #fff;
  max-width: 960px; margin: 1.5em auto; padding: 0 1em; line-height: 1.4; }
h1, h2, h3, p, th[scope=row], td { overflow-wrap: anywhere; }
h1 { font-size: 1.6em; margin: 0 0 .2em; }
h2 { font-size: 1.25em; margin: 1.6em 0 .4em; border-bottom: 1px solid #bbb; }
h2 small, h3 small, small.id { font-weight: normal; color: #555; font-size: .8em; }
h3 { font-size: 1em; margin: 1em 0 .3em; }
a.jump { font-weight: normal; font-size: .85em; margin-left: .5em; }
figure { margin: .5em 0; }
figcaption, .note, .zone-note, .hint { color: #555; font-size: .9em; }
svg.chart { display: block; width: 100%; overflow: visible; }
table { border-collapse: collapse; width: 100%; font-size: .9em; }
th, td { padding: .2em .45em; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
thead th { border-bottom: 2px solid #888; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.ports { word-break: break-all; }
.mark { font-weight: bold; margin-left: .15em; }
.mark a { text-decoration: none; color: inherit; }
.zone { border-bottom: 1px dotted #888; }
nav.contents { display: flex; flex-wrap: wrap; gap: .3em 1em; margin: .4em 0; }
nav.contents a, nav.ranges a { color: #0072B2; }
nav.ranges { display: flex; flex-wrap: wrap; gap: .4em .8em; align-items: center; margin: .8em 0;
  padding: .5em; background: #f2f2f2; }
nav.ranges a.active { font-weight: bold; color: #222; text-decoration: none; }
nav.ranges form { display: flex; flex-wrap: wrap; gap: .3em .6em; align-items: center; }
nav.ranges form.active { outline: 2px solid #0072B2; }
input, button { font: inherit; max-width: 100%; }
a:focus, input:focus, button:focus { outline: 2px solid #D55E00; }
details { margin: .2em 0 .8em; }
svg.chart.scale-own { display: none; }
#own-scale:checked ~ .trends svg.chart.scale-own { display: block; }
#own-scale:checked ~ .trends svg.chart.scale-shared { display: none; }
@media (max-width: 600px) {
  body { margin: .8em auto; padding: 0 .6em; }
  table.cards thead { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
  table.cards, table.cards tbody, table.cards tr, table.cards th, table.cards td { display: block; width: auto; }
  table.cards tr { border-bottom: 1px solid #bbb; padding: .3em 0; }
  table.cards th, table.cards td { border: 0; padding: .1em .2em; }
  table.cards td { display: flex; justify-content: space-between; gap: 1em; text-align: right; }
  table.cards td::before { content: attr(data-label); color: #555; text-align: left; flex: none; }
}
@media print {
  body { max-width: none; margin: 0; font-size: 10pt; }
  nav.ranges, nav.contents, .scale-toggle, .scale-toggle + label, a.jump { display: none; }
  svg.chart.scale-own { display: none !important; }
  svg.chart.scale-shared { display: block !important; }
  a { color: inherit; text-decoration: none; }
  section.app, figure, tr { break-inside: avoid; }
  h2 { break-after: avoid; }
  @page { margin: 15mm; }
}
)";
  return css;
}

// A served page links its stylesheet and offers the range chooser, whose addresses need the
// server. Otherwise the styles are embedded and the chooser is left out, so the page works as a
// single file.
std::string renderHtmlPage(const Report& report, const PageOptions& options) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Network history of " +
                    escapeMarkup(report.user) + "</title>\n";
  if (options.served) {
    out += "<link rel=\"stylesheet\" href=\"/style.css\">\n";
  } else {
    out += "<style>\n" + pageStylesheet() + "</style>\n";
  }
  out += "</head>\n<body>\n" + header(report);
  if (options.served) out += rangeChooser(report, options);
  out += applicationsSection(report);
  out += peersSection(report, options.language);
  out += zonesSection(zoneTotals(report), options.language);
  out += trendsSection(report);
  return out + "</body>\n</html>\n";
}

// `y` is the height used so far, and each helper below draws at it and moves it on. The body is
// built first because the root element needs the final height. There is no checkbox in this
// document, so every trend is drawn to the shared scale only.
std::string renderChartsSvg(const Report& report, Language language) {
  std::string body;
  int y = 0;
  // Text is placed by its baseline, so `y` moves down before drawing. At y 0, size 14 puts the
  // baseline at 24 and leaves y at 32.
  const auto heading = [&](const std::string& text, int size) {
    y += size + 10;
    body += "<text x=\"0\" y=\"" + std::to_string(y) + "\" font-size=\"" + std::to_string(size) +
            "\" font-weight=\"bold\">" + escapeMarkup(text) + "</text>\n";
    y += 8;
  };
  // A note in lines that fit the document's width.
  const auto note = [&](const std::string& text) {
    // The loop draws only what ends in a newline, so it relies on wrapText ending the last line
    // with one too. Two lines from y 32 have their baselines at 46 and 60, and y ends at 64.
    const std::string wrapped = wrapText(text, 110, "");
    for (size_t from = 0, at; (at = wrapped.find('\n', from)) != std::string::npos; from = at + 1) {
      y += 14;
      body += "<text x=\"0\" y=\"" + std::to_string(y) + "\" font-size=\"11\" fill=\"" + Palette::muted +
              "\" class=\"note\">" + escapeMarkup(wrapped.substr(from, at - from)) + "</text>\n";
    }
    y += 4;
  };
  const auto place = [&](const Chart& chart) {
    // A chart without height takes no room, so a report without footnotes leaves no gap.
    if (chart.height == 0) return;
    // A chart draws from its own zero, and the group shifts it into place: one 120 high at y 64
    // moves y to 184.
    body += "<g transform=\"translate(0," + std::to_string(y) + ")\">\n" + chart.svg + "</g>\n";
    y += chart.height;
  };
  heading("Network history of " + report.user + ", " + formatLocal(report.start) + " to " + formatLocal(report.end) +
              " (" + localZoneName(report.end) + ")",
          14);
  if (!report.trendNote.empty()) note(report.trendNote);
  heading("Applications", 13);
  place(applicationRowsSvg(report));
  // Placed right under the rows whose marks it explains.
  place(footnotesSvg(report));
  heading("Applications by bytes", 13);
  place(applicationBarsSvg(report));
  heading("Bytes by zone", 13);
  place(zoneBarsSvg(zoneTotals(report), language));
  const TrendScale shared = sharedTrendScale(report);
  for (size_t i = 0; i < report.apps.size(); ++i) {
    const AppLine& app = report.apps[i];
    heading(app.name + ": bytes per " + bucketSizeName(report.bucketSize), 13);
    // As on the page, the caption gives way to a trend note, which was already drawn at the top.
    if (report.trendNote.empty()) note(trendCaption(app));
    place(trendSvg(trendView(report, i), app.name, shared));
    y += 6;
    place(peerRowsSvg(app, i, language));
  }
  // Leaves a margin at the bottom; y is now the document's height. The viewBox repeats the width
  // and height, so one unit is one pixel at natural size, and the white rectangle comes before the
  // body because SVG paints in document order.
  y += 10;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(kChartWidth) + "\" height=\"" + std::to_string(y) + "\" viewBox=\"0 0 " +
         std::to_string(kChartWidth) + " " + std::to_string(y) +
         "\" font-family=\"'Noto Sans CJK SC','Noto Sans',sans-serif\" fill=\"#222222\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" +
         body + "</svg>\n";
}

}  // namespace netflowhost
