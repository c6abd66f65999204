// The library's exports, as the product's other modules resolve them by
// name. Each is a thin shell: it never lets an exception out (the callers
// are other modules' C-style call sites), treats null arguments as "none"
// and, in silent mode, answers nothing.
#include <cstdint>
#include <exception>
#include <new>

#include "counted_objects.h"
#include "log_store.h"
#include "object_scope.h"
#include "scene.h"
#include "task_queue.h"
#include "uuid_text.h"
#include "verified_loader.h"
#include "ym/platform/env.h"
#include "ym/platform/export.h"
#include "ymcore/ymcore.h"
#include "ymcore_exports.h"

namespace {

// Runs `body`, giving `fallback` when it throws.
template <class T, class F>
T guarded(T fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

extern "C" {

YM_EXPORT void writeLog(int level, const char* file, int line, const char* function, const char* message,
                        size_t length) {
  if (ymcore::silent()) return;
  guarded(0, [&] {
    ymcore::writeLogRecord(level, file, line, function, message, length);
    return 0;
  });
}

// Kind 1, the serial queue, is the only kind there is.
YM_EXPORT Ym::TaskQueue* createTaskQueue(int kind) {
  if (ymcore::silent() || kind != 1) return nullptr;
  return guarded<Ym::TaskQueue*>(nullptr, [] { return ymcore::newTaskQueue(); });
}

// `reserved` and `flags` change nothing; `status` is only ever set to
// YM_LOAD_REFUSED.
YM_EXPORT void* loadYmLibrary(const ym::wchar* moduleName, const ym::wchar* /*reserved*/, int /*flags*/, int* status) {
  if (ymcore::silent() || !moduleName) return nullptr;
  return guarded<void*>(nullptr, [&]() -> void* {
    const ymcore::LoadResult result = ymcore::loadVerifiedModule(moduleName);
    if (result.outcome == ymcore::LoadOutcome::refused && status) *status = YM_LOAD_REFUSED;
    return result.module;
  });
}

// Kind 1, the user's home folder, is the only kind there is. False when the
// folder and its terminator do not fit `capacity` units.
YM_EXPORT bool homeDirectory(int kind, ym::wchar* buffer, int capacity) {
  if (ymcore::silent() || kind != 1 || !buffer || capacity <= 0) return false;
  return guarded(false, [&] {
    const ym::wstring home = ymcore::homeFolder();
    if (home.empty() || home.size() + 1 > static_cast<size_t>(capacity)) return false;
    home.copy(buffer, home.size());
    buffer[home.size()] = 0;
    return true;
  });
}

YM_EXPORT void createDirectories(const ym::wchar* path) {
  if (ymcore::silent() || !path || !*path) return;
  guarded(false, [&] { return ym::os::env().createDirectories(path); });
}

YM_EXPORT const char* getSecuritySeed() {
  if (ymcore::silent()) return nullptr;
  return guarded<const char*>(nullptr, [] { return ymcore::securitySeed(); });
}

YM_EXPORT Ym::SharedMemory* openSharedMemory(const ym::wchar* name, uint32_t size) {
  if (ymcore::silent() || !name || !*name || size == 0) return nullptr;
  return guarded<Ym::SharedMemory*>(nullptr, [&]() -> Ym::SharedMemory* {
    const ym::wstring scoped = ym::wstring(name) + ym::os::fromUtf8(ymcore::objectScope());
    auto region = ym::os::env().openSharedRegion(scoped, size);
    return region ? new ymcore::YmSharedMemory(std::move(region)) : nullptr;
  });
}

// Every mode is the multi-process one; the texts are kept in clear, so the
// key is ignored, and the store lives in shared memory, not under `rootDir`.
YM_EXPORT Ym::MmkvStore* mmkvWithID(const char* id, int /*mode*/, const char* /*cryptKey*/,
                                    const ym::wchar* /*rootDir*/) {
  if (ymcore::silent() || !id) return nullptr;
  return guarded<Ym::MmkvStore*>(nullptr, [&]() -> Ym::MmkvStore* {
    auto store = ymcore::sharedStore(id);
    return store ? new ymcore::YmMmkvStore(std::move(store)) : nullptr;
  });
}

YM_EXPORT Ym::Buffer* generateUuid() {
  if (ymcore::silent()) return nullptr;
  return guarded<Ym::Buffer*>(nullptr, [] { return new ymcore::YmBuffer(ymcore::randomUuidText()); });
}

}  // extern "C"
