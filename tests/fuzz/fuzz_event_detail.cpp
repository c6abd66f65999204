// Whatever detail text the event log hands over, reading its "srcAppId" must
// give a text or the empty text without crashing, hanging or touching memory
// it does not own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tasks/privacy_log.h"
#include "ym/json_nesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string id = ymnetflowaction::srcAppIdOf(text.c_str());
  // An id only ever comes out of an object's member.
  if (!id.empty() && text.find('{') == std::string::npos) __builtin_trap();
  ym::jsonNestingWithinLimit(text);  // embedded NULs included
  return 0;
}
