// `netflow-host archive`: fills a user's archive from the add-in's
// aggregates, sets how long it keeps hours, days and months, and says what
// it holds.
#include <iostream>

#include "archive/archive_session.h"
#include "commands.h"
#include "failure.h"
#include "output/text_format.h"
#include "query/reading_session.h"
#include "scenario/recorded_apps.h"
#include "ym/clock.h"

namespace netflowhost {

int archiveCommand(const CommandLine& line) {
  const UserHistory history = enterUserHistory(line);
  knowRecordedApps(history.where.home);
  const uint64_t now = static_cast<uint64_t>(ym::nowMs());
  auto facade = openReadingSession(history.user, history.file, "archive");
  ArchiveSession session =
      readOrFail("archive", history.file, [&] { return openFilledArchive(history.file, history.user, *facade.get(), now); });
  Archive& archive = *session.archive;
  if (!archive.store()) throw RunError("archive: " + session.note);
  ArchiveSettings settings = archive.settings();
  const bool changing = line.has("--keep-hours") || line.has("--keep-days") || line.has("--keep-months");
  if (auto v = line.number("--keep-hours")) settings.keepHoursDays = *v;
  if (auto v = line.number("--keep-days")) settings.keepDaysDays = *v;
  if (auto v = line.number("--keep-months")) settings.keepMonths = *v;
  if (changing) {
    std::string why;
    if (!Archive::checkSettings(settings, why)) throw UsageError("archive: " + why);
    archive.setSettings(settings);
    // What the new lengths no longer keep goes now.
    archive.apply({}, 0, 0, now);
  }
  std::cout << "archive of user " << terminalText(history.user) << ": " << archive.store()->file().u8string() << " ("
            << session.note << ")\n";
  std::cout << "filled: " << session.fill.hoursWritten << " hours written, " << session.fill.hoursKept
            << " kept as they were\n";
  std::cout << "keeps hours " << settings.keepHoursDays << " days, days " << settings.keepDaysDays << " days, months "
            << (settings.keepMonths == 0 ? std::string("without end") : std::to_string(settings.keepMonths)) << "\n";
  for (PeriodKind kind : {PeriodKind::Hour, PeriodKind::Day, PeriodKind::Month}) {
    const Archive::Span span = archive.span(kind);
    std::cout << "  " << padRight(periodKindName(kind), 7);
    if (!span.first) {
      std::cout << "none\n";
      continue;
    }
    std::cout << span.rows << " with data, " << periodLabel(kind, *span.first, false) << " to "
              << periodLabel(kind, *span.last, false) << "\n";
  }
  return kExitOk;
}

}  // namespace netflowhost
