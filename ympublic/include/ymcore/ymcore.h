// The base services library, ymcore.dll: what the add-in calls of it.
//
// The library is already loaded in the host process. Before every call the
// caller looks it up among the loaded modules and resolves the export by
// name (see the YMCORE_EXPORT_* names); a missing module or export makes the
// caller skip the call. Every object it returns is counted (Ym::RefBase).
#pragma once

// Reserved slots keep the positions of operations this system never calls;
// they do nothing, so an implementation need not mention them.

#include <cstddef>
#include <cstdint>

#include "ym/platform/text.h"
#include "ym/refbase.h"
#include "ym/task.h"

namespace Ym {

// Runs posted tasks one at a time, in posting order, on its own thread. It
// owns each posted task, runs it once, then releases it.
class TaskQueue : public RefBase {
 public:
  virtual void post(Task* task) = 0;

 protected:
  ~TaskQueue() = default;
};

// A shared-memory region the producer of the flow increments publishes in.
class SharedMemory : public RefBase {
 protected:
  ~SharedMemory() = default;
};

// The shared key-value store. Only its twenty-first operation is used.
class MmkvStore : public RefBase {
 public:
  virtual void reserved3() {}
  virtual void reserved4() {}
  virtual void reserved5() {}
  virtual void reserved6() {}
  virtual void reserved7() {}
  virtual void reserved8() {}
  virtual void reserved9() {}
  virtual void reserved10() {}
  virtual void reserved11() {}
  virtual void reserved12() {}
  virtual void reserved13() {}
  virtual void reserved14() {}
  virtual void reserved15() {}
  virtual void reserved16() {}
  virtual void reserved17() {}
  virtual void reserved18() {}
  virtual void reserved19() {}
  virtual void reserved20() {}
  // Returns the length in bytes of the text stored under `key` (0 when
  // there is none). With a buffer, also copies one whole version of the
  // text into it, without a terminator: the buffer must have room for the
  // longest text the store can hold.
  virtual size_t getValue(const char* key, char* buffer) = 0;

 protected:
  ~MmkvStore() = default;
};

// A counted byte buffer (generateUuid).
class Buffer : public RefBase {
 public:
  virtual const char* data() const = 0;
  virtual size_t size() const = 0;

 protected:
  ~Buffer() = default;
};

}  // namespace Ym

extern "C" {
// level: 1 detail, 2 information, 4 error.
typedef void (*YmWriteLogFn)(int level, const char* file, int line, const char* function,
                             const char* message, size_t length);
typedef Ym::TaskQueue* (*YmCreateTaskQueueFn)(int kind);
// Loads a sibling library after verifying it. `*status` is preset to 0 by
// the caller; the loader sets it to YM_LOAD_REFUSED when it refuses.
typedef void* (*YmLoadYmLibraryFn)(const ym::wchar* moduleName, const ym::wchar* reserved, int flags,
                                   int* status);
typedef bool (*YmHomeDirectoryFn)(int kind, ym::wchar* buffer, int capacity);
typedef void (*YmCreateDirectoriesFn)(const ym::wchar* path);
typedef const char* (*YmGetSecuritySeedFn)();
typedef Ym::SharedMemory* (*YmOpenSharedMemoryFn)(const ym::wchar* name, uint32_t size);
typedef Ym::MmkvStore* (*YmMmkvWithIdFn)(const char* id, int mode, const char* cryptKey,
                                         const ym::wchar* rootDir);
typedef Ym::Buffer* (*YmGenerateUuidFn)();
}

#define YMCORE_MODULE YM_W("ymcore.dll")
#define YM_LOAD_REFUSED 1
