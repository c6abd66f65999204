/*
 * Writes batches of rows to a keyed SQLite database, and times nothing itself. The writers work on
 * a connection the caller already holds: they open a transaction, prepare their statements once,
 * bind and run them row by row, and commit after the statements have gone out of scope. The two
 * readers take a path and key instead, open a private handle through openKeyed, run one query and
 * close the handle again. An empty batch still begins and commits a transaction.
 */
#include "baseline/baseline_writes.h"

namespace ymbench::baseline {

using ymnetflowaction::AppPortModel;
using ymnetflowaction::DomainZoneModel;
using ymnetflowaction::NetflowActionModel;

void insertNetflows(KeyedConnection& db, const std::vector<NetflowActionModel>& rows) {
  db.exec("BEGIN");
  {
    // Columns, placeholders and bind numbers run in the same order, 1 to 17, and must change
    // together. The id is left out, so the model's own id is not stored.
    Statement insert(db.get(),
                     "INSERT INTO netflow_action_note (timestamp, link_time, appid, local_ip, local_port, remote_ip, "
                     "remote_port, domain, zone, pid, family, prot, end_time, duration, send_flow, recv_flow, "
                     "remote_ip_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const NetflowActionModel& row : rows) {
      insert.bind(1, row.timestamp);
      insert.bind(2, row.link_time);
      insert.bind(3, row.appid);
      insert.bind(4, row.local_ip);
      insert.bind(5, uint64_t{row.local_port});
      insert.bind(6, row.remote_ip);
      insert.bind(7, uint64_t{row.remote_port});
      insert.bind(8, row.domain);
      insert.bind(9, row.zone);
      insert.bind(10, row.pid);
      insert.bind(11, uint64_t{row.family});
      insert.bind(12, uint64_t{row.prot});
      insert.bind(13, row.end_time);
      insert.bind(14, row.duration);
      insert.bind(15, row.send_flow);
      insert.bind(16, row.recv_flow);
      insert.bind(17, uint64_t{row.remote_ip_type});
      // The text is bound with SQLITE_STATIC, so SQLite reads the row's own strings here; they
      // must stay alive and unchanged until this returns.
      insert.run();
    }
  }
  db.exec("COMMIT");
}

// The upserts by hand: the id of the first row with the record's key, then
// only its timestamp set; without one, the record inserted.
void upsertAppPorts(KeyedConnection& db, const std::vector<AppPortModel>& rows) {
  db.exec("BEGIN");
  {
    Statement find(db.get(), "SELECT id FROM app_port_note WHERE appid = ? AND domain = ? AND port = ?");
    Statement refresh(db.get(), "UPDATE app_port_note SET timestamp = ? WHERE id = ?");
    Statement insert(db.get(), "INSERT INTO app_port_note (appid, domain, timestamp, port) VALUES (?, ?, ?, ?)");
    for (const AppPortModel& row : rows) {
      find.bind(1, row.appid);
      find.bind(2, row.domain);
      find.bind(3, uint64_t{row.port});
      // The lookup sees rows written earlier in the same transaction. For a key not yet stored,
      // two records stamped 200 and then 100 give one insert and one refresh, leaving 100: the
      // last record wins, not the newest.
      const bool found = find.step();
      const sqlite3_int64 id = found ? find.columnInt(0) : 0;
      // The id has to be read before this, because a reset discards the current row. It also ends
      // the read before the same table is written.
      find.reset();
      if (found) {
        refresh.bind(1, row.timestamp);
        refresh.bind(2, static_cast<uint64_t>(id));
        refresh.run();
      } else {
        insert.bind(1, row.appid);
        insert.bind(2, row.domain);
        insert.bind(3, row.timestamp);
        insert.bind(4, uint64_t{row.port});
        insert.run();
      }
    }
  }
  db.exec("COMMIT");
}

// Works as upsertAppPorts does, but the key's third column is the zone, a text. The insert takes
// the timestamp second here, not third, so the bind numbers of the two functions are not
// interchangeable.
void upsertDomainZones(KeyedConnection& db, const std::vector<DomainZoneModel>& rows) {
  db.exec("BEGIN");
  {
    Statement find(db.get(), "SELECT id FROM domain_zone_note WHERE appid = ? AND domain = ? AND zone = ?");
    Statement refresh(db.get(), "UPDATE domain_zone_note SET timestamp = ? WHERE id = ?");
    Statement insert(db.get(), "INSERT INTO domain_zone_note (appid, timestamp, domain, zone) VALUES (?, ?, ?, ?)");
    for (const DomainZoneModel& row : rows) {
      find.bind(1, row.appid);
      find.bind(2, row.domain);
      find.bind(3, row.zone);
      const bool found = find.step();
      const sqlite3_int64 id = found ? find.columnInt(0) : 0;
      find.reset();
      if (found) {
        refresh.bind(1, row.timestamp);
        refresh.bind(2, static_cast<uint64_t>(id));
        refresh.run();
      } else {
        insert.bind(1, row.appid);
        insert.bind(2, row.timestamp);
        insert.bind(3, row.domain);
        insert.bind(4, row.zone);
        insert.run();
      }
    }
  }
  db.exec("COMMIT");
}

namespace {

// One keyed open, and nothing else: the key is derived at the first read.
sqlite3* openKeyed(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, so it is closed first; raise
    // then gets null and only the code.
    sqlite3_close(db);
    raise(nullptr, rc, "open");
  }
  // The key must be set before anything reads the database, and the iteration count after the key
  // but before the key is derived.
  sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  sqlite3_exec(db, "PRAGMA kdf_iter = 10000", nullptr, nullptr, nullptr);
  return db;
}

}  // namespace

