#include "storage/network_action_storage.h"

#include "host/current_user.h"
#include "storage/database_location.h"
#include "ym/platform/env.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {

namespace {

constexpr const char* kFunction = "ymnetflowaction::NetworkActionStorage::NetworkActionStorage";

// Why the database of `userId` must not be placed, or null when it may.
// Both the user id and the seed come from other libraries: neither may
// steer the path out of the user's own folder.
const char* placementProblem(const std::string& userId, Folders folders) {
  // The folder is named by the UTF-16 form of the id and the key by its
  // bytes: ill-formed bytes would give several ids one folder.
  if (!isValidUtf8(userId)) {
    return "NetworkActionStorage::NetworkActionStorage user id is not valid UTF-8, database not opened";
  }
  if (!isSafePathPart(userId)) {
    return "NetworkActionStorage::NetworkActionStorage user id is not one path part, database not opened";
  }
  // The seed is the product's own value and may take any form; only one
  // that would lead out of its folder is refused.
  ym::wstring seedFolder;
  if (!seedFolderPath(securitySeed(), seedFolder)) {
    return "NetworkActionStorage::NetworkActionStorage security seed would leave its folder, database not opened";
  }
  // Without a home folder the path would start at the root of the drive.
  if (getDocumentsDirectory(folders).empty()) {
    return "NetworkActionStorage::NetworkActionStorage no home directory, database not opened";
  }
  return nullptr;
}

// The current user once more, when it names a folder of its own. An empty
// id would make the stale folder the seed folder (or Documents) itself, and
// emptying that would take files that are not ours.
bool currentUserFolderId(std::string& out) {
  out = currentUserId();
  return !out.empty() && isSafePathPart(out) && ownsUserFolder(out);
}

constexpr const ym::wchar* kDatabaseFiles[] = {YM_W("netflow.dat"), YM_W("netflow.dat-wal"),
                                               YM_W("netflow.dat-shm")};

// Deletes the database with its write-ahead log and shared-memory index (a
// fresh file must never replay an old log), within the folder held as
// itself. A database folder that is a link leads out of the user's folder:
// the link goes and what lies behind it stays; the fresh database is made
// in a folder of the user's own. (With an empty user id the folder is the
// seed folder, which is not ours to unlink.)
void deleteDatabaseFiles(const std::string& userId) {
  ym::os::Env& env = ym::os::env();
  const ym::wstring path = getDatabasePath(userId);
  const ym::wstring folder = path.substr(0, path.size() - ym::wstring_view(kDatabaseFiles[0]).size() - 1);
  if (auto held = env.holdFolder(folder)) {
    for (const ym::wchar* name : kDatabaseFiles) held->removeEntry(name);
    return;
  }
  ym::os::DirEntry entry{};
  if (!userId.empty() && env.describeEntry(folder, entry) && entry.isLink) {
    YM_LOG_AS(ym::log::kError, kFunction,
              "NetworkActionStorage::NetworkActionStorage database folder is a link, only the link is removed");
    env.removeLink(folder);
  }
}

// Deletes the database, then moves the database folder aside and empties
// what lies aside. Nothing is reached through a link.
void clearStore(const std::string& userId) {
  YM_LOG_AS(ym::log::kInfo, kFunction, "NetworkActionStorage::NetworkActionStorage clear database");
  ym::os::Env& env = ym::os::env();
  deleteDatabaseFiles(userId);

  // The current user is asked anew at every step, as it may change while
  // we clear; a step whose answer names no folder of its own is skipped.
  std::string current;
  bool skipped = false;
  ym::wstring stale;
  if (currentUserFolderId(current)) {
    stale = getStaleFolderPath(current);
  } else {
    skipped = true;
  }
  if (currentUserFolderId(current) && !stale.empty()) {
    const ym::wstring folder = getUserFolder(current, YM_W("netflowaction"));
    createDirectories(folder);
    env.moveFile(folder, stale);  // fails while the stale folder exists
  } else {
    skipped = true;
  }
  if (currentUserFolderId(current)) {
    const ym::wstring again = getStaleFolderPath(current);
    if (!again.empty()) removeFolderFiles(again);
  } else {
    skipped = true;
  }
  if (skipped) {
    YM_LOG_AS(ym::log::kError, kFunction,
              "NetworkActionStorage::NetworkActionStorage no current user folder, stale folder left alone");
  }
}

// A reader's database that refuses its file for `why` without opening it.
std::unique_ptr<NetworkActionDB> refusedDatabase(sqlite_helper::unreadable reason, std::string detail) {
  auto db = std::make_unique<NetworkActionDB>(ym::wstring(), std::string(), false, sqlite::open_mode::read_only);
  db->refuse(sqlite_helper::read_refusal{reason, std::move(detail)});
  return db;
}

// The reader's storage: the same place, key and lock, nothing made or
// cleared; a file that is missing, empty or oversized is refused as it is.
std::unique_ptr<NetworkActionDB> readerDatabase(const std::string& userId) {
  using sqlite_helper::unreadable;
  if (const char* problem = placementProblem(userId, Folders::Leave)) {
    YM_LOG_AS(ym::log::kError, kFunction, problem);
    return refusedDatabase(unreadable::cannot_open, problem);
  }
  const ym::wstring path = getDatabasePath(userId, Folders::Leave);
  const int64_t size = getFileSize(path);
  if (size < 0) return refusedDatabase(unreadable::missing, "");
  if (!ownsUserFolder(userId, Folders::Leave)) {
    return refusedDatabase(unreadable::cannot_open, "the user folder that answers to this id is not under exactly "
                                                    "that name (another id's)");
  }
  if (size == 0) return refusedDatabase(unreadable::cannot_open, "the file is empty");
  if (size > kMaxDatabaseBytes) return refusedDatabase(unreadable::too_large, std::to_string(size));
  const std::string key = makeDatabaseKey(userId);
  if (key.empty()) {
    return refusedDatabase(unreadable::cannot_open, "no database key (the digest service is unavailable)");
  }
  if (path != getDatabasePath(userId, Folders::Leave) || makeDatabaseKey(userId) != key) {
    return refusedDatabase(unreadable::cannot_open, "the security seed changed while placing the database");
  }
  return std::make_unique<NetworkActionDB>(path, key, true, sqlite::open_mode::read_only);
}

}  // namespace

