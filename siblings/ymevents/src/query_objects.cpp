/*
 * Turns the rows of a UserLog query into reference-counted objects for the caller. A session
 * records the statement, runs it on its shared log and wraps the copied rows in a result set,
 * which owns one reference on each row object. The silence level can cut this path at the query,
 * at the row or at the detail text.
 */
#include "query_objects.h"

#include "query_stats.h"
#include "silence.h"

namespace ym::siblings {

std::atomic<int32_t> YmEventRow::live{0};
std::atomic<int32_t> YmEventResultSet::live{0};
std::atomic<int32_t> YmEventQuerySession::live{0};

YmEventRow::YmEventRow(std::optional<std::string> detail) : detail_(std::move(detail)) { ++live; }

YmEventRow::~YmEventRow() { --live; }

YmEventResultSet::YmEventResultSet(const std::vector<LoggedRow>& rows) {
  ++live;
  rows_.reserve(rows.size());
  for (const LoggedRow& logged : rows) {
    auto* row = new YmEventRow(logged.detail);
    // Balanced by the release() in the destructor.
    row->addRef();
    rows_.push_back(row);
  }
}

YmEventResultSet::~YmEventResultSet() {
  for (YmEventRow* row : rows_) row->release();
  --live;
}

ymevents::EventRow* YmEventResultSet::row(int32_t index) {
  if (silentAt(2) || index < 0 || static_cast<size_t>(index) >= rows_.size()) return nullptr;
  // Returned without a further addRef(), so the pointer is covered only by the set's own
  // reference; a caller who needs the row after releasing the set must take one.
  return rows_[static_cast<size_t>(index)];
}

YmEventQuerySession::YmEventQuerySession(std::shared_ptr<UserLog> log) : log_(std::move(log)) { ++live; }

YmEventQuerySession::~YmEventQuerySession() { --live; }

ymevents::EventResultSet* YmEventQuerySession::query(const char* sql) {
  // Recorded before the silence check, so a silenced query still counts.
  QueryStats::instance().record(sql);
  if (silentAt(1)) return nullptr;
  auto rows = log_->query(sql);
  return rows ? new YmEventResultSet(*rows) : nullptr;
}

}  // namespace ym::siblings
