// The event-log library, ymevents.dll: query sessions over the product's
// event log. Positions the add-in never calls are reserved slots.
#pragma once

// Reserved slots keep the positions of operations this system never calls;
// they do nothing, so an implementation need not mention them.

#include <cstdint>

#include "ym/refbase.h"

#define YMEVENTS_MODULE YM_W("ymevents.dll")

namespace ymevents {

class EventRow : public Ym::RefBase {
 public:
  virtual void reserved3() {}
  virtual void reserved4() {}
  virtual void reserved5() {}
  virtual void reserved6() {}
  virtual void reserved7() {}
  virtual void reserved8() {}
  virtual void reserved9() {}
  virtual void reserved10() {}
  virtual void reserved11() {}
  // UTF-8 text owned by the row; may be null.
  virtual const char* detailText() = 0;

 protected:
  ~EventRow() = default;
};

class EventResultSet : public Ym::RefBase {
 public:
  virtual int32_t count() = 0;
  // The row at an index, or null; the caller adds its own reference.
  virtual EventRow* row(int32_t index) = 0;

 protected:
  ~EventResultSet() = default;
};

class EventQuerySession : public Ym::RefBase {
 public:
  virtual void reserved3() {}
  virtual void reserved4() {}
  // Runs one SQL statement (UTF-8) over the user's event log; the result
  // or null. The caller adds its own reference.
  virtual EventResultSet* query(const char* sql) = 0;

 protected:
  ~EventQuerySession() = default;
};

}  // namespace ymevents

extern "C" {
// A session over the user's event log, or null when the user is refused.
// The caller adds its own reference.
typedef ymevents::EventQuerySession* (*YmEventsOpenQuerySessionFn)(const char* userId);
}
