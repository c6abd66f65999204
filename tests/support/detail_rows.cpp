/*
 * Chains DetailRow's setters and converts the result to the model on return, which fills the unset
 * times: a stamp of 5000 with duration 1000 gives link time 4000.
 */
#include "detail_rows.h"

#include "table_rows.h"

namespace ymtest {

ymnetflowaction::NetflowActionModel netflowRow(const std::string& appId, const std::string& domain,
                                               uint64_t timestamp, uint64_t send, uint64_t recv,
                                               uint16_t remotePort, uint64_t duration) {
  return DetailRow().app(appId).domain(domain).at(timestamp).duration(duration).bytes(send, recv).remotePort(remotePort);
}

}  // namespace ymtest
