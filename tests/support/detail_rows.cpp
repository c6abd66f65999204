#include "detail_rows.h"

namespace ymtest {

ymnetflowaction::NetflowActionModel netflowRow(const std::string& appId, const std::string& domain,
                                               uint64_t timestamp, uint64_t send, uint64_t recv,
                                               uint16_t remotePort, uint64_t duration) {
  ymnetflowaction::NetflowActionModel row;
  row.timestamp = timestamp;
  row.link_time = timestamp - duration;
  row.end_time = timestamp;
  row.duration = duration;
  row.send_flow = send;
  row.recv_flow = recv;
  row.pid = 4242;
  row.family = 2;
  row.prot = 6;
  row.appid = appId;
  row.local_ip = "192.168.1.20";
  row.local_port = 50123;
  row.remote_ip = domain;
  row.remote_port = remotePort;
  row.domain = domain;
  row.zone = "Zone A";
  row.remote_ip_type = 1;
  return row;
}

}  // namespace ymtest
