// Frozen: what a host compiled against the add-in's query interface and its
// results, slot by slot, as the product's tables give them. Slot numbers
// count from 0 (addRef). The summary records are laid out field by field in
// the product's order.
#pragma once

#include <cstdint>
#include <string>

#include "refbase.h"
#include "ymapps.h"

namespace ymnetflowaction {

struct AppActionSummary {
  uint64_t send_flow;
  uint64_t recv_flow;
  uint64_t duration;
  uint64_t count;
  uint64_t block;
  uint64_t pass;
  uint64_t file_count;
  int64_t app_inc;
  int64_t data_inc;
};

struct DomainActionSummary {
  uint64_t send_flow;
  uint64_t recv_flow;
  uint64_t duration;
  uint64_t count;
  std::string ports;
};

class AppNetflow : public Ym::RefBase {
 public:
  virtual uint64_t timestamp() const = 0;       // 2
  virtual uint64_t endTime() const = 0;         // 3
  virtual uint64_t duration() const = 0;        // 4
  virtual uint64_t sendFlow() const = 0;        // 5
  virtual uint64_t recvFlow() const = 0;        // 6
  virtual uint64_t pid() const = 0;             // 7
  virtual uint16_t family() const = 0;          // 8
  virtual uint8_t prot() const = 0;             // 9
  virtual std::string appId() const = 0;        // 10
  virtual std::string localIp() const = 0;      // 11
  virtual uint16_t localPort() const = 0;       // 12
  virtual std::string remoteIp() const = 0;     // 13
  virtual uint16_t remotePort() const = 0;      // 14
  virtual std::string domain() const = 0;       // 15
  virtual std::string zone() const = 0;         // 16
  virtual uint8_t remoteIpType() const = 0;     // 17

 protected:
  ~AppNetflow() = default;
};

class DomainAction : public Ym::RefBase {
 public:
  virtual uint64_t duration() const = 0;        // 2
  virtual uint64_t sendFlow() const = 0;        // 3
  virtual uint64_t recvFlow() const = 0;        // 4
  virtual uint64_t count() const = 0;           // 5
  virtual std::string domain() const = 0;       // 6

 protected:
  ~DomainAction() = default;
};

class AppFlow : public Ym::RefBase {
 public:
  virtual uint64_t flow() const = 0;            // 2
  virtual uint64_t time() const = 0;            // 3

 protected:
  ~AppFlow() = default;
};

class AppData : public Ym::RefBase {
 public:
  virtual ymapps::LocalAppInfo* appInfo() const = 0;  // 2: one reference for the caller

 protected:
  ~AppData() = default;
};

class AppString : public Ym::RefBase {
 public:
  virtual std::string value() const = 0;        // 2

 protected:
  ~AppString() = default;
};

// Each array: 2 size, 3 at (no reference taken).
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

class AppNetflowAction : public Ym::RefBase {
 public:
  virtual AppDataArray* getNetflowApps(uint64_t start, uint64_t end) = 0;                           // 2
  virtual AppStringArray* getNetflowDomains(const std::string& appId, uint64_t start, uint64_t end) = 0;  // 3
  virtual AppDataArray* getActionApps(uint64_t start, uint64_t end) = 0;                            // 4
  virtual AppStringArray* getActionDomains(const std::string& appId, uint64_t start, uint64_t end) = 0;   // 5
  virtual DomainActionArray* getDomainActions(const std::string& appId, uint64_t start, uint64_t end) = 0;  // 6
  virtual AppStringArray* getDomainZones(const std::string& appId, const std::string& domain,
                                         uint64_t start) = 0;                                       // 7
  virtual AppStringArray* getDomainPorts(const std::string& appId, const std::string& domain,
                                         uint64_t start) = 0;                                       // 8
  virtual AppFlowArray* getAppFlowTrend(const std::string& appId, uint64_t start, uint64_t end) = 0;     // 9
  virtual AppNetflowArray* getNetflows(const std::string& appId, uint64_t start, uint64_t end) = 0;      // 10
  virtual bool getAppSummary(const std::string& appId, uint64_t start, uint64_t end,
                             AppActionSummary& summary) = 0;                                        // 11
  virtual bool getDomainSummary(const std::string& appId, const std::string& domain, uint64_t start,
                                uint64_t end, DomainActionSummary& summary) = 0;                    // 12
  virtual void clearNetflowsBefore(uint64_t cutoff) = 0;                                            // 13
  virtual void clearAllBefore(uint64_t cutoff) = 0;                                                 // 14

 protected:
  ~AppNetflowAction() = default;
};

}  // namespace ymnetflowaction

// The module's four exports, C linkage, no arguments.
extern "C" {
typedef void (*FrozenVoidExport)();
typedef ymnetflowaction::AppNetflowAction* (*FrozenOpenQuerySession)();
}
