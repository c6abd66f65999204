/*
 * Turns the period options of a command line into a request, then prints its view or writes the
 * HTML page. periodRequestOf checks the options, and reportPeriods and pageViews both read through
 * readViews. That one opens a reading session, fills the archive and collects the views, so its
 * callers handle finished figures.
 */
#include "archive/period_report.h"

#include <fstream>
#include <iostream>

#include "archive/archive_session.h"
#include "archive/period_page.h"
#include "command_line/time_range.h"
#include "failure.h"
#include "query/reading_session.h"
#include "scenario/json_fields.h"

namespace netflowhost {

namespace {

// The views of `requests`, from the archive filled first; a damaged store
// met while reading is rebuilt and filled again, once.
std::vector<PeriodView> readViews(const UserHistory& history, const std::vector<PeriodRequest>& requests,
                                  uint64_t now, const std::string& command) {
  auto facade = openReadingSession(history.user, history.file, command);
  return readOrFail(command, history.file, [&] {
    // The session stays open across attempts, but the archive is opened and filled again and the
    // views start empty, so figures from before a rebuild are not mixed with later ones. A second
    // StoreRebuilt is passed on.
    for (int attempt = 0;; ++attempt) {
      ArchiveSession session = openFilledArchive(history.file, history.user, *facade.get(), now);
      try {
        std::vector<PeriodView> views;
        for (const PeriodRequest& request : requests) {
          PeriodView view = collectPeriods(*session.archive, *facade.get(), history.user, request, now);
          view.archiveNote = session.note;
          views.push_back(std::move(view));
        }
        return views;
      } catch (const StoreRebuilt&) {
        if (attempt > 0) throw;
      }
    }
  });
}

void writePage(const std::string& name, const std::string& text) {
  std::ofstream out(std::filesystem::u8path(name), std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing before the test brings out write errors that would otherwise wait in the buffer until
  // the file closes.
  out.flush();
  if (!out) throw RunError(name + ": cannot write the file");
}

}  // namespace

std::optional<PeriodRequest> periodRequestOf(const CommandLine& line, uint64_t now) {
  std::vector<PeriodKind> kinds;
  for (PeriodKind kind : {PeriodKind::Hour, PeriodKind::Day, PeriodKind::Month, PeriodKind::Year}) {
    if (line.flag("--" + periodKindName(kind))) kinds.push_back(kind);
  }
  const std::optional<uint64_t> top = line.number("--top");
  // --top already implies days, so it is refused together with any kind, --days included.
  if (kinds.size() > 1 || (top && !kinds.empty())) {
    throw UsageError(line.command + ": give one of --hours, --days, --months, --years and --top");
  }
  if (kinds.empty() && !top) return std::nullopt;
  if (top && (*top == 0 || *top > 10000)) throw UsageError(line.command + ": --top must be 1 to 10000");
  PeriodRequest request;
  request.kind = top ? PeriodKind::Day : kinds.front();
  if (top) request.top = static_cast<size_t>(*top);
  request.app = line.value("--app");
  // Either option alone fixes both ends of the range, parseTimeRange supplying the other. With
  // neither, both stay unset and collectPeriods picks a range to suit the kind.
  if (line.has("--from") || line.has("--to")) {
    const TimeRange range = parseTimeRange(line.command, line.value("--from"), line.value("--to"), now);
    if (line.has("--from")) request.from = range.start;
    request.to = range.end;
    if (!line.has("--from")) request.from = range.start;
  }
  return request;
}

std::vector<PeriodView> pageViews(const UserHistory& history, const PeriodRequest& request, uint64_t now) {
  std::vector<PeriodRequest> requests;
  for (PeriodKind kind : {PeriodKind::Hour, PeriodKind::Day, PeriodKind::Month, PeriodKind::Year}) {
    PeriodRequest r = request;
    r.top.reset();
    r.kind = kind;
    // A long range in hours would be thousands of bars: its last week.
    constexpr uint64_t kWeekMs = 7 * 86400000ull;
    // A missing end counts as now + 1. A range of 30 days keeps its last seven for the hours,
    // while days, months and years still cover the whole of it.
    if (kind == PeriodKind::Hour && r.from && r.to.value_or(now + 1) - *r.from > kWeekMs) {
      r.from = r.to.value_or(now + 1) - kWeekMs;
    }
    requests.push_back(r);
  }
  return readViews(history, requests, now, "serve");
}

int reportPeriods(const CommandLine& line, const UserHistory& history, const PeriodRequest& request, uint64_t now) {
  if (const auto html = line.value("--html")) {
    PeriodPageOptions options;
    std::vector<PeriodView> views = pageViews(history, request, now);
    // The page's own views drop the top count, so the heaviest days are read separately and added
    // as a fifth section.
    if (request.top) views.push_back(readViews(history, {request}, now, line.command).front());
    writePage(*html, renderPeriodPage(views, options));
    // With --json or --csv beside --html the run goes on and prints the requested view as well.
    if (!line.flag("--json") && !line.flag("--csv")) return kExitOk;
  }
  const PeriodView view = readViews(history, {request}, now, line.command).front();
  if (line.flag("--json")) {
    std::cout << dumpJson(periodJson(view)) << std::endl;
  } else if (line.flag("--csv")) {
    std::cout << periodCsv(view) << std::flush;
  } else {
    std::cout << periodText(view) << std::flush;
  }
  return kExitOk;
}

}  // namespace netflowhost
