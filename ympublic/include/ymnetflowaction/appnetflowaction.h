// What a host compiles against to read the network history.
//
// The add-in module (ymnetflowaction.dll; libymnetflowaction.so on Linux)
// exports four C functions:
//
//   initialize()        start recording for the signed-in user
//   stop()              stop recording; the add-in can be initialised again
//   updateNetflow()     the producer published new flow increments: store them
//   openQuerySession()  a new AppNetflowAction over the current user's history
//
// Ownership. Every interface here is counted: its first two operations are
// addRef and release (ym/refbase.h). An object you receive from
// openQuerySession or from a query operation is yours. It starts "never
// referenced": your first addRef sets its count to 1, and a release that
// drops the last reference, or the release of an object never referenced,
// destroys it. Results hold copies of their data and stay valid after the
// facade that made them is gone.
//
// Times are milliseconds since 1970-01-01 UTC. Ranges are half-open:
// start <= timestamp < end. Texts are UTF-8.
//
// Orders. "Oldest first" is by timestamp, then in the order the rows were
// stored (rows of one batch share their timestamp). A list of distinct
// values gives each once, where its oldest row stands. A list that names
// no order promises none: sort it for display.
//
// Errors. Database errors reach the caller as std::system_error (the SQLite
// result code and message); the facade stays usable. When the database is
// not open, lists are null and sums are left as they were.
//
// Threads. Any number of threads may use one facade at the same time; each
// operation takes the database's cross-process lock for its own duration, so
// a composite operation sees rows written between its steps.
#pragma once

#include <cstdint>
#include <string>

#include "ym/refbase.h"
#include "ymapps/ymapps.h"

namespace ymnetflowaction {

// Totals of one application over a range. The caller zero-fills it: the
// first six fields are added to, the last three assigned.
struct AppActionSummary {
  uint64_t send_flow;
  uint64_t recv_flow;
  uint64_t duration;    // milliseconds
  uint64_t count;       // distinct connections
  uint64_t block;       // blocked privacy events
  uint64_t pass;        // passed privacy events
  uint64_t file_count;  // files of the newest size record in the range
  int64_t app_inc;      // install size growth against the last record before the range
  int64_t data_inc;     // data size growth, likewise
};

// Totals of one application and remote name over a range; caller zero-fills.
struct DomainActionSummary {
  uint64_t send_flow;
  uint64_t recv_flow;
  uint64_t duration;
  uint64_t count;
  std::string ports;  // up to ten remote ports joined by "/", e.g. "443/80"
};

// Totals of one application's detail rows, used by the add-in's merge.
struct NetflowSummary {
  uint64_t send_flow;
  uint64_t recv_flow;
  uint64_t duration;
  uint64_t count;
};

// One stored flow increment of one connection.
class AppNetflow : public Ym::RefBase {
 public:
  virtual uint64_t timestamp() const = 0;  // when it was stored
  virtual uint64_t endTime() const = 0;
  virtual uint64_t duration() const = 0;   // milliseconds, 1000..5000
  virtual uint64_t sendFlow() const = 0;
  virtual uint64_t recvFlow() const = 0;
  virtual uint64_t pid() const = 0;
  virtual uint16_t family() const = 0;
  virtual uint8_t prot() const = 0;
  virtual std::string appId() const = 0;
  virtual std::string localIp() const = 0;
  virtual uint16_t localPort() const = 0;
  virtual std::string remoteIp() const = 0;
  virtual uint16_t remotePort() const = 0;
  virtual std::string domain() const = 0;
  virtual std::string zone() const = 0;
  virtual uint8_t remoteIpType() const = 0;

 protected:
  ~AppNetflow() = default;
};

// One per-application, per-domain aggregate of one merge window.
class DomainAction : public Ym::RefBase {
 public:
  virtual uint64_t duration() const = 0;
  virtual uint64_t sendFlow() const = 0;
  virtual uint64_t recvFlow() const = 0;
  virtual uint64_t count() const = 0;
  virtual std::string domain() const = 0;

 protected:
  ~DomainAction() = default;
};

// One point of a traffic trend.
class AppFlow : public Ym::RefBase {
 public:
  // Bytes sent and received from the trend's start to this point's time.
  virtual uint64_t flow() const = 0;
  // The end of this point's bucket.
  virtual uint64_t time() const = 0;

 protected:
  ~AppFlow() = default;
};

// One application.
class AppData : public Ym::RefBase {
 public:
  // The application centre's record for this application, asked anew on
  // every call, with one reference for the caller (release it); null when
  // the centre does not know the application.
  virtual ymapps::LocalAppInfo* appInfo() const = 0;

 protected:
  ~AppData() = default;
};

class AppString : public Ym::RefBase {
 public:
  virtual std::string value() const = 0;

