/*
 * Builds the history of a user by calendar period and writes it as JSON, CSV or terminal text.
 * collectPeriods lays out a line for each period in the range, adds the archive's rows and then
 * the add-in's unmerged detail, and marks where the figures came from. The three writers take the
 * finished PeriodView and query nothing themselves. They share periodTotal and periodSource or the
 * same flags, so a gap, a running period and an estimate mean the same in each format.
 */
#include "archive/period_view.h"

#include <algorithm>
#include <map>

#include "output/csv.h"
#include "output/text_format.h"
#include "report/report.h"
#include "ym/refptr.h"

namespace netflowhost {

using ymnetflowaction::AppNetflowAction;

namespace {

uint64_t total(const Traffic& t) { return t.sent + t.received; }

void add(Traffic& into, const Traffic& t) {
  into.sent += t.sent;
  into.received += t.received;
  into.connections += t.connections;
}

// The ids of `array` (released here), as the centre names them.
std::vector<std::string> idsOf(ymnetflowaction::AppDataArray* array) {
  // Taking ownership at once releases the array on every way out; a null array gives an empty
  // list.
  auto owned = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(array);
  std::vector<std::string> ids;
  for (int32_t i = 0; owned && i < owned->size(); ++i) {
    const ymnetflowaction::AppData* app = owned->at(static_cast<uint32_t>(i));
    ymapps::LocalAppInfo* info = app ? app->appInfo() : nullptr;
    if (!info) continue;
    std::string id = info->id() ? info->id() : "";
    // The id is copied into a string first, since the info object may go away with this release.
    info->release();
    // An id listed twice would have its unmerged flows added twice later on, so repeats are
    // dropped and the first order is kept.
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  return ids;
}

bool anyAggregate(AppNetflowAction& facade, uint64_t start, uint64_t end) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(facade.getActionApps(start, end));
  return owned && owned->size() > 0;
}

// The hour of the add-in's oldest aggregate, by halving; 0 when none.
uint64_t oldestAggregateHour(AppNetflowAction& facade, uint64_t end) {
  // Without this check the search below would have no aggregate to close in on and would end near
  // `end`.
  if (!anyAggregate(facade, 0, end)) return 0;
  // Kept true throughout: nothing lies before `none`, something lies before `some`. With the
  // oldest stamp 5 and end 16, the middles 8, 4, 6 and 5 leave none = 5 and some = 6, so the stamp
  // is some - 1. A present-day time in milliseconds takes about 41 steps, each a query.
  uint64_t none = 0, some = end;
  while (some - none > 1) {
    const uint64_t middle = none + (some - none) / 2;
    if (anyAggregate(facade, 0, middle)) {
      some = middle;
    } else {
      none = middle;
    }
  }
  return periodStart(PeriodKind::Hour, some - 1);
}

// The kind the archive keeps a view's periods in: years are months added up.
PeriodKind storedKind(PeriodKind kind) { return kind == PeriodKind::Year ? PeriodKind::Month : kind; }

// The period holding `now` counts as the first, so a count of 3 in March gives the start of
// January. Stepping to start - 1 lands in the period before whatever its length, which a fixed
// number of milliseconds would not do across clock changes or months. The test for zero keeps the
// subtraction from wrapping.
uint64_t periodsBack(PeriodKind kind, uint64_t now, int count) {
  uint64_t start = periodStart(kind, now);
  for (int i = 1; i < count && start > 0; ++i) start = periodStart(kind, start - 1);
  return start;
}

}  // namespace

// Gives an empty string for a gap. Otherwise a line without the archive flag counts as database,
// so the flags must be settled before this is asked.
std::string periodSource(const PeriodLine& line) {
  if (line.gap) return "";
  if (line.fromArchive && line.fromDatabase) return "archive+database";
  return line.fromArchive ? "archive" : "database";
}

// The order of the steps matters. Sources are worked out from the archive's rows before unmerged
// detail can turn a gap into a filled line. Estimates follow that detail so that they include it.
// Sorting for the heaviest days comes last, because lineOf searches lines by time and hands out
// pointers into them.
PeriodView collectPeriods(Archive& archive, AppNetflowAction& facade, const std::string& user,
                          const PeriodRequest& request, uint64_t now) {
  PeriodView view;
  view.user = user;
  view.app = request.app;
  view.kind = request.top ? PeriodKind::Day : request.kind;
  view.top = request.top;
  view.now = now;
  const PeriodKind kind = view.kind;
  const PeriodKind kept = storedKind(kind);
  // The end is exclusive, so now + 1 takes in an aggregate stamped at this very millisecond.
  view.databaseFrom = oldestAggregateHour(facade, now + 1);

  // The range, on the periods' edges.
  uint64_t from = 0, to = nextPeriodStart(kind, now);
  if (request.from) {
    from = periodStart(kind, *request.from);
  } else if (request.top || kind == PeriodKind::Year) {
    // Years and heaviest days reach back to the oldest record of either source, whichever is
    // earlier. With neither, the range starts at the current period.
    const Archive::Span span = archive.span(kept);
    from = span.first ? periodStart(kind, *span.first) : periodStart(kind, now);
    if (view.databaseFrom > 0) from = std::min(from, periodStart(kind, view.databaseFrom));
  } else {
    // The running period is part of these counts: 48 hours, 31 days or 12 months.
    from = periodsBack(kind, now, kind == PeriodKind::Hour ? 48 : kind == PeriodKind::Day ? 31 : 12);
  }
  // The requested end is exclusive, so its last millisecond decides the final period. An end at
  // midnight on 1 March closes with February's last day and does not pull in March. Zero is
  // handled apart because 0 - 1 would wrap.
  if (request.to) to = *request.to > 0 ? nextPeriodStart(kind, *request.to - 1) : 0;
  // A range that ends before it starts becomes an empty one, and the view then has no lines.
  if (to < from) to = from;
  view.start = from;
  view.end = to;

  // The periods, with the archive's rows.
  const std::string app = request.app.value_or("");
  std::vector<PeriodLine> lines;
  for (uint64_t start = from; start < to;) {
    const uint64_t end = nextPeriodStart(kind, start);
    PeriodLine line;
    line.start = start;
    line.end = end;
    line.running = start <= now && now < end;
    lines.push_back(line);
    // An end not after its start would keep the loop in place for ever, so the layout stops there.
    if (end <= start) break;
    start = end;
  }
  // Lines are in time order, so the one before the first start later than `t` is the candidate.
  // The test against its end turns away times past the range; the result is null there and before
  // the first line.
  auto lineOf = [&](uint64_t t) -> PeriodLine* {
    auto after = std::upper_bound(lines.begin(), lines.end(), t,
                                  [](uint64_t v, const PeriodLine& l) { return v < l.start; });
    if (after == lines.begin()) return nullptr;
    PeriodLine& line = *(after - 1);
    return t < line.end ? &line : nullptr;
  };
  for (const PeriodRow& row : archive.periods(kept, app, from, to)) {
    PeriodLine* line = lineOf(row.start);
    if (!line) continue;
    line->gap = false;
    // Adding instead of assigning lets several rows share a line: a year's line gathers its month
    // rows this way.
    add(line->traffic, row.traffic);
    line->hours += row.hours;
  }
  // Where each line comes from: hours before the add-in's oldest are the
  // archive's alone. Only a period across that hour needs its hours looked at.
  for (PeriodLine& line : lines) {
    if (line.gap) continue;
    // Zero means the add-in holds no aggregates, which leaves the archive as the source of every
    // row found.
    if (view.databaseFrom == 0 || line.end <= view.databaseFrom) {
      line.fromArchive = true;
    } else if (line.start >= view.databaseFrom) {
      line.fromDatabase = true;
    } else {
      // For a day in which the add-in's oldest hour is 14:00, hour rows before 14:00 speak for the
      // archive and those from 14:00 on for the database. If both are found the line has both
      // sources.
      line.fromArchive = !archive.periods(PeriodKind::Hour, app, line.start, view.databaseFrom).empty();
      line.fromDatabase = !archive.periods(PeriodKind::Hour, app, view.databaseFrom, line.end).empty();
      // Hours no longer kept lie long before the add-in's oldest.
      if (!line.fromArchive && !line.fromDatabase) line.fromArchive = true;
    }
  }
  // Detail not merged yet, by its stamps.
  const std::vector<std::string> apps =
      request.app ? std::vector<std::string>{*request.app} : idsOf(facade.getNetflowApps(from, to));
  // Flows are added on top of the archive's figures, and their bytes are also counted in
  // unmergedBytes so that the views can point them out. A period known only from such flows stops
  // being a gap and has the database as its source.
  for (const std::string& id : apps) {
    for (const UnmergedFlow& flow : unmergedFlows(facade, id, from, to)) {
      PeriodLine* line = lineOf(flow.timestamp);
      if (!line) continue;
      line->gap = false;
      line->fromDatabase = true;
      line->traffic.sent += flow.sendFlow;
      line->traffic.received += flow.recvFlow;
      line->unmergedBytes += flow.sendFlow + flow.recvFlow;
    }
  }
  for (PeriodLine& line : lines) {
    if (!line.running || line.gap || now < line.start) continue;
    // At the pace so far, over the whole period.
    const long double elapsed = static_cast<long double>(now + 1 - line.start);
    const long double length = static_cast<long double>(line.end - line.start);
    auto scale = [&](uint64_t v) { return static_cast<uint64_t>(static_cast<long double>(v) * length / elapsed); };
    line.estimate = Traffic{scale(line.traffic.sent), scale(line.traffic.received), scale(line.traffic.connections)};
  }
  if (request.top) {
    // Gaps are left out, so the result can be shorter than the number asked for. view.start and
    // view.end still describe the whole range searched.
    std::vector<PeriodLine> recorded;
    for (const PeriodLine& line : lines) {
      if (!line.gap) recorded.push_back(line);
    }
    // A stable sort leaves days with equal totals in time order.
    std::stable_sort(recorded.begin(), recorded.end(), [](const PeriodLine& a, const PeriodLine& b) {
      return total(a.traffic) > total(b.traffic);
    });
    if (recorded.size() > *request.top) recorded.resize(*request.top);
    lines = std::move(recorded);
  }
  view.lines = std::move(lines);
  return view;
}

// Sums the lines the view holds, so for the heaviest days it is the total of the days listed, not
// of the range. Estimates are not part of it.
Traffic periodTotal(const PeriodView& view) {
  Traffic sum;
  for (const PeriodLine& line : view.lines) add(sum, line.traffic);
  return sum;
}

nlohmann::json periodJson(const PeriodView& view) {
  using nlohmann::json;
  json lines = json::array();
  for (const PeriodLine& line : view.lines) {
    json item{{"start", line.start},
              {"end", line.end},
              {"label", periodLabel(view.kind, line.start, false)},
              {"gap", line.gap}};
    // A gap carries no figures at all, so a reader can tell missing data from a period with zero
    // traffic.
    if (!line.gap) {
      item["sent"] = line.traffic.sent;
      item["received"] = line.traffic.received;
      item["total"] = total(line.traffic);
      item["connections"] = line.traffic.connections;
      item["unmerged"] = line.unmergedBytes;
      item["hours"] = line.hours;
      item["source"] = periodSource(line);
    }
    item["running"] = line.running;
    if (line.estimate) {
      item["estimate"] = json{{"sent", line.estimate->sent},
                              {"received", line.estimate->received},
                              {"total", total(*line.estimate)},
                              {"connections", line.estimate->connections}};
    }
    lines.push_back(std::move(item));
  }
  const Traffic sum = periodTotal(view);
  json out{{"user", view.user},
           {"app", view.app ? json(*view.app) : json(nullptr)},
           {"periods", view.top ? "top days" : periodKindName(view.kind)},
           {"start", view.start},
           {"end", view.end},
           {"databaseFrom", view.databaseFrom},
           {"total", json{{"sent", sum.sent}, {"received", sum.received}, {"total", total(sum)},
                          {"connections", sum.connections}}},
           {"lines", lines}};
  // The keys "top" and "archive" appear only when there is something to say, unlike "app", which
  // is null for all applications.
  if (view.top) out["top"] = *view.top;
  if (!view.archiveNote.empty()) out["archive"] = view.archiveNote;
  return out;
}

std::string periodCsv(const PeriodView& view) {
  std::string out = csvRow({"period", "start", "end", "label", "gap", "sent", "received", "total", "connections",
                            "unmerged", "hours", "source", "running", "estimate_sent", "estimate_received",
                            "estimate_total"});
  const std::string kindName = view.top ? "day" : periodKindName(view.kind);
  for (const PeriodLine& line : view.lines) {
    // Figures of a gap and estimates of a line without one become empty cells, so each row keeps
    // the header's 16 columns and no false zero is written.
    auto figure = [&](uint64_t v) { return line.gap ? CsvCell::figure("") : CsvCell::number(v); };
    auto estimate = [&](uint64_t v) { return line.estimate ? CsvCell::number(v) : CsvCell::figure(""); };
    const Traffic e = line.estimate.value_or(Traffic{});
    // The first column names one period, so the plural loses its last letter: "hours" becomes
    // "hour". For the heaviest days the name is already "day" and nothing is cut.
    out += csvRow({CsvCell::figure(kindName.substr(0, kindName.size() - (view.top ? 0 : 1))),
                   CsvCell::number(line.start), CsvCell::number(line.end),
                   CsvCell::figure(periodLabel(view.kind, line.start, false)),
                   CsvCell::figure(line.gap ? "true" : "false"), figure(line.traffic.sent),
                   figure(line.traffic.received), figure(total(line.traffic)), figure(line.traffic.connections),
                   figure(line.unmergedBytes), figure(line.hours), CsvCell::figure(periodSource(line)),
                   CsvCell::figure(line.running ? "true" : "false"), estimate(e.sent), estimate(e.received),
                   estimate(total(e))});
  }
  return out;
}

std::string periodText(const PeriodView& view) {
  constexpr size_t kBar = 16;
  // These are the lengths of the labels: 16 for "2026-01-02 13:00", 10 for a date and 7 for
  // "2026-01". Years share the 7.
  const size_t labelWidth = view.kind == PeriodKind::Hour ? 16 : view.kind == PeriodKind::Day ? 10 : 7;
  const std::string heading = view.top ? "DAY" : view.kind == PeriodKind::Hour ? "HOUR"
                                                : view.kind == PeriodKind::Day  ? "DAY"
                                                : view.kind == PeriodKind::Month ? "MONTH"
                                                                                 : "YEAR";
  std::string out = "Network history of user " + terminalText(view.user) + ", " +
                    (view.top ? "the " + std::to_string(*view.top) + " heaviest days"
                              : "by " + periodKindName(view.kind).substr(0, periodKindName(view.kind).size() - 1)) +
                    ", " + (view.app ? "application " + terminalText(*view.app) : std::string("all applications")) +
                    "\n";
  // view.end is exclusive, so the day shown is that of the millisecond before it: a range up to
  // midnight on 1 March reads as ending in February. An empty range has no such millisecond and
  // shows its end as it is.
  out += periodLabel(PeriodKind::Day, view.start, false) + " to " +
         periodLabel(PeriodKind::Day, view.end > view.start ? view.end - 1 : view.end, false) +
         " (local time; periods are local calendar periods)\n";
  if (!view.archiveNote.empty()) out += wrapText("archive: " + terminalText(view.archiveNote), 78, "");
  out += "\n" + padRight(heading, labelWidth) + padLeft("SENT", 11) + padLeft("RECEIVED", 11) + padLeft("TOTAL", 11) +
         "  " + padRight("FROM", 9) + "\n";
  uint64_t largest = 0;
  // Bars are measured against the heaviest line, so this has to be known before the first row is
  // written.
  for (const PeriodLine& line : view.lines) largest = std::max(largest, total(line.traffic));
  bool anyUnmerged = false, anyRunning = false;
  for (size_t i = 0; i < view.lines.size(); ++i) {
    const PeriodLine& line = view.lines[i];
    const std::string label = padRight(periodLabel(view.kind, line.start, false), labelWidth);
    if (line.gap) {
      // A run of gaps is one line.
      size_t last = i;
      while (!view.top && last + 1 < view.lines.size() && view.lines[last + 1].gap) ++last;
      out += label + "   no data" +
             (last > i ? " until " + periodLabel(view.kind, view.lines[last].end, false) + " (" +
                             std::to_string(last - i + 1) + " " + periodKindName(view.kind) + ")"
                       : std::string()) +
             "\n";
      // Jumps to the end of the run; with gaps at 3 to 5 one line reports 3 periods and the loop
      // goes on at 6. In a view of heaviest days runs are not joined, since neighbouring lines
      // need not be neighbouring days.
      i = last;
      continue;
    }
    // Bar length in eighths of a character, 128 for the heaviest line. A third of that traffic
    // gives 42, drawn as five full blocks and a partial one of two eighths. With no traffic at all
    // the division is skipped.
    const uint64_t eighths = largest == 0 ? 0
                                          : static_cast<uint64_t>(static_cast<long double>(total(line.traffic)) *
                                                                  kBar * 8 / largest);
    static const char* const kPartial[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    std::string bar;
    for (uint64_t k = 0; k < eighths / 8; ++k) bar += "█";
    bar += kPartial[eighths % 8];
    const std::string source = line.fromArchive && line.fromDatabase ? "both" : line.fromArchive ? "archive" : "database";
    std::string marks;
    if (line.unmergedBytes > 0) {
      marks += "+";
      // Remembered so that the legend at the end explains just the marks that were printed.
      anyUnmerged = true;
    }
    if (line.running) {
      marks += "~";
      anyRunning = true;
    }
    out += label + padLeft(formatBytes(line.traffic.sent), 11) + padLeft(formatBytes(line.traffic.received), 11) +
           padLeft(formatBytes(total(line.traffic)), 11) + "  " + padRight(source + marks, 9) + " " + bar + "\n";
    // The estimate gets a row of its own, which keeps the columns and the total below to recorded
    // traffic.
    if (line.estimate) {
      out += padRight("", labelWidth) + "  ~ running; at this pace the " +
             periodKindName(view.kind).substr(0, periodKindName(view.kind).size() - 1) + " ends near " +
             formatBytes(total(*line.estimate)) + " (an estimate)\n";
    }
  }
  const Traffic sum = periodTotal(view);
  out += padRight("total", labelWidth) + padLeft(formatBytes(sum.sent), 11) + padLeft(formatBytes(sum.received), 11) +
         padLeft(formatBytes(total(sum)), 11) + "\n";
  out += "\n";
  out += wrapText("FROM: archive = kept by this program after the add-in deleted it; database = the add-in's "
                  "aggregates, read now; both = a period across the add-in's oldest row.",
                  78, "");
  if (anyUnmerged) out += wrapText("+ includes detail the add-in has not merged into aggregates yet.", 78, "");
  if (anyRunning) out += wrapText("~ the running period: what it holds so far.", 78, "");
  return out;
}

}  // namespace netflowhost
