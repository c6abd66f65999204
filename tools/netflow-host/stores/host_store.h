// The host program's own stores of a user's history (the archive, names,
// ...): files of their own in the home, never tables in the add-in's
// database, and as well kept as that database.
//
//   home / "Documents" / seed / user / "netflow-host" / NAME ".dat"
//
// The folder sits beside the add-in's "netflowaction" folder, not in it:
// the add-in empties its own folder when it clears an oversized database,
// and a store must outlive that. Each store is encrypted by the engine the
// add-in links, under the key the add-in derives for that user and seed;
// the file, its log and its index are the owner's alone (0600), and only
// the account that owns the user's folder makes or opens them (root
// reading another account's home never does). Every use holds the store's
// lock: a file "NAME.dat-lock" beside it, shared as the add-in's database
// lock is (Ym::IPCriticalSection), so the monitor's recording process and
// the commands that read take turns.
//
// A store knows its schema version (user_version). A file of an older
// version is brought forward step by step, each step in one transaction
// with its new version; one of a newer build is left as it is and refused.
// A file that does not open under the key, or whose pages or tables are
// found damaged on the way, is set aside (renamed, never deleted) and made
// anew; its owner fills it again from what it came from.
//
// A store reads the add-in's database only through a query facade, which
// takes the database's lock for each operation; the store's lock may be
// held around such reads, never the database's around the store's.
//
// A reader of a store another process keeps (the names the monitor
// learns) opens it with `openForReading`: the engine holds the file
// read-only, and nothing is made, brought forward or set aside; a damaged
// or older file is left as it is for its writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sqlite/statement.h"

struct sqlite3;

namespace Ym {
class IPCriticalSection;
}

namespace netflowhost {

// Why a store cannot be used, for a person: another account's home, a
// store of a newer build, no key. The caller goes on without it.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A damaged store was found while it was used: it has been set aside and
// made anew (empty, newest schema) before this was thrown. The work that
// met it did not happen.
class StoreRebuilt : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The statements of a store, inside its lock.
class StoreSql {
 public:
  explicit StoreSql(sqlite3* db) : db_(db) {}
  // Runs `sql` (one or more statements without parameters) to its end.
  void exec(const std::string& sql);
  sqlite::statement prepare(const std::string& sql);
  // Rows the last statement changed.
  int64_t changes() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_;
};

// What a store holds and how each older version of it is brought forward.
struct StoreSchema {
  std::string name;  // the file's name without ".dat"; also in messages
  int version = 1;   // the version this build makes and reads
  // Makes the tables of `version` in an empty store.
  std::function<void(StoreSql&)> create;
  // upgrades[i] brings version i + 1 to version i + 2; so there are
  // version - 1 of them.
  std::vector<std::function<void(StoreSql&)>> upgrades;
};

// How `HostStore::open` found the file.
enum class StoreOpening {
  opened,    // as this build writes it
  created,   // there was none
  upgraded,  // an older build's, brought forward
  rebuilt,   // a damaged one, set aside; this one is new
};

std::string storeOpeningName(StoreOpening opening);

// The folder of the host's stores of the user whose database is
// `databaseFile` (.../user/"netflowaction"/"netflow.dat").
std::filesystem::path hostStoreFolder(const std::filesystem::path& databaseFile);

class HostStore {
 public:
  // Opens the store `schema` of `userId` beside `databaseFile`, making its
  // folder and file when missing. The stand-ins must be in place (the key
  // comes from the digest service and the seed). StoreUnavailable when the
  // store may or can not be used.
  static std::unique_ptr<HostStore> open(const std::filesystem::path& databaseFile, const std::string& userId,
                                         const StoreSchema& schema);
  // Opens the store `schema` of `userId` beside `databaseFile` to read it
  // only: null when there is no such file. The folder, the file and its log
  // are never made, changed or set aside (only a missing lock file is made,
  // by the folder's owner, as a reader of the database makes its lock).
  // StoreUnavailable when the store may or can not be read: another
  // account's, damaged, of an older or newer version.
  static std::unique_ptr<HostStore> openForReading(const std::filesystem::path& databaseFile,
                                                   const std::string& userId, const StoreSchema& schema);
  ~HostStore();
  HostStore(const HostStore&) = delete;
  HostStore& operator=(const HostStore&) = delete;

