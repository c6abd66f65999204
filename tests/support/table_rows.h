// Rows of the user's database for tests, built in one expression:
//   db.insertNetflows({DetailRow().app("a").domain("x.example").at(t).bytes(10, 20)});
// Each builder starts from the defaults it names and turns into its model
// where one is wanted; a test sets what it depends on, so the values it
// checks stand in the test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "storage/models.h"

namespace ymtest {

// A detail row: one connection from 192.168.1.20:50123 (process 4242, IPv4,
// TCP) to port 443 in "Zone A", a remote address of type 1, stamped when it
// ends and lasting 1000 ms, with no bytes, no application and no domain.
// Unless set, the end time follows the stamp, the link time lies the
// duration before it (0 at the least), and the remote address is the domain.
class DetailRow {
 public:
  DetailRow& id(uint64_t value) { return set(row_.id, value); }
  DetailRow& app(std::string appId) { return set(row_.appid, std::move(appId)); }
  DetailRow& domain(std::string name) { return set(row_.domain, std::move(name)); }
  DetailRow& at(uint64_t timestamp) { return set(row_.timestamp, timestamp); }
  DetailRow& linkTime(uint64_t value) { return set(linkTime_, value); }
  DetailRow& endTime(uint64_t value) { return set(endTime_, value); }
  DetailRow& duration(uint64_t ms) { return set(row_.duration, ms); }
  DetailRow& bytes(uint64_t send, uint64_t recv) {
    row_.send_flow = send;
    row_.recv_flow = recv;
    return *this;
  }
  DetailRow& pid(uint64_t value) { return set(row_.pid, value); }
  DetailRow& family(uint16_t value) { return set(row_.family, value); }
  DetailRow& prot(uint8_t value) { return set(row_.prot, value); }
  DetailRow& localIp(std::string address) { return set(row_.local_ip, std::move(address)); }
  DetailRow& localPort(uint16_t port) { return set(row_.local_port, port); }
  DetailRow& remoteIp(std::string address) { return set(remoteIp_, std::move(address)); }
  DetailRow& remotePort(uint16_t port) { return set(row_.remote_port, port); }
  DetailRow& zone(std::string name) { return set(row_.zone, std::move(name)); }
  DetailRow& remoteIpType(uint8_t value) { return set(row_.remote_ip_type, value); }

  operator ymnetflowaction::NetflowActionModel() const {
    ymnetflowaction::NetflowActionModel row = row_;
    row.end_time = endTime_.value_or(row.timestamp);
    row.link_time = linkTime_.value_or(row.timestamp > row.duration ? row.timestamp - row.duration : 0);
    row.remote_ip = remoteIp_.value_or(row.domain);
    return row;
  }

 private:
  template <class Field, class Value>
  DetailRow& set(Field& field, Value&& value) {
    field = std::forward<Value>(value);
    return *this;
  }

  ymnetflowaction::NetflowActionModel row_ = [] {
    ymnetflowaction::NetflowActionModel row;
    row.duration = 1000;
    row.pid = 4242;
    row.family = 2;
    row.prot = 6;
    row.local_ip = "192.168.1.20";
    row.local_port = 50123;
    row.remote_port = 443;
    row.zone = "Zone A";
    row.remote_ip_type = 1;
    return row;
  }();
  std::optional<uint64_t> linkTime_;
  std::optional<uint64_t> endTime_;
  std::optional<std::string> remoteIp_;
};

// The aggregate rows and the rows beside them start empty: every count,
// size and time 0, every text "".
template <class Model, class Self>
class RowBuilder {
 public:
  operator Model() const { return row_; }

 protected:
  template <class Field, class Value>
  Self& set(Field Model::*field, Value&& value) {
    row_.*field = std::forward<Value>(value);
    return static_cast<Self&>(*this);
  }

 private:
  Model row_;
};

// app_action_note: one application over one merge window.
class AppActionRow : public RowBuilder<ymnetflowaction::AppActionModel, AppActionRow> {
  using M = ymnetflowaction::AppActionModel;

