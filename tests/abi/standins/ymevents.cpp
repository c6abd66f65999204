// The event-log library, built from the frozen table alone: a session per
// user whose privacy query answers four passed events and one blocked one
// of the installed application.
#include <string>

#include "frozen/ymevents.h"
#include "journal.h"

namespace {

// Serves canned event rows to a caller that walks from a session through a query to a result set
// and its rows. The SQL text decides the answer: a recognised statement yields a row count chosen
// by its status digit, anything else is recorded and yields null. This counter follows sessions
// from constructor to destructor, so a test can tell whether the ones it opened were destroyed; it
// is atomic because the two ends may be on different threads.
std::atomic<int32_t> liveSessions{0};

class Row final : public abi::Counted<ymevents::EventRow> {
 public:
  ABI_UNUSED("EventRow", unused2)
  ABI_UNUSED("EventRow", unused3)
  ABI_UNUSED("EventRow", unused4)
  ABI_UNUSED("EventRow", unused5)
  ABI_UNUSED("EventRow", unused6)
  ABI_UNUSED("EventRow", unused7)
  ABI_UNUSED("EventRow", unused8)
  ABI_UNUSED("EventRow", unused9)
  ABI_UNUSED("EventRow", unused10)
  const char* detailText() override {
    abi::record("EventRow.detailText");
    return "{\"srcAppId\":\"app.one\"}";
  }
};

class Results final : public abi::Counted<ymevents::EventResultSet> {
 public:
  explicit Results(int32_t rows) : rows_(rows) {}
  int32_t count() override {
    abi::record("EventResultSet.count");
    return rows_;
  }
  ymevents::EventRow* row(int32_t index) override {
    abi::record("EventResultSet.row");
    // Valid indexes run from 0 to rows_ - 1, so 4 rows accept 0 to 3. Each valid call makes a new
    // Row, even for a repeated index.
    return index >= 0 && index < rows_ ? new Row() : nullptr;
  }

 private:
  int32_t rows_;
};

class Session final : public abi::Counted<ymevents::EventQuerySession> {
 public:
  Session() : Counted(false) { liveSessions.fetch_add(1); }
  ~Session() override { liveSessions.fetch_sub(1); }
  ABI_UNUSED("EventQuerySession", unused2)
  ABI_UNUSED("EventQuerySession", unused3)
  ymevents::EventResultSet* query(const char* sql) override {
    // The statement's fixed shape; the window's bounds change from run to run.
    const std::string text = sql ? sql : "";
    const std::string head = "select * from events where event_source = 4 and action_status = ";
    if (text.compare(0, head.size(), head) != 0 || text.find(" and (event_time between ") == std::string::npos) {
      abi::record("EventQuerySession.query(unexpected: " + text + ")");
      return nullptr;
    }
    // In range, because the checks above found the whole head and more text after it. For "...
    // action_status = 3 and (event_time between ..." this reads "3".
    const std::string status = text.substr(head.size(), 1);
    abi::record("EventQuerySession.query(status " + status + ")");
    // Status 3 gives four rows and status 4 gives one; another status gives an empty set, which is
    // distinct from the null of an unexpected statement.
    return new Results(status == "3" ? 4 : status == "4" ? 1 : 0);
  }
};

}  // namespace

extern "C" {

YM_EXPORT ymevents::EventQuerySession* openQuerySession(const char* userId) {
  abi::record(std::string("openQuerySession(") + (userId ? userId : "null") + ")");
  return new Session();
}

YM_EXPORT int32_t abi_ymevents_live_sessions() { return liveSessions.load(); }

}  // extern "C"

ABI_JOURNAL_EXPORTS
