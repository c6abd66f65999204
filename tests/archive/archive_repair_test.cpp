// The archive when things go wrong: a damaged file set aside and rebuilt
// from what the add-in still holds, an hour the archive holds kept when the
// add-in has deleted it, an archive of a newer build left as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "archive/period_view.h"
#include "archive_scene.h"
#include "ym/refptr.h"

namespace ymtest {
namespace {

using netflowhost::Archive;
using netflowhost::PeriodKind;
using netflowhost::PeriodRow;

constexpr uint64_t kHour = 3600000;
constexpr uint64_t kMinute = 60000;

class ArchiveRepair : public ArchiveScene {
 protected:
  uint64_t day(int n, int hour = 0, int minute = 0) const { return localMs(2026, 4, 1 + n, hour, minute); }

  // Days [from, to): a merge every four hours at :25, traffic before each.
  void record(int from, int to) {
    for (int n = from; n < to; ++n) {
      for (int hour = 2; hour < 24; hour += 4) {
        const uint64_t at = day(n, hour, 25);
        clock_->set(at - 30 * kMinute);
        storeTraffic(at - 30 * kMinute, static_cast<uint64_t>(n * 24 + hour));
        mergeAt(at);
      }
    }
  }

  std::map<uint64_t, uint64_t> archivedDays() {
    std::map<uint64_t, uint64_t> out;
    for (const PeriodRow& row : openArchive()->periods(PeriodKind::Day, "", 0, UINT64_MAX)) out[row.start] = row.traffic.sent;
    return out;
  }

  std::filesystem::path archiveFile() { return netflowhost::hostStoreFolder(databaseFile_) / "archive.dat"; }
};

TEST_F(ArchiveRepair, ADamagedArchiveIsSetAsideAndRebuiltFromWhatTheAddinStillHolds) {
  // Filled along the way, as a monitor would.
  for (int n = 0; n < 20; n += 2) {
    record(n, n + 2);
    fillAt(day(n + 1, 23));
  }
  ASSERT_EQ(archivedDays().size(), 20u);

  // The pages after the first go bad (the file still opens).
  const std::filesystem::path file = archiveFile();
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 8u * 4096);
  for (size_t page = 2; page < bytes.size() / 4096; ++page) {
    for (size_t i = page * 4096 + 100; i < page * 4096 + 200; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  }
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }

  // The fill that meets it sets it aside; the next refills from the add-in.
  clock_->set(day(19, 23, 30));
  bool rebuilt = false;
  try {
    fillAt(day(19, 23, 30));
    // A fill that read no damaged page: the views meet it instead.
    auto archive = openArchive();
    for (PeriodKind kind : {PeriodKind::Hour, PeriodKind::Day, PeriodKind::Month}) {
      archive->periods(kind, "", 0, UINT64_MAX);
      for (const std::string& app : kApps) {
        archive->periods(kind, app, 0, UINT64_MAX);
        archive->zonePeriods(kind, app, 0, UINT64_MAX);
      }
    }
  } catch (const netflowhost::StoreRebuilt&) {
    rebuilt = true;
  }
  ASSERT_TRUE(rebuilt);
  fillAt(day(19, 23, 40));

