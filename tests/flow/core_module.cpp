/*
 * Resolves functions from the ymcore module lying beside this program, and builds the JSON text of
 * increments for the flow tests.
 */
#include "core_module.h"

#include "ymcore/ymcore.h"

namespace ymtest {

void* coreModuleExport(const char* name) {
  ym::os::Env& env = ym::os::env();
  // Initialised once, even with several threads calling. A failed load is remembered as null and
  // not tried again.
  static ym::os::ModuleHandle module = [&env] {
    const ym::wstring folder = env.moduleDirectoryOf(reinterpret_cast<const void*>(&coreModuleExport));
    return env.loadModule(folder + ym::os::kPathSeparator + env.moduleFileName(YMCORE_MODULE));
  }();
  return module ? env.findExport(module, name) : nullptr;
}

std::string increments(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ",";
    text += "{\"softwareID\":\"app" + std::to_string(i) + "\",\"ulSendedSize\":" + std::to_string(i * 100) +
            ",\"ulRecvedSize\":" + std::to_string(i * 200) + ",\"pid\":" + std::to_string(1000 + i) +
            ",\"timestamp\":133500000000000000,\"ipFamily\":2,\"protocol\":6,\"localIP\":\"192.168.1.5\"" +
            ",\"localPort\":50000,\"remoteIP\":\"10.0." + std::to_string(i / 250) + "." +
            std::to_string(i % 250) + "\",\"remotePort\":" + std::to_string(1000 + i) + "}";
  }
  return text + "]";
}

}  // namespace ymtest
