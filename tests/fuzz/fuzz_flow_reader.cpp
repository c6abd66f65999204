// Whatever the producer publishes, the reader must turn it into a list or a
// refusal without crashing, hanging or touching memory it does not own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ymnetflow/ymnetflowdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<RealtimeFlowInc> out(1);
  out[0].remoteIp = "untouched";
  const bool parsed = YmNetFlowData::parseIncrements(text, out);
  // A refusal leaves the caller's list as it was.
  if (!parsed && (out.size() != 1 || out[0].remoteIp != "untouched")) __builtin_trap();
  return 0;
}
