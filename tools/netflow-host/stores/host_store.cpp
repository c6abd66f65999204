/*
 * Keeps one encrypted SQLite file per user and schema, in a folder of the host's own next to the
 * one holding the database. open checks ownership, derives the key, takes a lock shared between
 * processes and lets openHeld create, upgrade or rebuild the file. openForReading goes a similar
 * way but gives up wherever open would change something. Functions with "Held" in their name
 * expect the caller to hold that lock through a Hold. Damage leads to setAside, which renames the
 * file so that a new one can take its path.
 */
#include "stores/host_store.h"

#include <sqlite3.h>

#include <cstdio>

#include "sqlite/connection.h"
#include "sqlite/error.h"
#include "sqlite/sqlite3_open.h"
#include "storage/database_location.h"
#include "ym/clock.h"
#include "ym/platform/env.h"
#include "ym/platform/owner_only_file.h"
#include "ym/platform/text.h"
#include "ymcore/utils/safe_lock_ipc.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

// The engine's settings of every connection to a store: the add-in's
// iteration count, and pages of 4 KiB (the engine's own default of 1 KiB
// spends a larger share of each page on its cipher's reserve).
constexpr int kKdfIterations = sqlite_helper::storage_t<sqlite::storage, 1, 0, Ym::IPCriticalSection>::kdf_iterations;
// A store can be read only with the page size and iteration count it was written with. After a
// change to either, existing files fail with SQLITE_NOTADB, which openHeld takes for damage and
// sets aside.
constexpr int kPageSize = 4096;
// How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
constexpr int kBusyMs = 10000;

ym::wstring wide(const fs::path& path) { return ym::os::fromUtf8(path.u8string()); }

std::string lastErrorText() { return "system error " + std::to_string(ym::os::env().lastError()); }

// "20260102T030405Z" for `ms` (the proleptic Gregorian calendar, UTC).
std::string utcStamp(int64_t ms) {
  int64_t seconds = ms / 1000;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 leave a negative rest and borrow a day: -1
  // second becomes day -1 and 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date.
  days += 719468;
  // Days now count from 0000-03-01, in eras of 400 years or 146097 days. For ms 0, days is 719468,
  // era 4, doe 135080, yoe 369 and doy 306; mp is then 10, which gives day 1, month 1 and year
  // 1970.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // count as the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0 to February as 11, which puts the leap day at the very end of the
  // year; five months from March on span 153 days.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year that began before them, so they need one
  // year more.
  const int64_t year = yoe + era * 400 + (month <= 2);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld%02lld%02lldT%02lld%02lld%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

}  // namespace

void StoreSql::exec(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  // The engine allocates the message and the caller must free it, also on failure; null is
  // accepted. The error itself is raised from the connection and the code.
  sqlite3_free(message);
  if (rc != SQLITE_OK) sqlite::raise(db_, rc);
}

sqlite::statement StoreSql::prepare(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles the first statement of `sql`; with no tail pointer, text after it would go unnoticed.
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    sqlite::raise(db_, rc);
  }
  return sqlite::statement(db_, stmt);
}

// Counts the rows of the latest INSERT, UPDATE or DELETE on this connection, so read it before
// running another.
int64_t StoreSql::changes() const { return sqlite3_changes(db_); }