int64_t openAndFirstRead(const std::string& path, const std::string& key) {
  sqlite3* db = openKeyed(path, key);
  int64_t rows = 0;
  {
    // Preparing this already loads the schema, which needs the key derived. The window [0, 1) can
    // match only timestamp 0.
    Statement read(db, "SELECT COUNT(*) FROM netflow_action_note WHERE timestamp >= ? AND timestamp < ?");
    read.bind(1, uint64_t{0});
    read.bind(2, uint64_t{1});
    if (read.step()) rows = read.columnInt(0);
  }
  // The block above has destroyed the statement by now; sqlite3_close refuses with SQLITE_BUSY
  // while one is still open.
  sqlite3_close(db);
  return rows;
}

std::vector<ymnetflowaction::NetflowActionModel> openAndReadNetflows(const std::string& path, const std::string& key,
                                                                     const std::string& appId, uint64_t start,
                                                                     uint64_t end) {
  sqlite3* db = openKeyed(path, key);
  std::vector<ymnetflowaction::NetflowActionModel> rows;
  {
    // There is no ORDER BY, so callers cannot rely on the order of the rows.
    Statement read(db,
                   "SELECT \"id\", \"timestamp\", \"link_time\", \"appid\", \"local_ip\", \"local_port\", "
                   "\"remote_ip\", \"remote_port\", \"domain\", \"zone\", \"pid\", \"family\", \"prot\", "
                   "\"end_time\", \"duration\", \"send_flow\", \"recv_flow\", \"remote_ip_type\" "
                   "FROM \"netflow_action_note\" WHERE \"timestamp\" >= ? AND \"timestamp\" < ? AND \"appid\" = ?");
    read.bind(1, start);
    read.bind(2, end);
    read.bind(3, appId);
    while (read.step()) {
      ymnetflowaction::NetflowActionModel row;
      // Result columns count from 0, and with the id at 0 the others carry the same numbers as the
      // binds in insertNetflows. The casts undo the signed 64-bit form in which integers are
      // bound.
      row.id = static_cast<uint64_t>(read.columnInt(0));
      row.timestamp = static_cast<uint64_t>(read.columnInt(1));
      row.link_time = static_cast<uint64_t>(read.columnInt(2));
      row.appid = read.columnText(3);
      row.local_ip = read.columnText(4);
      row.local_port = static_cast<uint16_t>(read.columnInt(5));
      row.remote_ip = read.columnText(6);
      row.remote_port = static_cast<uint16_t>(read.columnInt(7));
      row.domain = read.columnText(8);
      row.zone = read.columnText(9);
      row.pid = static_cast<uint64_t>(read.columnInt(10));
      row.family = static_cast<uint16_t>(read.columnInt(11));
      row.prot = static_cast<uint8_t>(read.columnInt(12));
      row.end_time = static_cast<uint64_t>(read.columnInt(13));
      row.duration = static_cast<uint64_t>(read.columnInt(14));
      row.send_flow = static_cast<uint64_t>(read.columnInt(15));
      row.recv_flow = static_cast<uint64_t>(read.columnInt(16));
      row.remote_ip_type = static_cast<uint8_t>(read.columnInt(17));
      rows.push_back(std::move(row));
    }
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace ymbench::baseline
