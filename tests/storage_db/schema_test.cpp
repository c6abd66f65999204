// The user's database as a file: tables, indexes, version, encryption.
#include <string>
#include <vector>

#include "db_fixture.h"
#include "table_rows.h"

namespace {

using namespace ymnetflowaction;
using ymtest::NetworkActionDBTest;
using ymtest::RawDb;

std::string columnsOf(RawDb& raw, const std::string& table) {
  std::string out;
  // cid name type notnull dflt_value pk, without the cid
  for (const std::string& row : raw.rows("PRAGMA table_info(" + table + ")")) out += row.substr(row.find(' ') + 1) + "; ";
  return out;
}

// Keeps what follows the last space of each row, so the rows "0 3 appid" and "1 1 timestamp" give
// "appid,timestamp". This holds only while no column name contains a space. The order matters,
// because an index serves lookups by its leading columns first.
std::string indexColumns(RawDb& raw, const std::string& index) {
  std::string out;
  // seqno cid name, in seqno order
  for (const std::string& row : raw.rows("PRAGMA index_info(" + index + ")")) {
    out += (out.empty() ? "" : ",") + row.substr(row.rfind(' ') + 1);
  }
  return out;
}

TEST_F(NetworkActionDBTest, NewFileHasTheSchemaAndNothingInTheClear) {
  EXPECT_FALSE(ymtest::fileExists(path));  // construction opens nothing
  // Comparing the whole vector also shows that the constructor left exactly one such message.
  EXPECT_EQ(env.messages(4, "ymnetflowaction::NetworkActionDB::NetworkActionDB"),
            (std::vector<std::string>{"AppAwareDB path[ " + path + " ] \n"}));

  // The first write creates the file. Its app id is the mark searched for in the raw bytes at the
  // end, so the two texts have to stay in step.
  db->insertNetflows({ymtest::DetailRow().app("com.example.readable-app-id").domain("visible.example.org").at(1)});
  reopen();
  // Read after reopening, so the row comes from the file and not from anything the first instance
  // kept in memory.
  EXPECT_EQ(db->selectNetflowAppIds(0, 2), (std::vector<std::string>{"com.example.readable-app-id"}));

  RawDb raw(path, ymtest::kUserKey);
  EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  EXPECT_FALSE(raw.text("PRAGMA cipher_version").empty());
  // SQLite adds sqlite_sequence by itself as soon as a table uses AUTOINCREMENT, so it belongs in
  // the list although no statement names it.
  EXPECT_EQ(raw.texts("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"app_action_note", "app_file_record", "app_port_note", "domain_action_note",
                                      "domain_zone_note", "netflow_action_note", "sqlite_sequence"}));

  struct Index {
    const char* name;
    const char* table;
    const char* columns;
  };
  // Keep the entries sorted by name: the loop collects the names in this order, and they are then
  // compared with a query that uses ORDER BY name.
  const Index indexes[] = {
      {"idx_app_file_id_time", "app_file_record", "app_id,timestamp"},
      {"idx_app_note", "app_action_note", "appid,timestamp"},
      {"idx_app_port_note", "app_port_note", "appid,domain,timestamp"},
      {"idx_domain_note", "domain_action_note", "appid,domain,timestamp"},
      {"idx_domain_zone_note", "domain_zone_note", "appid,domain"},
      {"idx_domain_zone_timestamp_note", "domain_zone_note", "appid,domain,timestamp"},
      {"idx_netflow_appid", "netflow_action_note", "appid,timestamp"},
      {"idx_netflow_domain", "netflow_action_note", "appid,timestamp,domain"},
      {"idx_netflow_timestamp", "netflow_action_note", "timestamp"},
  };
  std::vector<std::string> names;
  for (const Index& i : indexes) {
    SCOPED_TRACE(i.name);
    names.push_back(i.name);
    EXPECT_EQ(raw.text(std::string("SELECT tbl_name FROM sqlite_master WHERE name = '") + i.name + "'"), i.table);
    EXPECT_EQ(indexColumns(raw, i.name), i.columns);
  }
  // This catches extra indexes as well. A UNIQUE constraint, for one, would add an automatic index
  // here, while an INTEGER PRIMARY KEY adds none.
  EXPECT_EQ(raw.texts("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"), names);

