// The scene for database tests: the base library played inside the test
// process (writeLog captured, generateUuid answering a fixed text) and file
// calls that can be made to fail, all through the platform seam; a raw
// connection of the test's own and whole-file helpers.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "fake_base.h"

namespace ymtest {

// The database code logs and names a discarded file by a fresh UUID.
// Installs itself for its lifetime; one at a time.
class DbTestEnv : public ymtest::FakeBase {
 public:
  DbTestEnv() : FakeBase(kWriteLog | kGenerateUuid) {}
};

// A connection of the test's own; with a key, keyed like the add-in's
// (passphrase, then 10000 key-derivation iterations).
class RawDb {
 public:
  RawDb(const std::string& file, const std::string& key);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  int exec(const std::string& sql);
  // The first column of the first row as text ("" when none).
  std::string text(const std::string& sql);
  // The first column of every row as text.
  std::vector<std::string> texts(const std::string& sql);
  // Every row as its columns joined by one blank (NULL as "-").
  std::vector<std::string> rows(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// Counts from now on the engine's own full key derivations from a
// passphrase (the 10000-round ones), by wrapping its crypto provider; the
// count since the first call.
void countEngineDerivations();
unsigned engineDerivations();

// Whole-file helpers.
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// A fresh empty folder for one test, and its removal.
std::string freshDbFolder(const std::string& name);
void removeFolder(const std::string& folder);

}  // namespace ymtest