  // The days the add-in still holds are whole again, each as stored; the
  // older ones went with the damaged file, which is kept beside.
  const std::map<uint64_t, uint64_t> days = archivedDays();
  const uint64_t kept = localDayOf(day(19) - 7 * 24 * kHour);
  for (int n = 0; n < 20; ++n) {
    const uint64_t start = day(n);
    if (start >= kept) {
      ASSERT_EQ(days.count(start), 1u) << n;
      EXPECT_EQ(days.at(start), sum(merged_, start, day(n + 1)).sent) << n;
    } else {
      EXPECT_EQ(days.count(start), 0u) << n;
    }
  }
  size_t aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().u8string();
    if (name.rfind("archive.dat.damaged-", 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      ++aside;
    }
  }
  EXPECT_EQ(aside, 1u);
}

TEST_F(ArchiveRepair, AnHourTheArchiveHoldsIsKeptWhenTheAddinHasDeletedIt) {
  // One merge, filled at once: its hour is the newest, so it is read again
  // at the next fill.
  record(0, 1);
  fillAt(day(0, 23));
  const uint64_t first = sum(merged_, day(0), day(1)).sent;
  ASSERT_EQ(archivedDays().at(day(0)), first);
  // Nine days later the add-in merges again and deletes the first day.
  record(9, 10);
  {
    auto session = readingSession();
    auto old = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(session->getActionApps(0, day(1)));
    ASSERT_FALSE(old);
  }
  fillAt(day(9, 23));
  const std::map<uint64_t, uint64_t> days = archivedDays();
  EXPECT_EQ(days.at(day(0)), first);
  EXPECT_EQ(days.at(day(9)), sum(merged_, day(9), day(10)).sent);
  EXPECT_EQ(days.size(), 2u);  // the eight days between are gaps
}

TEST_F(ArchiveRepair, AnHourFilledWhileItRunsIsReadAgainWhenAMergeAddsToItAndCountedOnce) {
  auto mergeWith = [&](uint64_t at, uint64_t seed) {
    clock_->set(at - kMinute);
    storeTraffic(at - kMinute, seed);
    mergeAt(at);
  };
  auto hourSent = [&](uint64_t hour) {
    const std::vector<PeriodRow> rows = openArchive()->periods(PeriodKind::Hour, "", hour, hour + 1);
    return rows.empty() ? uint64_t{0} : rows.front().traffic.sent;
  };
  const uint64_t ten = day(0, 10);
  mergeWith(day(0, 10, 5), 1);
  fillAt(day(0, 10, 10));
  EXPECT_EQ(hourSent(ten), sum(merged_, ten, ten + kHour).sent);
  // A second merge in the same hour (notification 41, a restart).
  mergeWith(day(0, 10, 40), 2);
  fillAt(day(0, 10, 50));
  fillAt(day(0, 10, 55));
  EXPECT_EQ(hourSent(ten), sum(merged_, ten, ten + kHour).sent);
  // The next hour's merge settles it; filling again changes nothing.
  mergeWith(day(0, 11, 5), 3);
  fillAt(day(0, 11, 10));
  fillAt(day(0, 11, 20));
  EXPECT_EQ(hourSent(ten), sum(merged_, ten, ten + kHour).sent);
  EXPECT_EQ(hourSent(ten + kHour), sum(merged_, ten + kHour, ten + 2 * kHour).sent);
  EXPECT_EQ(archivedDays().at(day(0)), sum(merged_, day(0), day(1)).sent);
}

TEST_F(ArchiveRepair, ABrokenArchiveNeverStopsTheViewsOfTheDatabase) {
  record(0, 3);
  // A newer build's archive: left as it is, and the views read the
  // add-in's database alone, through an archive in memory.
  fillAt(day(2, 23));
  openArchive()->store()->write([](netflowhost::StoreSql& sql) { sql.exec("PRAGMA user_version = 9"); });
  EXPECT_THROW(openArchive(), netflowhost::StoreUnavailable);
  auto memory = Archive::inMemory();
  auto session = readingSession();
  netflowhost::fillArchive(*memory, *session, clock_->now(), zones_);
  netflowhost::PeriodRequest request;
  request.kind = PeriodKind::Day;
  request.from = day(0);
  const netflowhost::PeriodView view = netflowhost::collectPeriods(*memory, *session, kUser, request, clock_->now());
  ASSERT_EQ(view.lines.size(), 3u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(view.lines[static_cast<size_t>(n)].traffic.sent, sum(merged_, day(n), day(n + 1)).sent) << n;
    EXPECT_EQ(netflowhost::periodSource(view.lines[static_cast<size_t>(n)]), "database");
  }
}

}  // namespace
}  // namespace ymtest
