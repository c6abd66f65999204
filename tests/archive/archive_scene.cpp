/*
 * Feeds the add-in's database under a clock that the test moves, and keeps its own ledger in
 * memory beside it. storeTraffic writes rows to the database and notes the same figures as
 * pending; mergeAt runs the real merge and moves them to the merged list; fillAt snapshots what is
 * still pending and fills the archive. sum reads only the ledger, so expected figures never come
 * from the code under test.
 */
#include "archive_scene.h"

#include <ctime>

#include "storage/database_location.h"
#include "storage/database_access.h"
#include "storage/network_action_db.h"
#include "tasks/merge_netflow.h"
#include "table_rows.h"
#include "ymapps_control.h"
#include "ymconfig_control.h"

namespace ymtest {

namespace {

std::tm localParts(uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

}  // namespace

int64_t MovedClock::localMidnightSeconds() {
  std::tm parts = localParts(static_cast<uint64_t>(now_));
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  return static_cast<int64_t>(std::mktime(&parts));
}

// Days past the month's end roll over in mktime: 119 February 2026 becomes 30 May. The -1 below
// lets mktime decide whether daylight saving applies on that date.
uint64_t localMs(int year, int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_isdst = -1;
  return static_cast<uint64_t>(std::mktime(&parts)) * 1000;
}

// Goes through the calendar date instead of rounding to 24 hours, as a day when the clocks change
// has 23 or 25.
uint64_t localDayOf(uint64_t ms) {
  const std::tm parts = localParts(ms);
  return localMs(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

uint64_t localMonthOf(uint64_t ms) {
  const std::tm parts = localParts(ms);
  return localMs(parts.tm_year + 1900, parts.tm_mon + 1, 1);
}

void ArchiveScene::SetUp() {
  AggScene::SetUp();
  for (const std::string& app : kApps) ymapps_ctl_addApp(app.c_str(), app.c_str(), nullptr, nullptr, 0);
  clock_ = std::make_unique<MovedClock>();
  databaseFile_ = std::filesystem::u8path(ym::os::toUtf8(ymnetflowaction::getDatabasePath(kUser)));
}

void ArchiveScene::TearDown() {
  clock_.reset();
  AggScene::TearDown();
}

// The figures differ between the rows of one call, so a mix-up shows: seed 2, i 1, named 1 gives
// 1082 sent and 3253 received.
void ArchiveScene::storeTraffic(uint64_t at, uint64_t seed) {
  std::vector<ymnetflowaction::NetflowActionModel> rows;
  std::vector<ymnetflowaction::DomainZoneModel> zones;
  for (size_t i = 0; i < kApps.size(); ++i) {
    for (int named = 0; named < 2; ++named) {
      const std::string domain = (named ? "a" : "b") + std::to_string(i) + ".example";
      const uint64_t sent = 1000 + seed * 37 + i * 5 + static_cast<uint64_t>(named) * 3;
      const uint64_t received = 3 * sent + 7;
      // Every row a connection of its own (its own local port).
      rows.push_back(DetailRow()
                         .app(kApps[i])
                         .domain(domain)
                         .at(at)
                         .bytes(sent, received)
                         .localPort(static_cast<uint16_t>(1024 + (++rowNumber_ % 60000))));
      if (named) {
        ymnetflowaction::DomainZoneModel zone;
        zone.appid = kApps[i];
        zone.domain = domain;
        zone.zone = kZone;
        zone.timestamp = at;
        zones.push_back(zone);
      }
      // An unnamed domain is noted with an empty zone, which sum can select.
      pending_.push_back({at, kApps[i], named ? kZone : "", {sent, received, 1}});
    }
  }
  facade().addinDatabase().insertNetflows(rows);
  facade().addinDatabase().upsertDomainZones(zones);
}

void ArchiveScene::mergeAt(uint64_t at) {
  clock_->set(at);
  ymnetflowaction::mergeNetflows(kUser, facade_.get(), static_cast<int64_t>(at) + 1, nullptr);
  for (Merged& row : pending_) {
    // Merged traffic counts at the time of its merge: stored at 23:55 and merged at 00:25, it
    // belongs to the new day.
    row.stamp = at;
    merged_.push_back(row);
  }
  pending_.clear();
  unmerged_.clear();
}

std::unique_ptr<ymnetflowaction::YmAppNetflowAction> ArchiveScene::readingSession() {
  return std::make_unique<ymnetflowaction::YmAppNetflowAction>(kUser, ymnetflowaction::DatabaseAccess::ReadOnly);
}

std::unique_ptr<netflowhost::Archive> ArchiveScene::openArchive() {
  return netflowhost::Archive::inStore(netflowhost::HostStore::open(databaseFile_, kUser, netflowhost::archiveSchema()));
}

netflowhost::FillResult ArchiveScene::fillAt(uint64_t at) {
  clock_->set(at);
  // A copy, since these rows still await their merge; traffic stored later is missing here until
  // the next fill.
  unmerged_ = pending_;
  auto archive = openArchive();
  auto session = readingSession();
  return netflowhost::fillArchive(*archive, *session, at, zones_);
}

// The range excludes `to`, so adjoining periods share no row. An empty app means all of them, but
// an empty zone selects rows without one; only nullopt takes every zone.
Figures ArchiveScene::sum(const std::vector<Merged>& rows, uint64_t from, uint64_t to, const std::string& app,
                          const std::optional<std::string>& zone) {
  Figures out;
  for (const Merged& row : rows) {
    if (row.stamp < from || row.stamp >= to) continue;
    if (!app.empty() && row.app != app) continue;
    if (zone && row.zone != *zone) continue;
    out.sent += row.figures.sent;
    out.received += row.figures.received;
    out.connections += row.figures.connections;
  }
  return out;
}

}  // namespace ymtest
