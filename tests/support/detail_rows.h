// Detail rows for tests in one call: the DetailRow (table_rows.h) of one
// connection from its fixed local end to `domain` (which is also the remote
// address), told apart by remote port.
#pragma once

#include <cstdint>
#include <string>

#include "storage/models.h"

namespace ymtest {

ymnetflowaction::NetflowActionModel netflowRow(const std::string& appId, const std::string& domain,
                                               uint64_t timestamp, uint64_t send, uint64_t recv,
                                               uint16_t remotePort = 443, uint64_t duration = 1000);

}  // namespace ymtest
