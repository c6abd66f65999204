// Changes a user's database, or the host's names store beside it, as only
// a writer of its own can, for the tests of the readers: the user's key
// comes from the add-in's own storage code.
//
//   forge_database HOME SEED USER checkpoint       copy the log into the file and remove it
//   forge_database HOME SEED USER user_version N   stamp another version
//   forge_database HOME SEED USER name APP ADDRESS NAME FROM_MS UNTIL_MS
//                                                  record a name as the monitor does
//
// Exit 0 when done, 1 with a message otherwise. Nothing else may use the
// database meanwhile.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "names/names_store.h"
#include "storage/database_location.h"
#include "velobjects_control.h"
#include "ym/platform/text.h"
#include "ymcore_control.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "forge_database: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Records one sighting in the user's names store, made when missing.
int recordName(const std::string& databaseFile, const std::string& user, char** fields) {
  try {
    auto store = netflowhost::NamesStore::openForRecording(std::filesystem::u8path(databaseFile), user);
    const int64_t from = std::stoll(fields[3]);
    store->record({{fields[0], fields[1], fields[2], netflowhost::names::NameSource::dns, from, std::stoll(fields[4])}}, from);
    return 0;
  } catch (const std::exception& e) {
    return fail("names store: " + std::string(e.what()));
  }
}

int main(int argc, char** argv) {
  const std::string usage =
      "usage: forge_database HOME SEED USER (checkpoint | user_version N | name APP ADDRESS NAME FROM_MS UNTIL_MS)";
  if (argc < 5) return fail(usage);
  const std::string what = argv[4];
  if (what == "name" && argc != 10) return fail(usage);
  std::string statement;
  if (what == "checkpoint" && argc == 5) {
    statement = "PRAGMA wal_checkpoint(TRUNCATE)";
  } else if (what == "name") {
  } else if (what == "user_version" && argc == 6) {
    statement = "PRAGMA user_version = " + std::to_string(std::stoi(argv[5]));
  } else {
    return fail(usage);
  }
  if (velobjects_ctl_liveObjects() < 0) return fail("no digest service");
  ymcore_ctl_set_home(argv[1]);
  ymcore_ctl_set_seed(argv[2]);
  const std::string user = argv[3];
  const std::string path =
      ym::os::toUtf8(ymnetflowaction::getDatabasePath(user, ymnetflowaction::Folders::Leave));
  if (what == "name") return recordName(path, user, argv + 5);
  const std::string key = ymnetflowaction::makeDatabaseKey(user);
  if (key.empty()) return fail("no key");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return fail(path + ": cannot open");
  }
  sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  char* error = nullptr;
  int rc = sqlite3_exec(db, "PRAGMA kdf_iter = 10000", nullptr, nullptr, &error);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);  // the last connection: the engine copies the log in and removes it
  if (rc != SQLITE_OK) return fail(path + ": " + statement + ": " + message);
  return 0;
}