  // The numbers are notnull, default and pk, with "-" where there is no default. The id ends in 1
  // as the primary key; the columns built by col end in 0, and every one of them is NOT NULL.
  const std::string id = "id INTEGER 1 - 1; ";
  auto col = [](const char* name, const char* type) { return std::string(name) + " " + type + " 1 - 0; "; };
  EXPECT_EQ(columnsOf(raw, "netflow_action_note"),
            id + col("timestamp", "INTEGER") + col("link_time", "INTEGER") + col("appid", "TEXT") +
                col("local_ip", "TEXT") + col("local_port", "INTEGER") + col("remote_ip", "TEXT") +
                col("remote_port", "INTEGER") + col("domain", "TEXT") + col("zone", "TEXT") + col("pid", "INTEGER") +
                col("family", "INTEGER") + col("prot", "INTEGER") + col("end_time", "INTEGER") +
                col("duration", "INTEGER") + col("send_flow", "INTEGER") + col("recv_flow", "INTEGER") +
                col("remote_ip_type", "INTEGER"));
  EXPECT_EQ(columnsOf(raw, "app_action_note"),
            id + col("appid", "TEXT") + col("timestamp", "INTEGER") + col("send_flow", "INTEGER") +
                col("recv_flow", "INTEGER") + col("duration", "INTEGER") + col("count", "INTEGER") +
                col("block", "INTEGER") + col("pass", "INTEGER") + col("file_count", "INTEGER") +
                col("app_inc", "INTEGER") + col("opccu_inc", "INTEGER"));
  EXPECT_EQ(columnsOf(raw, "domain_action_note"),
            id + col("appid", "TEXT") + col("domain", "TEXT") + col("timestamp", "INTEGER") +
                col("send_flow", "INTEGER") + col("recv_flow", "INTEGER") + col("duration", "INTEGER") +
                col("count", "INTEGER"));
  EXPECT_EQ(columnsOf(raw, "app_port_note"),
            id + col("appid", "TEXT") + col("domain", "TEXT") + col("timestamp", "INTEGER") + col("port", "INTEGER"));
  EXPECT_EQ(columnsOf(raw, "domain_zone_note"),
            id + col("appid", "TEXT") + col("timestamp", "INTEGER") + col("domain", "TEXT") + col("zone", "TEXT"));
  EXPECT_EQ(columnsOf(raw, "app_file_record"),
            id + col("app_id", "TEXT") + col("timestamp", "INTEGER") + col("file_count", "INTEGER") +
                col("app_size", "INTEGER") + col("data_size", "INTEGER"));

  // The raw connection is still open here, so this is not the last close. SQLite folds the log
  // into the database and deletes it only at the last one, and the scan below wants to see both
  // files.
  db.reset();  // every byte on disk, log included
  for (const char* suffix : {"", "-wal"}) {
    const std::string bytes = ymtest::readFileBytes(path + suffix);
    // An unencrypted database file begins with this text. The two searches after it cover a stored
    // value and the schema's own text.
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << suffix;
    EXPECT_EQ(bytes.find("readable-app-id"), std::string::npos) << suffix;
    EXPECT_EQ(bytes.find("netflow_action_note"), std::string::npos) << suffix;
  }
}

TEST_F(NetworkActionDBTest, ChangedTableIsRecreatedWhileTheOthersKeepTheirRows) {
  const AppPortModel port = ymtest::AppPortRow().app("app").domain("d").at(5).port(443);
  // One row goes into the table that will be altered and one into a table left alone, so the test
  // can tell a rebuilt table from a rebuilt database.
  db->upsertAppPorts({port});
  db->upsertDomainZones({ymtest::DomainZoneRow().app("app").domain("d").at(5).zone("EU")});
  db.reset();
  {
    RawDb raw(path, ymtest::kUserKey);
    // The replacement table lacks the port column, and its row at time 6 exists only in that older
    // shape. The block closes the raw connection before the database is opened again.
    ASSERT_EQ(raw.exec("DROP TABLE app_port_note; CREATE TABLE app_port_note (id INTEGER PRIMARY KEY AUTOINCREMENT "
                       "NOT NULL, appid TEXT NOT NULL, domain TEXT NOT NULL, timestamp INTEGER NOT NULL);"
                       "INSERT INTO app_port_note (appid, domain, timestamp) VALUES ('app', 'd', 6)"),
              SQLITE_OK);
  }
  reopen();
  // Empty means that the row at time 6 went with the table when it was recreated.
  EXPECT_EQ(db->selectDomainPorts("app", "d", 0), "");
  EXPECT_EQ(db->selectDomainZones("app", "d", 0, 10), (std::vector<std::string>{"EU"}));
  // Writing the same row again shows that the new table has its port column back and takes data.
  db->upsertAppPorts({port});
  EXPECT_EQ(db->selectDomainPorts("app", "d", 0), "443");
}