 protected:
  ~AppString() = default;
};

// Arrays hold one reference on each element. `at` returns the element
// without taking a reference (null for an index at or past size); addRef it
// to keep it beyond the array's life.
class AppNetflowArray : public Ym::RefBase {
 public:
  virtual int32_t size() const = 0;
  virtual AppNetflow* at(uint32_t index) const = 0;

 protected:
  ~AppNetflowArray() = default;
};

class DomainActionArray : public Ym::RefBase {
 public:
  virtual int32_t size() const = 0;
  virtual DomainAction* at(uint32_t index) const = 0;

 protected:
  ~DomainActionArray() = default;
};

class AppFlowArray : public Ym::RefBase {
 public:
  virtual int32_t size() const = 0;
  virtual AppFlow* at(uint32_t index) const = 0;

 protected:
  ~AppFlowArray() = default;
};

class AppDataArray : public Ym::RefBase {
 public:
  virtual int32_t size() const = 0;
  virtual AppData* at(uint32_t index) const = 0;

 protected:
  ~AppDataArray() = default;
};

class AppStringArray : public Ym::RefBase {
 public:
  virtual int32_t size() const = 0;
  virtual AppString* at(uint32_t index) const = 0;

 protected:
  ~AppStringArray() = default;
};

// getAppFlowTrend sums spans shorter than this from the detail rows (the
// traffic no merge has folded yet), longer ones from the aggregates.
inline constexpr uint64_t kTrendDetailSpanMs = 3600000;  // one hour

// True when getAppFlowTrend(appId, start, end) sums the detail rows. The
// span is the unsigned difference end - start, as the facade takes it.
inline bool trendFromDetail(uint64_t start, uint64_t end) { return end - start < kTrendDetailSpanMs; }

// The query facade over the current user's history. List operations return
// a new array or null when nothing matches.
class AppNetflowAction : public Ym::RefBase {
 public:
  // Applications with detail rows (recent, not yet merged traffic), oldest
  // first.
  virtual AppDataArray* getNetflowApps(uint64_t start, uint64_t end) = 0;
  // Remote names of an application's detail rows, oldest first.
  virtual AppStringArray* getNetflowDomains(const std::string& appId, uint64_t start, uint64_t end) = 0;
  // Applications with aggregate rows, oldest first.
  virtual AppDataArray* getActionApps(uint64_t start, uint64_t end) = 0;
  // Remote names of an application's aggregate rows, oldest first.
  virtual AppStringArray* getActionDomains(const std::string& appId, uint64_t start, uint64_t end) = 0;
  // An application's aggregate rows per remote name, in no promised order.
  virtual DomainActionArray* getDomainActions(const std::string& appId, uint64_t start, uint64_t end) = 0;
  // Zones seen for an application and remote name from start until now,
  // once per sighting, oldest first.
  virtual AppStringArray* getDomainZones(const std::string& appId, const std::string& domain,
                                         uint64_t start) = 0;
  // Always one element: the ports text (possibly empty) of the ten oldest
  // sightings from start until now, oldest first.
  virtual AppStringArray* getDomainPorts(const std::string& appId, const std::string& domain,
                                         uint64_t start) = 0;
  // Always five cumulative points over [start, end), read from the detail
  // rows or the aggregates as trendFromDetail says.
  virtual AppFlowArray* getAppFlowTrend(const std::string& appId, uint64_t start, uint64_t end) = 0;
  // An application's detail rows, in no promised order.
  virtual AppNetflowArray* getNetflows(const std::string& appId, uint64_t start, uint64_t end) = 0;
  // Adds the six summed fields and assigns file_count, app_inc and data_inc.
  // Returns true.
  virtual bool getAppSummary(const std::string& appId, uint64_t start, uint64_t end,
                             AppActionSummary& summary) = 0;
  // Sets ports, adds the four totals; count and duration fall back to the
  // detail rows when the aggregates give 0. Returns true.
  virtual bool getDomainSummary(const std::string& appId, const std::string& domain, uint64_t start,
                                uint64_t end, DomainActionSummary& summary) = 0;
  // Deletes detail rows stamped before cutoff.
  virtual void clearNetflowsBefore(uint64_t cutoff) = 0;
  // Deletes rows of every table stamped before cutoff.
  virtual void clearAllBefore(uint64_t cutoff) = 0;

 protected:
  ~AppNetflowAction() = default;
};

}  // namespace ymnetflowaction

extern "C" {
typedef void (*YmNetflowInitializeFn)();
typedef void (*YmNetflowStopFn)();
typedef void (*YmNetflowUpdateFn)();
// A new facade at its initial count, or null. Works before initialize.
typedef ymnetflowaction::AppNetflowAction* (*YmNetflowOpenQuerySessionFn)();
}
