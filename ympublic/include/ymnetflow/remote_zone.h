// The zone a remote address lies in, as the add-in stores it with every
// row. The ingestion asks it for each increment; the host program's live
// monitor asks the same rule for the bytes per zone it exports.
#pragma once

#include <string>

namespace ipgeo {
class IYmIPGeo;
}

namespace ymnetflowaction {

// The zone text (UTF-8) of a remote address: "局域网络" for the broadcast
// address and for addresses the service does not place publicly, the region
// for "中国", otherwise the country; "未知地区" when nothing is known (also
// without a service).
std::string zoneOf(const std::string& remoteIp, ipgeo::IYmIPGeo* geo);

}  // namespace ymnetflowaction