std::string storeOpeningName(StoreOpening opening) {
  switch (opening) {
    case StoreOpening::opened: return "opened";
    case StoreOpening::created: return "created";
    case StoreOpening::upgraded: return "upgraded";
    case StoreOpening::rebuilt: return "rebuilt";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn about an enumerator without a name.
  return "opened";
}

// Two levels up from the file: "u/netflow/x.dat" gives "u/netflow-host".
fs::path hostStoreFolder(const fs::path& databaseFile) {
  return databaseFile.parent_path().parent_path() / "netflow-host";
}

// Only these two codes let a file be set aside; a busy, full or failing disk must not cost a
// store. SQLITE_NOTADB also comes from a key that does not fit, and from readVersion for tables
// without a version.
bool HostStore::isDamage(const std::exception& e) {
  return sqlite::is_error(e, SQLITE_NOTADB) || sqlite::is_error(e, SQLITE_CORRUPT);
}

// name_ is copied from schema_, as the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so schema_ must be declared before name_.
HostStore::HostStore(fs::path file, std::string key, StoreSchema schema)
    : file_(std::move(file)), key_(std::move(key)), schema_(std::move(schema)), name_(schema_.name) {}

HostStore::~HostStore() {
  close();
  // Writing through a volatile pointer keeps the compiler from dropping the wipe of memory that is
  // about to be freed.
  volatile char* p = key_.empty() ? nullptr : &key_[0];
  for (size_t i = 0; i < key_.size(); ++i) p[i] = 0;
}

std::unique_ptr<HostStore> HostStore::open(const fs::path& databaseFile, const std::string& userId,
                                           const StoreSchema& schema) {
  const std::string what = "the " + schema.name + " store";
  if (userId.empty() || !ymnetflowaction::isSafePathPart(userId)) {
    throw StoreUnavailable(what + " needs a user id that names a folder of its own");
  }
  const fs::path userFolder = databaseFile.parent_path().parent_path();
  const fs::path folder = hostStoreFolder(databaseFile);
  ym::os::Env& env = ym::os::env();
  // Only the account the user's folder belongs to makes or opens its
  // stores: a process with more rights (root over another account's home)
  // would leave files the owner cannot open, or open files by a path the
  // owner controls.
  if (!env.pathExists(wide(userFolder))) {
    throw StoreUnavailable(what + ": " + userFolder.u8string() + " does not exist (the add-in makes it)");
  }
  if (!ym::os::ownedByCaller(wide(userFolder))) {
    throw StoreUnavailable(what + ": " + userFolder.u8string() +
                           " belongs to another account; only its owner makes or opens its stores");
  }
  // Ownership and access are tested once the folder exists, so one that was there before must pass
  // the same tests as a new one.
  if (!env.createDirectories(wide(folder)) || !ym::os::ownedByCaller(wide(folder)) ||
      env.writableByOthers(wide(folder))) {
    throw StoreUnavailable(what + ": " + folder.u8string() + " is not a folder of this account's alone (" +
                           lastErrorText() + ")");
  }
  std::string key = ymnetflowaction::makeDatabaseKey(userId);
  if (key.empty()) throw StoreUnavailable(what + ": no key can be derived (the digest service is unavailable)");
  std::unique_ptr<HostStore> store(new HostStore(folder / (schema.name + ".dat"), std::move(key), schema));
  const ym::wstring file = wide(store->file_);
  // Named after the file, so processes opening the same store meet at the same lock. It must be
  // set before a Hold is built, which uses it at once.
  store->lock_ = std::make_unique<Ym::IPCriticalSection>(ymnetflowaction::makeDatabaseLockName(file), file);
  // Declared after `store`, so if openHeld throws, the lock is released before the store that owns
  // it is destroyed.
  Hold hold(*store);
  store->openHeld();
  return store;
}

// Returns null when there is no file yet, and throws StoreUnavailable for one it will not or
// cannot read. It creates no folder.
std::unique_ptr<HostStore> HostStore::openForReading(const fs::path& databaseFile, const std::string& userId,
                                                     const StoreSchema& schema) {
  const std::string what = "the " + schema.name + " store";
  if (userId.empty() || !ymnetflowaction::isSafePathPart(userId)) {
    throw StoreUnavailable(what + " needs a user id that names a folder of its own");
  }
  const fs::path userFolder = databaseFile.parent_path().parent_path();
  const fs::path folder = hostStoreFolder(databaseFile);
  const fs::path file = folder / (schema.name + ".dat");
  ym::os::Env& env = ym::os::env();
  std::error_code error;
  // symlink_status does not follow links, so a link at this path is not a regular file and is
  // refused below.
  const fs::file_status status = fs::symlink_status(file, error);
  // Asked before `error`, because a missing file may set the error code as well.
  if (status.type() == fs::file_type::not_found) return nullptr;
  if (error || status.type() != fs::file_type::regular) {
    throw StoreUnavailable(what + ": " + file.u8string() + " is not a file of its own; it is left as it is");
  }
  // As for writing, only the account that owns the folders opens the file.
  for (const fs::path& part : {userFolder, folder, file}) {
    if (!ym::os::ownedByCaller(wide(part))) {
      throw StoreUnavailable(what + ": " + part.u8string() +
                             " belongs to another account; only its owner opens its stores");
    }
  }
  if (env.writableByOthers(wide(folder)) || env.writableByOthers(wide(file))) {
    throw StoreUnavailable(what + ": " + file.u8string() + " is not this account's alone; it is left as it is");
  }
  std::string key = ymnetflowaction::makeDatabaseKey(userId);
  if (key.empty()) throw StoreUnavailable(what + ": no key can be derived (the digest service is unavailable)");
  std::unique_ptr<HostStore> store(new HostStore(file, std::move(key), schema));
  // Makes rebuild refuse, so a reader never sets the file aside.
  store->readOnly_ = true;
  const ym::wstring wideFile = wide(store->file_);
  store->lock_ = std::make_unique<Ym::IPCriticalSection>(ymnetflowaction::makeDatabaseLockName(wideFile), wideFile);
  Hold hold(*store);
  store->openHeldForReading();
  return store;
}

// If the lock is not taken the constructor throws and the destructor does not run, so a lock that
// was never held is not released.
HostStore::Hold::Hold(HostStore& store) : store_(store) {
  if (!store_.lock_->takeMutex()) {
    throw StoreUnavailable("the " + store_.name_ + " store's lock " + store_.file_.u8string() +
                           "-lock cannot be taken");
  }
}

HostStore::Hold::~Hold() { store_.lock_->unlockMutex(); }

HostStore::Rollback::~Rollback() {
  // `done` is set after COMMIT succeeds; an exception on the way there leaves it false and ends up
  // in the rollback.
  if (done) return;
  // The engine may have ended the transaction itself (a full disk).
  if (!sqlite3_get_autocommit(sql.handle())) sqlite3_exec(sql.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void HostStore::connect() {
  const ym::wstring file = wide(file_);
  // The file, its log and its index are the owner's alone. The engine gives
  // a new log and index the mode of the file; narrowing any left over by an
  // older build keeps them so too.
  for (const ym::wstring& part : {file, file + YM_W("-wal"), file + YM_W("-shm")}) {
    // The log and index are looked at only when present; the main file always goes on to
    // prepareOwnerOnlyFile.
    if (part != file && !ym::os::env().pathExists(part)) continue;
    if (!ym::os::prepareOwnerOnlyFile(part) || ym::os::env().writableByOthers(part)) {
      throw StoreUnavailable("the " + name_ + " store " + ym::os::toUtf8(part) +
                             " cannot be made this account's alone (" + lastErrorText() + ")");
    }
  }
  // Without SQLITE_OPEN_CREATE the engine makes no file, so it has to exist after the loop above.
  const int rc = sqlite3_open_v2(file_.u8string().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. The error is built from it first, then the
    // handle is closed.
    const sqlite::sqlite_error error = sqlite::make_error(db_, rc);
    close();
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " cannot be opened: " + error.what());
  }
  // The key comes first, then the cipher settings, all before anything reads the file, because the
  // first page is already decrypted with them. A key that does not fit goes unnoticed here and
  // shows in readVersion.
  sqlite3_key(db_, key_.data(), static_cast<int>(key_.size()));
  StoreSql sql(db_);
  sql.exec("PRAGMA cipher_page_size = " + std::to_string(kPageSize));
  sql.exec("PRAGMA kdf_iter = " + std::to_string(kKdfIterations));
  sqlite3_busy_timeout(db_, kBusyMs);
}

void HostStore::connectForReading() {
  // The engine holds the file read-only; how its log stands decides how it
  // is shared (sqlite/connection.h), and nothing is made beside it.
  std::string uri;
  try {
    uri = sqlite::connection_holder(file_.u8string(), sqlite::open_mode::read_only).read_only_uri();
  } catch (const std::exception& e) {
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " cannot be read: " + e.what());
  }
  const int rc = sqlite3_open_v2(uri.c_str(), &db_, sqlite::connection_holder::read_only_flags, nullptr);
  if (rc != SQLITE_OK) {
    const sqlite::sqlite_error error = sqlite::make_error(db_, rc);
    close();
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " cannot be read: " + error.what());
  }
  // Key and cipher settings must match those in connect, in the same order, or the file cannot be
  // decrypted.
  sqlite3_key(db_, key_.data(), static_cast<int>(key_.size()));
  StoreSql sql(db_);
  sql.exec("PRAGMA cipher_page_size = " + std::to_string(kPageSize));
  sql.exec("PRAGMA kdf_iter = " + std::to_string(kKdfIterations));
  sqlite3_busy_timeout(db_, kBusyMs);
}