  const std::filesystem::path& file() const { return file_; }
  StoreOpening opening() const { return opening_; }
  // The version the file had when it was opened (0: a new file).
  int foundVersion() const { return foundVersion_; }
  // What happened to a damaged file: where it went and why; empty otherwise.
  const std::string& note() const { return note_; }
  // Times a damaged file was set aside in this object's life.
  uint64_t rebuilds() const { return rebuilds_; }

  bool readOnly() const { return readOnly_; }

  // Runs `work` under the store's lock, in one transaction that commits
  // when `work` returns and rolls back when it throws. Damage met on the way
  // sets the file aside and makes it anew, then throws StoreRebuilt (a
  // read-only store is left as it is and StoreUnavailable is thrown).
  template <class Work>
  auto write(Work&& work) -> decltype(work(std::declval<StoreSql&>())) {
    return inTransaction(true, std::forward<Work>(work));
  }
  // The same for reading: one snapshot of the store, nothing written.
  template <class Work>
  auto read(Work&& work) -> decltype(work(std::declval<StoreSql&>())) {
    return inTransaction(false, std::forward<Work>(work));
  }

  // Sets the file aside and makes it anew now (a caller that found the
  // content impossible). `why` goes into the note.
  void rebuild(const std::string& why);

  // True when `e` says the file's pages cannot be read as a database.
  static bool isDamage(const std::exception& e);

 private:
  HostStore(std::filesystem::path file, std::string key, StoreSchema schema);

  template <class Work>
  auto inTransaction(bool writing, Work&& work) -> decltype(work(std::declval<StoreSql&>())) {
    std::lock_guard<std::mutex> turn(threads_);
    Hold hold(*this);
    if (readOnly_) {
      if (writing) throw std::logic_error("the " + name_ + " store was opened for reading only");
      // Each use reads the file as it stands under the lock, from a
      // connection of its own.
      connectForReading();
    }
    ReadConnection reading{*this};
    try {
      StoreSql sql(db_);
      sql.exec(writing ? "BEGIN IMMEDIATE" : "BEGIN");
      Rollback guard{sql};
      if constexpr (std::is_void_v<decltype(work(sql))>) {
        work(sql);
        sql.exec("COMMIT");
        guard.done = true;
      } else {
        auto result = work(sql);
        sql.exec("COMMIT");
        guard.done = true;
        return result;
      }
    } catch (const std::exception& e) {
      if (!isDamage(e)) throw;
      const std::string why = e.what();
      if (readOnly_) throw StoreUnavailable(damagedForReading(why));
      rebuildHeld(why);
      throw StoreRebuilt(name_ + " store " + file_.u8string() + " was damaged (" + why + "); " + note_);
    }
  }

  // The store's lock for a scope.
  class Hold {
   public:
    explicit Hold(HostStore& store);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    HostStore& store_;
  };
  struct Rollback {
    StoreSql& sql;
    bool done = false;
    ~Rollback();
  };
  // Closes a read-only store's connection when its use ends.
  struct ReadConnection {
    HostStore& store;
    ~ReadConnection() {
      if (store.readOnly_) store.close();
    }
  };

  void openHeld();
  void openHeldForReading();
  void connect();
  void connectForReading();
  std::string damagedForReading(const std::string& why) const;
  void close();
  void rebuildHeld(const std::string& why);
  void setAside(const std::string& why);
  int readVersion();
  void bringForward(int version);

  std::filesystem::path file_;
  std::string key_;
  StoreSchema schema_;
  std::string name_;
  std::unique_ptr<Ym::IPCriticalSection> lock_;
  std::mutex threads_;  // one thread at a time on the connection
  sqlite3* db_ = nullptr;
  StoreOpening opening_ = StoreOpening::opened;
  int foundVersion_ = 0;
  std::string note_;
  uint64_t rebuilds_ = 0;
  bool readOnly_ = false;
};

}  // namespace netflowhost
