/*
 * Keeps learnt names in an SQLite table with one row per application, address and name. record()
 * does its work inside one store write: it adds or widens rows, deletes those that expired, then
 * trims to the row bound and adds the number trimmed to a lasting counter. standingIn() and
 * droppedForBound() go through the store's read call. Both ways of opening pass the same schema,
 * so the column order and source numbers used here must agree with it.
 */
#include "names/names_store.h"

#include <algorithm>

#include "stores/host_store.h"

namespace netflowhost {

namespace {

// The static is built on the first call and shared by both openers.
const StoreSchema& namesSchema() {
  static const StoreSchema schema{
      kNamesStoreName,
      1,
      [](StoreSql& sql) {
        // names_by_until serves the expiry and names_by_last the trimming by age. The CHECK holds
        // names_dropped to a single row, inserted here because record() only updates it.
        sql.exec(
            "CREATE TABLE names(application TEXT NOT NULL, address TEXT NOT NULL, name TEXT NOT NULL, "
            "source INTEGER NOT NULL, first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, "
            "until_ms INTEGER NOT NULL, PRIMARY KEY(application, address, name));"
            "CREATE INDEX names_by_until ON names(until_ms);"
            "CREATE INDEX names_by_last ON names(last_ms);"
            "CREATE TABLE names_dropped(id INTEGER PRIMARY KEY CHECK(id = 1), count INTEGER NOT NULL);"
            "INSERT INTO names_dropped VALUES(1, 0);");
      },
      {}};
  return schema;
}

// Gives the first column of the first row, or 0 when the query has no row.
int64_t count(StoreSql& sql, const std::string& text) {
  sqlite::statement query = sql.prepare(text);
  return query.step() ? query.column_int64(0) : 0;
}

}  // namespace

NamesStore::NamesStore(std::unique_ptr<HostStore> store, int64_t maxRows)
    : store_(std::move(store)), maxRows_(maxRows) {}
// Defined here, where HostStore is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
NamesStore::~NamesStore() = default;

// A bound below 1 is raised to 1, so the excess worked out in record() never exceeds the rows
// there are.
std::unique_ptr<NamesStore> NamesStore::openForRecording(const std::filesystem::path& databaseFile,
                                                         const std::string& userId, int64_t maxRows) {
  return std::unique_ptr<NamesStore>(
      new NamesStore(HostStore::open(databaseFile, userId, namesSchema()), std::max<int64_t>(maxRows, 1)));
}

std::unique_ptr<NamesStore> NamesStore::openForReading(const std::filesystem::path& databaseFile,
                                                       const std::string& userId) {
  std::unique_ptr<HostStore> store = HostStore::openForReading(databaseFile, userId, namesSchema());
  if (!store) return nullptr;
  // The bound matters only to record(), so a reader just gets the default.
  return std::unique_ptr<NamesStore>(new NamesStore(std::move(store), kMaxRows));
}

const std::filesystem::path& NamesStore::file() const { return store_->file(); }

uint64_t NamesStore::record(const std::vector<names::Sighting>& sightings, int64_t nowMs) {
  return store_->write([&](StoreSql& sql) -> uint64_t {
    // An existing key makes the insert a no-op with no changes, which sends the sighting on to the
    // update.
    sqlite::statement insert = sql.prepare(
        "INSERT OR IGNORE INTO names(application, address, name, source, first_ms, last_ms, until_ms) "
        "VALUES(?, ?, ?, ?, ?, ?, ?)");
    // Times only widen: a row first seen at 100 and last at 200 keeps both when a sighting at 150
    // arrives. The source is replaced by that of the sighting recorded last.
    sqlite::statement update = sql.prepare(
        "UPDATE names SET source = ?, last_ms = max(last_ms, ?), until_ms = max(until_ms, ?), "
        "first_ms = min(first_ms, ?) WHERE application = ? AND address = ? AND name = ?");
    for (const names::Sighting& s : sightings) {
      insert.bind(1, s.application);
      insert.bind(2, s.address);
      insert.bind(3, s.name);
      insert.bind(4, static_cast<int64_t>(s.source));
      insert.bind(5, s.seenMs);
      insert.bind(6, s.seenMs);
      insert.bind(7, s.untilMs);
      insert.run();
      // A statement must be reset before its parameters can be bound again for the next sighting.
      insert.reset();
      // Reads the count of the insert just run, so no other statement may come between.
      if (sql.changes() > 0) continue;
      update.bind(1, static_cast<int64_t>(s.source));
      update.bind(2, s.seenMs);
      update.bind(3, s.untilMs);
      update.bind(4, s.seenMs);
      update.bind(5, s.application);
      update.bind(6, s.address);
      update.bind(7, s.name);
      update.run();
      update.reset();
    }
    // Expiry comes before the count below, so expired rows are never reported as dropped for the
    // bound. A row that ended exactly kKeepMs ago stays.
    sqlite::statement expired = sql.prepare("DELETE FROM names WHERE until_ms < ?");
    expired.bind(1, nowMs - kKeepMs);
    expired.run();
    // With a bound of 200,000 and 200,003 rows left, the 3 least recently seen go, and 3 is both
    // added to the counter and returned.
    const int64_t over = count(sql, "SELECT count(*) FROM names") - maxRows_;
    if (over <= 0) return 0;
    sqlite::statement oldest =
        sql.prepare("DELETE FROM names WHERE rowid IN (SELECT rowid FROM names ORDER BY last_ms LIMIT ?)");
    oldest.bind(1, over);
    oldest.run();
    sqlite::statement counted = sql.prepare("UPDATE names_dropped SET count = count + ? WHERE id = 1");
    counted.bind(1, over);
    counted.run();
    return static_cast<uint64_t>(over);
  });
}

// For the range 1000 to 2000, a name first seen at 2000 is left out, while one standing until
// exactly 1000 is included.
std::vector<StoredName> NamesStore::standingIn(int64_t startMs, int64_t endMs) {
  return store_->read([&](StoreSql& sql) {
    sqlite::statement query = sql.prepare(
        "SELECT application, address, name, source, first_ms, last_ms, until_ms FROM names "
        "WHERE first_ms < ? AND until_ms >= ? ORDER BY last_ms DESC, name");
    query.bind(1, endMs);
    query.bind(2, startMs);
    std::vector<StoredName> out;
    while (query.step()) {
      StoredName row;
      row.application = query.column_text(0);
      row.address = query.column_text(1);
      row.name = query.column_text(2);
      const int64_t source = query.column_int64(3);
      // A stored number other than 2 or 3 reads as dns.
      row.source = source == 2 ? names::NameSource::tls : source == 3 ? names::NameSource::http : names::NameSource::dns;
      row.firstMs = query.column_int64(4);
      row.lastMs = query.column_int64(5);
      row.untilMs = query.column_int64(6);
      out.push_back(std::move(row));
    }
    return out;
  });
}

uint64_t NamesStore::droppedForBound() {
  return store_->read(
      [](StoreSql& sql) { return static_cast<uint64_t>(count(sql, "SELECT count FROM names_dropped WHERE id = 1")); });
}

}  // namespace netflowhost