TEST(NetworkActionDBNotOpenable, EveryOperationGivesItsEmptyResultAndNoFileAppears) {
  ymtest::DbTestEnv env;
  const std::string folder = ymtest::freshDbFolder("db-not-openable");
  const std::string path = folder + "/netflow.dat";
  NetworkActionDB db(ym::os::fromUtf8(path), ymtest::kUserKey, /*openable=*/false);

  db.insertNetflows({NetflowActionModel{}});
  db.upsertAppPorts({AppPortModel{}});
  db.upsertDomainZones({DomainZoneModel{}});
  db.insertAppActions({AppActionModel{}});
  db.insertDomainActions({DomainActionModel{}});
  db.commitMergedWindow({AppActionModel{}}, {DomainActionModel{}}, 100);
  EXPECT_EQ(db.mergedWindowEnd(), 0);
  EXPECT_FALSE(db.insertAppFileRecord(AppFileModel{}));
  db.deleteNetflowsBefore(100);
  db.deleteAllBefore(100);
  EXPECT_TRUE(db.selectNetflowAppIds(0, 100).empty());
  EXPECT_TRUE(db.selectNetflowDomains("a", 0, 100).empty());
  EXPECT_TRUE(db.selectActionAppIds(0, 100).empty());
  EXPECT_TRUE(db.selectActionDomains("a", 0, 100).empty());
  EXPECT_TRUE(db.selectDomainActions("a", 0, 100).empty());
  EXPECT_TRUE(db.selectDomainZones("a", "d", 0, 100).empty());
  EXPECT_TRUE(db.selectNetflows("a", 0, 100).empty());
  EXPECT_EQ(db.selectDomainPorts("a", "d", 0), "");
  uint64_t send = 7, recv = 8;
  EXPECT_FALSE(db.sumAppFlow("a", 0, 100, true, send, recv));
  EXPECT_EQ(send, 7u);
  EXPECT_EQ(recv, 8u);
  AppActionSummary app{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_FALSE(db.sumAppActions("a", 0, 100, app));
  EXPECT_EQ(app.send_flow, 1u);
  EXPECT_EQ(app.pass, 6u);
  int64_t appInc = 5, dataInc = 5;
  uint64_t files = 5;
  EXPECT_TRUE(db.queryAppFileDataInc("a", 0, 100, appInc, dataInc, files));
  EXPECT_EQ(appInc, 0);
  EXPECT_EQ(dataInc, 0);
  EXPECT_EQ(files, 0u);
  DomainActionSummary domain{1, 2, 3, 4, "p"};
  EXPECT_FALSE(db.sumDomainActions("a", "d", 0, 100, domain));
  EXPECT_EQ(domain.count, 4u);
  EXPECT_EQ(db.countDomainConnections("a", "d", 0, 100), 0u);
  EXPECT_EQ(db.sumDomainDuration("a", "d", 0, 100), 0u);
  NetflowSummary flow{1, 2, 3, 4};
  EXPECT_FALSE(db.summarizeAppNetflows("a", 0, 100, flow));
  EXPECT_EQ(flow.count, 4u);
  int visits = 0;
  EXPECT_FALSE(db.visitWindowNetflows(0, 100, [&](const NetflowActionModel&) { ++visits; }));
  EXPECT_FALSE(db.visitWindowFlows(0, 100, [&](const NetflowFlowView&) { ++visits; }));
  EXPECT_EQ(visits, 0);

  EXPECT_FALSE(ymtest::fileExists(path));
  EXPECT_EQ(env.messages(2, "ymnetflowaction::NetworkActionDB::queryAppFileDataInc").size(), 2u);
  ymtest::removeFolder(folder);
}

}  // namespace
