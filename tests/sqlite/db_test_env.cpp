#include "db_test_env.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <utility>

#include "ymcore/ymcore.h"

extern "C" {
// The engine's crypto provider, through which each key derivation of its
// own passes (declared by the engine's sources).
#include "tsrc/sqlcipher.h"
void sqlcipher_activate();
}

namespace dbtest {
namespace {

char moduleTag;  // its address is the stand-in module's handle
DbTestEnv* current = nullptr;

void writeLog(int level, const char*, int, const char* function, const char* message, size_t length) {
  if (current) current->logs.push_back({level, function ? function : "", std::string(message, length)});
}

class UuidBuffer final : public Ym::Buffer {
 public:
  explicit UuidBuffer(std::string text) : text_(std::move(text)) {}
  void addRef() override {}
  int32_t release() override {
    if (current) ++current->uuidReleases;
    delete this;
    return 1;
  }
  const char* data() const override { return text_.data(); }
  size_t size() const override { return text_.size(); }

 private:
  std::string text_;
};

Ym::Buffer* generateUuid() { return new UuidBuffer(current ? current->uuid : std::string()); }

}  // namespace

DbTestEnv::DbTestEnv() : EnvWrapper(ym::os::systemEnv()), scoped_(*this) { current = this; }
DbTestEnv::~DbTestEnv() { current = nullptr; }

DbTestEnv* currentEnv() { return current; }

ym::os::ModuleHandle DbTestEnv::findLoadedModule(ym::wstring_view name) {
  if (name == ym::wstring_view(YMCORE_MODULE)) return &moduleTag;
  return target().findLoadedModule(name);
}

void* DbTestEnv::findExport(ym::os::ModuleHandle module, const char* name) {
  if (module != &moduleTag) return target().findExport(module, name);
  const std::string wanted(name);
  if (wanted == "writeLog") return reinterpret_cast<void*>(&writeLog);
  if (wanted == "generateUuid") return reinterpret_cast<void*>(&generateUuid);
  return nullptr;
}

bool DbTestEnv::deleteFile(ym::wstring_view path) {
  deleted.push_back(ym::os::toUtf8(path));
  if (failDelete) {
    injectedError_ = kInjectedError;
    return false;
  }
  return target().deleteFile(path);
}

bool DbTestEnv::moveFile(ym::wstring_view from, ym::wstring_view to) {
  moved.push_back(ym::os::toUtf8(to));
  if (failMove) {
    injectedError_ = kInjectedError;
    return false;
  }
  return target().moveFile(from, to);
}

uint32_t DbTestEnv::lastError() {
  if (injectedError_) return std::exchange(injectedError_, 0);
  return target().lastError();
}

std::vector<std::string> DbTestEnv::messages(int level, const std::string& function) const {
  std::vector<std::string> out;
  for (const LogRecord& r : logs) {
    if (r.level == level && (function.empty() || r.function == function)) out.push_back(r.message);
  }
  return out;
}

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
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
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
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string freshFolder(const std::string& name) {
  // A name of its own: tests of other programs, and other runs of this
  // one, use the temporary folder at the same time.
  std::string leaf = "ymdbtest-" + name;
  for (char& ch : leaf) {
    if (ch == '/' || ch == '\\') ch = '-';
  }
  std::random_device random;
  for (;;) {
    const auto folder =
        std::filesystem::temp_directory_path() / (leaf + "-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directories(folder)) return folder.string();
  }
}

}  // namespace dbtest

namespace dbtest {

void removeFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace dbtest
