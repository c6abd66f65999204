// The reader of the flow increments another component publishes.
//
// The producer stores the latest increments as one JSON array under
// "netflow-realtime-list-inc" in the shared key-value store
// "com.tarnwick.netflow". Reading takes nothing away: each call returns the
// list stored at that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ym {
class SharedMemory;
class MmkvStore;
}  // namespace Ym

// One published increment of one connection.
struct RealtimeFlowInc {
  std::string softwareId;    // "softwareID"
  uint64_t sent = 0;         // "ulSendedSize"
  uint64_t received = 0;     // "ulRecvedSize"
  uint64_t sendRate = 0;     // "ulSendRate"
  uint64_t recvRate = 0;     // "ulRecvRate"
  uint64_t pid = 0;          // "pid"
  uint64_t timestamp = 0;    // "timestamp": local file time (100 ns since 1601)
  uint16_t ipFamily = 0;     // "ipFamily"
  uint8_t protocol = 0;      // "protocol"
  std::string localIp;       // "localIP"
  uint16_t localPort = 0;    // "localPort"
  std::string remoteIp;      // "remoteIP"
  uint16_t remotePort = 0;   // "remotePort"
};

class YmNetFlowData {
 public:
  // The process's one reader, attached to the store on first use.
  static YmNetFlowData& instance();

  // Fills `out` with the published list and returns true when the stored
  // text is a JSON array; false (and `out` untouched) when there is no
  // store, no text, or the text is not an array.
  bool getRealtimeNetFlowInc(std::vector<RealtimeFlowInc>& out);

  // Parses one published text as the reader does (for tests and fuzzing).
  static bool parseIncrements(const std::string& text, std::vector<RealtimeFlowInc>& out);

  // The steps of getRealtimeNetFlowInc over a given store (null: no store).
  static bool readIncrements(Ym::MmkvStore* store, std::vector<RealtimeFlowInc>& out);

  // One whole stored text of the published list, up to its first NUL:
  // false when there is none. The copy always has room for the longest text
  // the store can hold, so a text published again, longer, between asking
  // the length and copying is still read whole.
  static bool readPublishedText(Ym::MmkvStore& store, std::string& text);

 private:
  YmNetFlowData();
  ~YmNetFlowData();
  YmNetFlowData(const YmNetFlowData&) = delete;
  YmNetFlowData& operator=(const YmNetFlowData&) = delete;

  Ym::SharedMemory* sharedMemory_ = nullptr;  // one reference held, may be null
  Ym::MmkvStore* store_ = nullptr;            // one reference held, may be null
};
