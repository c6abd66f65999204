#include "db_test_env.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fresh_folder.h"

namespace dbtest {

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

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string freshFolder(const std::string& name) { return ymtest::freshFolder("ymdbtest-" + name + "-").string(); }

void removeFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace dbtest
