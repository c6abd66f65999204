// Frozen: the base services library's exports and the objects they return,
// as the product's table gives them. UTF-16 texts are char16_t here: the
// same 16-bit units, on both platforms, as the product's wide characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "refbase.h"

namespace Ym {

class TaskQueue : public RefBase {
 public:
  virtual void post(Task* task) = 0;            // 2: owns the task, runs it once, releases it

 protected:
  ~TaskQueue() = default;
};

class SharedMemory : public RefBase {
 protected:
  ~SharedMemory() = default;
};

// The twenty-first operation is the only one used.
class MmkvStore : public RefBase {
 public:
  virtual void unused2() = 0;
  virtual void unused3() = 0;
  virtual void unused4() = 0;
  virtual void unused5() = 0;
  virtual void unused6() = 0;
  virtual void unused7() = 0;
  virtual void unused8() = 0;
  virtual void unused9() = 0;
  virtual void unused10() = 0;
  virtual void unused11() = 0;
  virtual void unused12() = 0;
  virtual void unused13() = 0;
  virtual void unused14() = 0;
  virtual void unused15() = 0;
  virtual void unused16() = 0;
  virtual void unused17() = 0;
  virtual void unused18() = 0;
  virtual void unused19() = 0;
  // 20: the stored text's length; with a buffer, also the text.
  virtual size_t getValue(const char* key, char* buffer) = 0;

 protected:
  ~MmkvStore() = default;
};

class Buffer : public RefBase {
 public:
  virtual const char* data() const = 0;         // 2
  virtual size_t size() const = 0;              // 3

 protected:
  ~Buffer() = default;
};

}  // namespace Ym

extern "C" {
typedef void (*FrozenWriteLog)(int level, const char* file, int line, const char* function, const char* message,
                               size_t length);
typedef Ym::TaskQueue* (*FrozenCreateTaskQueue)(int kind);
typedef void* (*FrozenLoadYmLibrary)(const char16_t* moduleName, const char16_t* empty, int flags, int* status);
typedef bool (*FrozenHomeDirectory)(int kind, char16_t* buffer, int capacity);
typedef void (*FrozenCreateDirectories)(const char16_t* path);
typedef const char* (*FrozenGetSecuritySeed)();
typedef Ym::SharedMemory* (*FrozenOpenSharedMemory)(const char16_t* name, uint32_t size);
typedef Ym::MmkvStore* (*FrozenMmkvWithId)(const char* id, int mode, const char* cryptKey, const char16_t* rootDir);
typedef Ym::Buffer* (*FrozenGenerateUuid)();
}