 public:
  AppActionRow& id(uint64_t value) { return set(&M::id, value); }
  AppActionRow& app(std::string appId) { return set(&M::appid, std::move(appId)); }
  AppActionRow& at(uint64_t timestamp) { return set(&M::timestamp, timestamp); }
  AppActionRow& bytes(uint64_t send, uint64_t recv) { return set(&M::send_flow, send).set(&M::recv_flow, recv); }
  AppActionRow& duration(uint64_t ms) { return set(&M::duration, ms); }
  AppActionRow& count(uint64_t connections) { return set(&M::count, connections); }
  AppActionRow& block(uint64_t events) { return set(&M::block, events); }
  AppActionRow& pass(uint64_t events) { return set(&M::pass, events); }
  AppActionRow& fileCount(uint64_t files) { return set(&M::file_count, files); }
  AppActionRow& appInc(int64_t bytes) { return set(&M::app_inc, bytes); }
  AppActionRow& opccuInc(int64_t bytes) { return set(&M::opccu_inc, bytes); }
};

// domain_action_note: one application and remote name over one window.
class DomainActionRow : public RowBuilder<ymnetflowaction::DomainActionModel, DomainActionRow> {
  using M = ymnetflowaction::DomainActionModel;

 public:
  DomainActionRow& id(uint64_t value) { return set(&M::id, value); }
  DomainActionRow& app(std::string appId) { return set(&M::appid, std::move(appId)); }
  DomainActionRow& domain(std::string name) { return set(&M::domain, std::move(name)); }
  DomainActionRow& at(uint64_t timestamp) { return set(&M::timestamp, timestamp); }
  DomainActionRow& bytes(uint64_t send, uint64_t recv) { return set(&M::send_flow, send).set(&M::recv_flow, recv); }
  DomainActionRow& duration(uint64_t ms) { return set(&M::duration, ms); }
  DomainActionRow& count(uint64_t connections) { return set(&M::count, connections); }
};

// app_port_note: a remote port seen for an application and remote name.
class AppPortRow : public RowBuilder<ymnetflowaction::AppPortModel, AppPortRow> {
  using M = ymnetflowaction::AppPortModel;

 public:
  AppPortRow& app(std::string appId) { return set(&M::appid, std::move(appId)); }
  AppPortRow& domain(std::string name) { return set(&M::domain, std::move(name)); }
  AppPortRow& at(uint64_t timestamp) { return set(&M::timestamp, timestamp); }
  AppPortRow& port(uint16_t number) { return set(&M::port, number); }
};

// domain_zone_note: a zone seen for an application and remote name.
class DomainZoneRow : public RowBuilder<ymnetflowaction::DomainZoneModel, DomainZoneRow> {
  using M = ymnetflowaction::DomainZoneModel;

 public:
  DomainZoneRow& app(std::string appId) { return set(&M::appid, std::move(appId)); }
  DomainZoneRow& domain(std::string name) { return set(&M::domain, std::move(name)); }
  DomainZoneRow& at(uint64_t timestamp) { return set(&M::timestamp, timestamp); }
  DomainZoneRow& zone(std::string name) { return set(&M::zone, std::move(name)); }
};

// app_file_record: an application's on-disk size at one time.
class AppFileRow : public RowBuilder<ymnetflowaction::AppFileModel, AppFileRow> {
  using M = ymnetflowaction::AppFileModel;

 public:
  AppFileRow& app(std::string appId) { return set(&M::app_id, std::move(appId)); }
  AppFileRow& at(uint64_t timestamp) { return set(&M::timestamp, timestamp); }
  AppFileRow& fileCount(uint64_t files) { return set(&M::file_count, files); }
  AppFileRow& sizes(uint64_t appSize, uint64_t dataSize) {
    return set(&M::app_size, appSize).set(&M::data_size, dataSize);
  }
};

}  // namespace ymtest
