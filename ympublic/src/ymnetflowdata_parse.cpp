// Turning the published JSON text into RealtimeFlowInc records.
//
// The producer is another component, so its text is treated as untrusted:
// a field of the wrong type gets its default, an element that is not an
// object is skipped, and nothing in the text may crash the host's process.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ym/json_nesting.h"
#include "ymnetflow/ymnetflowdata.h"

namespace {

using Json = nlohmann::json;

// A JSON number as a 64-bit integer: integers as they are (a negative one in
// two's complement), floating-point truncated toward zero. A floating-point
// value outside the signed 64-bit range, or NaN, has no defined conversion
// and gives 0.
uint64_t numberAsUint64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
  const double d = value.get<double>();
  if (!(d >= -0x1p63 && d < 0x1p63)) return 0;
  return static_cast<uint64_t>(static_cast<int64_t>(d));
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string readString(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get_ref<const std::string&>() : std::string();
}

uint64_t readUint64(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_number() ? numberAsUint64(*value) : 0;
}

// 16- and 8-bit fields also take true/false as 1/0, then narrow to their width.
template <class Narrow>
Narrow readNarrow(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number()) return static_cast<Narrow>(numberAsUint64(*value));
  return 0;
}

RealtimeFlowInc readIncrement(const Json& object) {
  RealtimeFlowInc inc;
  inc.softwareId = readString(object, "softwareID");
  inc.sent = readUint64(object, "ulSendedSize");
  inc.received = readUint64(object, "ulRecvedSize");
  inc.sendRate = readUint64(object, "ulSendRate");
  inc.recvRate = readUint64(object, "ulRecvRate");
  inc.pid = readUint64(object, "pid");
  inc.timestamp = readUint64(object, "timestamp");
  inc.ipFamily = readNarrow<uint16_t>(object, "ipFamily");
  inc.protocol = readNarrow<uint8_t>(object, "protocol");
  inc.localIp = readString(object, "localIP");
  inc.localPort = readNarrow<uint16_t>(object, "localPort");
  inc.remoteIp = readString(object, "remoteIP");
  inc.remotePort = readNarrow<uint16_t>(object, "remotePort");
  return inc;
}

}  // namespace

bool YmNetFlowData::parseIncrements(const std::string& text, std::vector<RealtimeFlowInc>& out) {
  // A real list is two levels deep (an array of flat objects). The parser
  // keeps its own heap stack, but the value it builds is released
  // recursively, one call per level, by the older library release we also
  // build against (3.9.1): a text nested a few hundred thousand levels deep
  // would overflow the host thread's stack there. Such texts are refused
  // before parsing; the scan is one cheap pass next to the parse itself.
  if (!Ym::jsonNestingWithinLimit(text)) return false;
  // No exceptions (a parse error comes back as a discarded value), no comments.
  const Json list = Json::parse(text, nullptr, false, false);
  if (!list.is_array()) return false;
  std::vector<RealtimeFlowInc> records;
  records.reserve(list.size());
  for (const Json& element : list) {
    if (element.is_object()) records.push_back(readIncrement(element));
  }
  out = std::move(records);
  return true;
}