NetworkActionStorage::NetworkActionStorage(const std::string& userId, DatabaseAccess access) {
  if (access == DatabaseAccess::ReadOnly) {
    db_ = readerDatabase(userId);
    return;
  }
  if (const char* problem = placementProblem(userId, Folders::Make)) {
    YM_LOG_AS(ym::log::kError, kFunction, problem);
    db_ = std::make_unique<NetworkActionDB>(ym::wstring(), std::string(), false);
    return;
  }
  const ym::wstring sizedPath = getDatabasePath(userId);
  // The folders exist now; a folder that only answers to this id (another
  // id's, under another letter case or a second name) would open that id's
  // file under this id's key and throw it away.
  if (!ownsUserFolder(userId)) {
    YM_LOG_AS(ym::log::kError, kFunction,
              "NetworkActionStorage::NetworkActionStorage user id does not name a folder of its own, database not "
              "opened");
    db_ = std::make_unique<NetworkActionDB>(ym::wstring(), std::string(), false);
    return;
  }
  const int64_t size = getFileSize(sizedPath);
  if (size > kMaxDatabaseBytes) clearStore(userId);

  const std::string key = makeDatabaseKey(userId);
  const ym::wstring path = getDatabasePath(userId);
  // Path and key each read the seed anew. One read that failed on the way
  // gives the key of another database, and opening the real file with it
  // would throw that file away: only a placement that comes out the same
  // twice is used.
  if (path != sizedPath || makeDatabaseKey(userId) != key) {
    YM_LOG_AS(ym::log::kError, kFunction,
              "NetworkActionStorage::NetworkActionStorage security seed changed while placing the database, "
              "database not opened");
    db_ = std::make_unique<NetworkActionDB>(ym::wstring(), std::string(), false);
    return;
  }
  // Without a key the file would be written in the clear: better no history.
  if (key.empty()) {
    YM_LOG_AS(ym::log::kError, kFunction,
              "NetworkActionStorage::NetworkActionStorage no database key (digest service unavailable), database "
              "not opened");
  }
  db_ = std::make_unique<NetworkActionDB>(path, key, !key.empty());
}

NetworkActionStorage::~NetworkActionStorage() {
  // Closing the connection touches the file's locks and its shared index,
  // so it runs under the database's lock like every other use of the file;
  // otherwise a statement in another process can meet SQLITE_BUSY. A handle
  // of its own holds the lock: the object's own goes with the object.
  // (Without it the engine's own locks still keep the file whole.)
  if (!db_ || db_->storage.retain_count() <= 0) return;
  Ym::IPCriticalSection closing(db_->lock.name(), db_->lock.guardedFile());
  Ym::IPLockGuard guard(closing, std::nothrow);
  db_.reset();
}

}  // namespace ymnetflowaction
