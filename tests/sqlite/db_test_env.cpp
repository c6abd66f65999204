/*
 * Gives the database tests a raw connection, whole-file access and a count of the key derivations
 * the engine runs itself. The count comes from swapping the provider's derivation function for one
 * that counts and then forwards to the saved original. The swap must come before the connections
 * it is meant to observe. The counter is shared by the whole process and never reset, so a test
 * compares two readings.
 */
#include "db_test_env.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "fresh_folder.h"

extern "C" {
// The engine's crypto provider, through which each key derivation of its
// own passes (declared by the engine's sources).
#include "tsrc/sqlcipher.h"
void sqlcipher_activate();
}

namespace ymtest {

// The key goes in before any statement, since the engine needs it to read the first page. The
// iteration count follows while nothing has been read yet; an empty key leaves the connection
// plain.
RawDb::RawDb(const std::string& file, const std::string& key) {
  sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (!key.empty()) {
    sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
    exec("PRAGMA kdf_iter = 10000");
  }
}

RawDb::~RawDb() { sqlite3_close(db_); }

int RawDb::exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

std::string RawDb::text(const std::string& sql) {
  const std::vector<std::string> all = texts(sql);
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> RawDb::texts(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  // A statement that does not prepare gives an empty list, just as one without rows does.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    // The engine's text lasts only until the next step, so it is copied here; NULL becomes "".
    out.push_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  sqlite3_finalize(st);
  return out;
}

std::vector<std::string> RawDb::rows(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      // The columns 1, NULL and 'a' give "1 - a".
      row += (i ? " " : "") + std::string(t ? reinterpret_cast<const char*>(t) : "-");
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  return out;
}

namespace {

std::atomic<unsigned> engineDerivationCount{0};
int (*engineKdf)(void*, const unsigned char*, int, unsigned char*, int, int, int, unsigned char*) = nullptr;

int countingKdf(void* ctx, const unsigned char* pass, int passLength, unsigned char* salt, int saltLength,
                int rounds, int keyLength, unsigned char* key) {
  // The HMAC key takes two rounds; the page key the count the helper sets.
  if (rounds == 10000) engineDerivationCount.fetch_add(1);
  return engineKdf(ctx, pass, passLength, salt, saltLength, rounds, keyLength, key);
}

}  // namespace

void countEngineDerivations() {
  static std::once_flag once;
  // A second swap would save countingKdf as the engine's function, and it would then call itself
  // without end.
  std::call_once(once, [] {
    sqlite3_initialize();  // the activation below needs the engine initialised
    sqlcipher_activate();  // registers the provider; every context made later copies it
    sqlcipher_provider* provider = sqlcipher_get_provider();
    engineKdf = provider->kdf;
    provider->kdf = countingKdf;
  });
}

unsigned engineDerivations() { return engineDerivationCount.load(); }

std::string readFileBytes(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string freshDbFolder(const std::string& name) { return ymtest::freshFolder("ymdbtest-" + name + "-").string(); }

void removeFolder(const std::string& folder) {
  // Taking the error code keeps a failed removal from throwing out of a test's TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace ymtest