std::string HostStore::damagedForReading(const std::string& why) const {
  return "the " + name_ + " store " + file_.u8string() + " is damaged (" + why +
         "); it is left as it is for the program that keeps it, which sets it aside and makes it anew";
}

void HostStore::openHeldForReading() {
  connectForReading();
  ReadConnection reading{*this};
  int version = 0;
  try {
    version = readVersion();
  } catch (const std::exception& e) {
    if (isDamage(e)) throw StoreUnavailable(damagedForReading(e.what()));
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " cannot be read: " + e.what());
  }
  foundVersion_ = version;
  const std::string found = " (version " + std::to_string(version) + "; this build reads " +
                            std::to_string(schema_.version) + "); it is left as it is";
  // readVersion throws for tables without a version, so 0 here means a file with no tables in it.
  if (version == 0) {
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " holds no store yet");
  }
  if (version > schema_.version) {
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " was made by a newer build" + found);
  }
  // Bringing it forward would write, which a reader may not do: a version 1 file is refused by a
  // build whose schema is at 2.
  if (version < schema_.version) {
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " was made by an older build" + found +
                           " until the program that keeps it brings it forward");
  }
  opening_ = StoreOpening::opened;
}

void HostStore::close() {
  // With statements still open, sqlite3_close_v2 puts off the real close until the last is
  // finalized. Setting db_ to null lets close be called again.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// The first read of the file's content after connecting, so a wrong key or a damaged start shows
// up here. SQLite reports user_version 0 for a database where it was never set.
int HostStore::readVersion() {
  StoreSql sql(db_);
  sqlite::statement st = sql.prepare("PRAGMA user_version");
  const int version = st.step() ? static_cast<int>(st.column_int64(0)) : 0;
  sqlite::statement tables = sql.prepare("SELECT count(*) FROM sqlite_master");
  const int64_t count = tables.step() ? tables.column_int64(0) : 0;
  // A file with tables but no version is no store this program made.
  if (version == 0 && count > 0) throw sqlite::sqlite_error(SQLITE_NOTADB, "tables without a store version");
  return version;
}

void HostStore::openHeld() {
  connect();
  int version = 0;
  try {
    version = readVersion();
  } catch (const std::exception& e) {
    // Anything but damage, such as a lock held too long, leaves the file where it is.
    if (!isDamage(e)) {
      close();
      throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " cannot be read: " + e.what());
    }
    setAside(e.what());
    opening_ = StoreOpening::rebuilt;
    connect();
    version = 0;
  }
  foundVersion_ = opening_ == StoreOpening::rebuilt ? 0 : version;
  // Tested before the journal mode is set, since that can write to the file and a newer build's
  // store must stay untouched.
  if (version > schema_.version) {
    close();
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " was made by a newer build (version " +
                           std::to_string(version) + "; this build reads " + std::to_string(schema_.version) +
                           "); it is left as it is");
  }
  StoreSql sql(db_);
  sql.exec("PRAGMA journal_mode = WAL");
  // A commit that a power cut takes away leaves the store whole, one fill
  // older; the next fill reads it again.
  sql.exec("PRAGMA synchronous = NORMAL");
  try {
    bringForward(version);
  } catch (const std::exception& e) {
    // readVersion touches little of the file, so damage deeper in may surface only while tables
    // are made or upgraded. Other errors pass to the caller, with the open step rolled back.
    if (!isDamage(e)) throw;
    rebuildHeld(e.what());
  }
  if (opening_ != StoreOpening::rebuilt) {
    // With a schema at version 3, a file found at 0 counts as created, at 1 or 2 as upgraded and
    // at 3 as opened.
    opening_ = version == 0 ? StoreOpening::created
               : version < schema_.version ? StoreOpening::upgraded
                                           : StoreOpening::opened;
  }
}

