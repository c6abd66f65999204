// One record type per table of the user's database. Field names equal the
// column names; the field order is the record's own (it differs from the
// column order in some tables).
#pragma once

#include <cstdint>
#include <string>

namespace ymnetflowaction {

// netflow_action_note: one flow increment of one connection.
struct NetflowActionModel {
  uint64_t id = 0;
  uint64_t timestamp = 0;  // when the row was stored
  uint64_t link_time = 0;  // connection time carried by the increment
  uint64_t end_time = 0;
  uint64_t duration = 0;
  uint64_t send_flow = 0;
  uint64_t recv_flow = 0;
  uint64_t pid = 0;
  uint16_t family = 0;
  uint8_t prot = 0;
  std::string appid;
  std::string local_ip;
  uint16_t local_port = 0;
  std::string remote_ip;
  uint16_t remote_port = 0;
  std::string domain;  // the remote address text
  std::string zone;
  uint8_t remote_ip_type = 0;
};

// app_action_note: one application over one merge window.
struct AppActionModel {
  uint64_t id = 0;
  uint64_t timestamp = 0;  // the window's last millisecond
  uint64_t send_flow = 0;
  uint64_t recv_flow = 0;
  uint64_t duration = 0;
  uint64_t count = 0;  // distinct connections
  uint64_t block = 0;
  uint64_t pass = 0;
  uint64_t file_count = 0;
  int64_t app_inc = 0;
  int64_t opccu_inc = 0;
  std::string appid;
};

// domain_action_note: one application and remote name over one window.
struct DomainActionModel {
  uint64_t id = 0;
  uint64_t timestamp = 0;
  uint64_t send_flow = 0;
  uint64_t recv_flow = 0;
  uint64_t duration = 0;
  uint64_t count = 0;
  std::string appid;
  std::string domain;
};

// app_port_note: a remote port seen for an application and remote name.
struct AppPortModel {
  uint64_t id = 0;
  uint64_t timestamp = 0;  // stored or last refreshed
  uint16_t port = 0;
  std::string appid;
  std::string domain;
};

// domain_zone_note: a zone seen for an application and remote name.
struct DomainZoneModel {
  uint64_t id = 0;
  uint64_t timestamp = 0;
  std::string appid;
  std::string domain;
  std::string zone;
};

// app_file_record: an application's on-disk size at one time.
struct AppFileModel {
  uint64_t id = 0;
  std::string app_id;
  uint64_t timestamp = 0;
  uint64_t file_count = 0;
  uint64_t app_size = 0;
  uint64_t data_size = 0;
};

}  // namespace ymnetflowaction
