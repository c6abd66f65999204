// What tests learn about the queries: how many ran and the last statement.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace ym::siblings {

class QueryStats {
 public:
  static QueryStats& instance() {
    static QueryStats* stats = new QueryStats();
    return *stats;
  }

  void record(const char* sql) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    last_ = sql ? std::optional<std::string>(sql) : std::nullopt;
  }
  int32_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::optional<std::string> last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  std::mutex mutex_;
  int32_t count_ = 0;
  std::optional<std::string> last_;
};

}  // namespace ym::siblings
