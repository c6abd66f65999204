/*
 * Plays the ymcore module by answering the Env's module and export lookups with local functions.
 * These functions record their calls in the one fakeCore() state and return the objects a test has
 * put there.
 */
#include "fake_core.h"

#include "ym/platform/text.h"

namespace flowtest {
namespace {

char moduleTag;  // its address is the fake module's handle

void writeLog(int level, const char*, int, const char* function, const char* message, size_t length) {
  // The text is taken by its length, so it need not end in a null character.
  fakeCore().logs.push_back({level, function ? function : "", std::string(message, length)});
}

Ym::SharedMemory* openSharedMemory(const ym::wchar* name, uint32_t size) {
  fakeCore().calls.push_back("openSharedMemory:" + ym::os::toUtf8(name) + ":" + std::to_string(size));
  return fakeCore().sharedMemory;
}

Ym::MmkvStore* mmkvWithId(const char* id, int mode, const char* cryptKey, const ym::wchar* rootDir) {
  fakeCore().calls.push_back("mmkvWithID:" + std::string(id) + ":" + std::to_string(mode) + ":" +
                             std::string(cryptKey) + ":" + ym::os::toUtf8(rootDir));
  return fakeCore().store;
}

}  // namespace

FakeCoreState& fakeCore() {
  // One state serves the whole process, so logs and calls stay from test to test unless a test
  // clears them.
  static FakeCoreState state;
  return state;
}

// Wraps the system Env rather than the one in force, so an Env installed earlier is bypassed.
FakeCoreEnv::FakeCoreEnv() : EnvWrapper(ym::os::systemEnv()), scoped_(*this) {}

ym::os::ModuleHandle FakeCoreEnv::findLoadedModule(ym::wstring_view name) {
  if (name == ym::wstring_view(YMCORE_MODULE)) return &moduleTag;
  return target().findLoadedModule(name);
}

void* FakeCoreEnv::findExport(ym::os::ModuleHandle module, const char* name) {
  if (module != &moduleTag) return target().findExport(module, name);
  const std::string export_(name);
  // Resolved ahead of the exportsMissing check, so log lines are still captured when the other
  // exports are reported missing.
  if (export_ == "writeLog") return reinterpret_cast<void*>(&writeLog);
  if (fakeCore().exportsMissing) return nullptr;
  if (export_ == "openSharedMemory") return reinterpret_cast<void*>(&openSharedMemory);
  if (export_ == "mmkvWithID") return reinterpret_cast<void*>(&mmkvWithId);
  return nullptr;
}

std::vector<std::string> messagesAt(int level) {
  std::vector<std::string> out;
  for (const LogRecord& record : fakeCore().logs) {
    if (record.level == level) out.push_back(record.message);
  }
  return out;
}

}  // namespace flowtest