void HostStore::bringForward(int version) {
  StoreSql sql(db_);
  if (version == 0) {
    // IMMEDIATE takes the write lock at once, so a competing writer is met here and not halfway
    // through. A new store gets the current schema directly, without the upgrade steps.
    sql.exec("BEGIN IMMEDIATE");
    Rollback guard{sql};
    schema_.create(sql);
    // user_version is part of the transaction, so tables and version appear together or not at
    // all.
    sql.exec("PRAGMA user_version = " + std::to_string(schema_.version));
    sql.exec("COMMIT");
    guard.done = true;
    return;
  }
  // Each step commits with its version: a step cut short leaves the file
  // at the version before it, which the next open brings forward again.
  for (int from = version; from < schema_.version; ++from) {
    sql.exec("BEGIN IMMEDIATE");
    Rollback guard{sql};
    // upgrades[n - 1] leads from version n to n + 1: from 1 to 3, upgrades[0] runs and then
    // upgrades[1]. A missing or empty entry just raises the version.
    const size_t step = static_cast<size_t>(from - 1);
    if (step < schema_.upgrades.size() && schema_.upgrades[step]) schema_.upgrades[step](sql);
    sql.exec("PRAGMA user_version = " + std::to_string(from + 1));
    sql.exec("COMMIT");
    guard.done = true;
  }
}

