// Frozen: the event-log library as the product's table gives it.
#pragma once

#include <cstdint>

#include "refbase.h"

namespace ymevents {

class EventRow : public Ym::RefBase {
 public:
  virtual void unused2() = 0;
  virtual void unused3() = 0;
  virtual void unused4() = 0;
  virtual void unused5() = 0;
  virtual void unused6() = 0;
  virtual void unused7() = 0;
  virtual void unused8() = 0;
  virtual void unused9() = 0;
  virtual void unused10() = 0;
  virtual const char* detailText() = 0;         // 11

 protected:
  ~EventRow() = default;
};

class EventResultSet : public Ym::RefBase {
 public:
  virtual int32_t count() = 0;                  // 2
  virtual EventRow* row(int32_t index) = 0;     // 3

 protected:
  ~EventResultSet() = default;
};

class EventQuerySession : public Ym::RefBase {
 public:
  virtual void unused2() = 0;
  virtual void unused3() = 0;
  virtual EventResultSet* query(const char* sql) = 0;  // 4

 protected:
  ~EventQuerySession() = default;
};

}  // namespace ymevents

extern "C" {
typedef ymevents::EventQuerySession* (*FrozenOpenEventSession)(const char* userId);
}
