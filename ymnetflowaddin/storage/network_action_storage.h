// A user's database as a facade owns it: places the file, clears a store
// that grew too large, derives the key and builds the NetworkActionDB.
// Nothing is opened here; the first database operation opens the file.
#pragma once

#include <memory>
#include <string>

#include "storage/database_access.h"
#include "storage/network_action_db.h"

namespace ymnetflowaction {

// A store larger than this is cleared when a facade is built for it.
inline constexpr int64_t kMaxDatabaseBytes = 524288000;  // 500 MiB

class NetworkActionStorage {
 public:
  // The database of `userId`. When the user id or the security seed is not
  // valid UTF-8 or not usable as one path component, the user folder that
  // answers to the id is not under exactly that name (another id's folder),
  // the home folder is unknown, or no key can be derived, the database is
  // built unopenable (its operations give their not-open results) and one
  // error line says why; a reader's also refuses a missing, empty or
  // oversized file so.
  explicit NetworkActionStorage(const std::string& userId, DatabaseAccess access = DatabaseAccess::AddIn);
  ~NetworkActionStorage();
  NetworkActionStorage(const NetworkActionStorage&) = delete;
  NetworkActionStorage& operator=(const NetworkActionStorage&) = delete;

  NetworkActionDB* db() { return db_.get(); }

 private:
  std::unique_ptr<NetworkActionDB> db_;
};

}  // namespace ymnetflowaction
