// The scene for database tests: a stand-in ymcore.dll inside the test
// process (writeLog captured, generateUuid answering a fixed text) and file
// calls that can be made to fail, all through the platform seam.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "log_record.h"
#include "ym/platform/env_wrapper.h"

namespace dbtest {

using ymtest::LogRecord;

class DbTestEnv : public ym::os::EnvWrapper {
 public:
  // Installs itself for its lifetime; one at a time.
  DbTestEnv();
  ~DbTestEnv() override;

  ym::os::ModuleHandle findLoadedModule(ym::wstring_view name) override;
  void* findExport(ym::os::ModuleHandle module, const char* name) override;
  bool deleteFile(ym::wstring_view path) override;
  bool moveFile(ym::wstring_view from, ym::wstring_view to) override;
  uint32_t lastError() override;

  // The messages logged at `level` (with `function` when given).
  std::vector<std::string> messages(int level, const std::string& function = std::string()) const;

  std::vector<LogRecord> logs;
  std::vector<std::string> deleted;  // every deleteFile path asked for (UTF-8)
  std::vector<std::string> moved;    // every moveFile target asked for (UTF-8)
  bool failDelete = false;
  bool failMove = false;
  std::string uuid = "5F1E0C2B-UUID";
  int uuidReleases = 0;

 private:
  ym::os::ScopedEnv scoped_;
  uint32_t injectedError_ = 0;
};

// The environment in force during a test (null outside one).
DbTestEnv* currentEnv();

// The error code reported for an injected delete or move failure.
inline constexpr uint32_t kInjectedError = 32;  // ERROR_SHARING_VIOLATION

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
std::string freshFolder(const std::string& name);
void removeFolder(const std::string& folder);

}  // namespace dbtest
