/*
 * Builds rows for the reliability suites and reads the results back past the add-in, straight from
 * the database file. databasePath() gives the location that a RawView is opened on, and scaled()
 * shrinks the heavy cases under a sanitizer.
 */
#include "rel_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "db_test_env.h"
#include "storage/database_location.h"
#include "table_rows.h"
#include "ymcore_control.h"

namespace ymtest {

using namespace ymnetflowaction;

std::vector<NetflowActionModel> flowRows(const std::string& appId, size_t count, uint64_t timestamp) {
  std::vector<NetflowActionModel> rows;
  for (size_t i = 0; i < count; ++i) {
    // The cast wraps past 65535: row 64536 gets port 0, and ports start to repeat after 65536
    // rows.
    rows.push_back(ymtest::DetailRow()
                       .app(appId)
                       .domain("10.1.2.3")
                       .at(timestamp)
                       .duration(1000)
                       .bytes(1, 2)
                       .remotePort(static_cast<uint16_t>(1000 + i)));
  }
  return rows;
}

std::vector<AppActionModel> appActionRows(const std::string& appId, size_t count, uint64_t timestamp) {
  std::vector<AppActionModel> rows;
  for (size_t i = 0; i < count; ++i) {
    // Unlike flowRows(), each row gets a time of its own, so the last one is stamped timestamp +
    // count - 1.
    rows.push_back(ymtest::AppActionRow().app(appId).at(timestamp + i).bytes(1, 2).duration(1000).count(1));
  }
  return rows;
}

std::filesystem::path databasePath(const std::filesystem::path& home, const std::string& user) {
  return home / "Documents" / YMCORE_DEFAULT_SEED / user / "netflowaction" / "netflow.dat";
}

RawView::RawView(const std::filesystem::path& f, const std::string& user)
    : file(f.u8string()), key(makeDatabaseKey(user)) {}

std::string RawView::text(const std::string& sql) const {
  // A new connection is made for each query, so a RawView keeps only the path and key between
  // calls.
  ymtest::RawDb db(file, key);
  return db.text(sql);
}

int64_t RawView::count(const std::string& table, const std::string& where) const {
  const std::string found = text("SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
  // An empty text means the query gave nothing, and -1 keeps that apart from a real count of 0.
  return found.empty() ? -1 : std::stoll(found);
}

std::string RawView::integrity() const { return text("PRAGMA integrity_check"); }

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#endif
  const char* flag = std::getenv("YM_SANITIZED");
  // An unset or empty variable, or exactly "0", means no sanitizer.
  return flag && *flag && std::string(flag) != "0";
}

// Under a sanitizer scaled(400, 20) gives 50, while scaled(100, 20) gives 20 because 12 is below
// the floor. Otherwise the floor is not applied.
int scaled(int full, int floor) { return sanitized() ? std::max(floor, full / 8) : full; }

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ymtest
