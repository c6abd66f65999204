// The single results the facade hands out: one detail row, one domain
// aggregate, one trend point, one text. Each holds its own copy of the data
// and nothing of the facade or the database, so it outlives both; once
// built it never changes, so any number of threads may read it.
//
// Created at INITIAL_REF by whoever fills them; only release ends them.
#pragma once

#include <cstdint>
#include <string>

#include "storage/models.h"
#include "ym/refbase.h"
#include "ymnetflowaction/appnetflowaction.h"

class YmAppNetflow final : public Ym::RefBaseImpl<YmAppNetflow>, public ymnetflowaction::AppNetflow {
 public:
  YM_REFBASE_IMPL
  explicit YmAppNetflow(const ymnetflowaction::NetflowActionModel& row) : row_(row) {}

  uint64_t timestamp() const override { return row_.timestamp; }
  uint64_t endTime() const override { return row_.end_time; }
  uint64_t duration() const override { return row_.duration; }
  uint64_t sendFlow() const override { return row_.send_flow; }
  uint64_t recvFlow() const override { return row_.recv_flow; }
  uint64_t pid() const override { return row_.pid; }
  uint16_t family() const override { return row_.family; }
  uint8_t prot() const override { return row_.prot; }
  std::string appId() const override { return row_.appid; }
  std::string localIp() const override { return row_.local_ip; }
  uint16_t localPort() const override { return row_.local_port; }
  std::string remoteIp() const override { return row_.remote_ip; }
  uint16_t remotePort() const override { return row_.remote_port; }
  std::string domain() const override { return row_.domain; }
  std::string zone() const override { return row_.zone; }
  uint8_t remoteIpType() const override { return row_.remote_ip_type; }

 private:
  ~YmAppNetflow() override = default;

  const ymnetflowaction::NetflowActionModel row_;  // id and link_time ride along without a getter
};

class YmDomainAction final : public Ym::RefBaseImpl<YmDomainAction>, public ymnetflowaction::DomainAction {
 public:
  YM_REFBASE_IMPL
  explicit YmDomainAction(const ymnetflowaction::DomainActionModel& row) : row_(row) {}

  uint64_t duration() const override { return row_.duration; }
  uint64_t sendFlow() const override { return row_.send_flow; }
  uint64_t recvFlow() const override { return row_.recv_flow; }
  uint64_t count() const override { return row_.count; }
  std::string domain() const override { return row_.domain; }

 private:
  ~YmDomainAction() override = default;

  const ymnetflowaction::DomainActionModel row_;  // id, timestamp and appid have no getter
};

class YmAppFlow final : public Ym::RefBaseImpl<YmAppFlow>, public ymnetflowaction::AppFlow {
 public:
  YM_REFBASE_IMPL
  YmAppFlow(uint64_t flow, uint64_t time) : flow_(flow), time_(time) {}

  uint64_t flow() const override { return flow_; }
  uint64_t time() const override { return time_; }

 private:
  ~YmAppFlow() override = default;

  const uint64_t flow_;  // cumulative bytes from the trend's start
  const uint64_t time_;  // the end of the point's bucket
};

class YmAppString final : public Ym::RefBaseImpl<YmAppString>, public ymnetflowaction::AppString {
 public:
  YM_REFBASE_IMPL
  explicit YmAppString(std::string text) : text_(std::move(text)) {}

  std::string value() const override { return text_; }

 private:
  ~YmAppString() override = default;

  const std::string text_;
};
