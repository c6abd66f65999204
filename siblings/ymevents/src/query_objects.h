// The counted objects of a query: session, result set and row. Each class
// counts its live instances so tests can prove callers release them.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "user_log.h"
#include "silence.h"
#include "ymevents/ymevents.h"

namespace ym::siblings {

class YmEventRow final : public Ym::RefBaseImpl<YmEventRow>, public ymevents::EventRow {
 public:
  explicit YmEventRow(std::optional<std::string> detail);
  ~YmEventRow() override;
  YM_REFBASE_IMPL
  const char* detailText() override { return detail_ && !silentAt(2) ? detail_->c_str() : nullptr; }

  static std::atomic<int32_t> live;

 private:
  const std::optional<std::string> detail_;
};

// Holds one reference on each of its rows.
class YmEventResultSet final : public Ym::RefBaseImpl<YmEventResultSet>, public ymevents::EventResultSet {
 public:
  explicit YmEventResultSet(const std::vector<LoggedRow>& rows);
  ~YmEventResultSet() override;
  YM_REFBASE_IMPL
  int32_t count() override { return static_cast<int32_t>(rows_.size()); }
  ymevents::EventRow* row(int32_t index) override;

  static std::atomic<int32_t> live;

 private:
  std::vector<YmEventRow*> rows_;
};

class YmEventQuerySession final : public Ym::RefBaseImpl<YmEventQuerySession>,
                                  public ymevents::EventQuerySession {
 public:
  explicit YmEventQuerySession(std::shared_ptr<UserLog> log);
  ~YmEventQuerySession() override;
  YM_REFBASE_IMPL
  // A new result set (count at INITIAL_REF), or null.
  ymevents::EventResultSet* query(const char* sql) override;

  static std::atomic<int32_t> live;

 private:
  const std::shared_ptr<UserLog> log_;
};

}  // namespace ym::siblings