void HostStore::rebuild(const std::string& why) {
  if (readOnly_) throw std::logic_error("the " + name_ + " store was opened for reading only");
  // Threads of this process queue here first, then the Hold keeps out other processes. openHeld
  // already has the lock and therefore calls rebuildHeld itself.
  std::lock_guard<std::mutex> turn(threads_);
  Hold hold(*this);
  rebuildHeld(why);
}

void HostStore::rebuildHeld(const std::string& why) {
  setAside(why);
  opening_ = StoreOpening::rebuilt;
  connect();
  bringForward(0);
  StoreSql sql(db_);
  // The new file starts in the default journal mode, and `synchronous` belongs to the connection,
  // so both are set again. The journal mode cannot change into WAL inside a transaction;
  // bringForward has committed by now.
  sql.exec("PRAGMA journal_mode = WAL");
  sql.exec("PRAGMA synchronous = NORMAL");
}

void HostStore::setAside(const std::string& why) {
  // Closed before the move: an open handle would stay with the renamed file, and on Windows it can
  // block the rename.
  close();
  ym::os::Env& env = ym::os::env();
  const ym::wstring file = wide(file_);
  std::string unique = sqlite_helper::fresh_unique_text();
  std::string suffix = ".damaged-" + utcStamp(ym::nowMs()) + (unique.empty() ? "" : "-" + unique);
  // Never over another file: a later name when this one is taken.
  for (int attempt = 1; env.pathExists(file + ym::os::fromUtf8(suffix)); ++attempt) {
    // The numbered name replaces the one with the unique text, and the stamp is taken afresh on
    // each try.
    suffix = ".damaged-" + utcStamp(ym::nowMs()) + "-" + std::to_string(attempt);
  }
  const ym::wstring aside = file + ym::os::fromUtf8(suffix);
  // If the move fails the damaged file is still in place, so this throws rather than let a new
  // store be built over it.
  if (!env.moveFile(file, aside)) {
    throw StoreUnavailable("the " + name_ + " store " + file_.u8string() + " is damaged (" + why +
                           ") and cannot be set aside (" + lastErrorText() + ")");
  }
  // A log or index of the old file must never be replayed into the new one.
  for (const ym::wchar* part : {YM_W("-wal"), YM_W("-shm")}) {
    // SQLite finds a log by the database's name plus "-wal", so moving it under the new name keeps
    // it with the old file. When it cannot be moved it is deleted, as it must not stay at the old
    // name.
    if (env.pathExists(file + part) && !env.moveFile(file + part, aside + part)) env.deleteFile(file + part);
  }
  // Counted only once the main file has moved.
  ++rebuilds_;
  note_ = "the damaged file was set aside as " + ym::os::toUtf8(aside) + " (" + why + ")";
}

}  // namespace netflowhost
