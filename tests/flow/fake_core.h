// A stand-in for ymcore.dll inside the test process: the Env reports the
// module as loaded and resolves writeLog (captured), openSharedMemory and
// mmkvWithID (answering with objects the test provides).
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "log_record.h"
#include "ym/platform/env_wrapper.h"
#include "ymcore/ymcore.h"

namespace flowtest {

using ymtest::LogRecord;

// A key-value store holding one text under every key. Before answering a
// call it takes the next text of `upcoming`, if any, as the stored one: that
// is how a test publishes between the reader's two calls. A copy writes the
// whole text and nothing after it, as the product's store does.
class FakeStore : public Ym::MmkvStore {
 public:
  explicit FakeStore(std::string text = std::string()) : stored(std::move(text)) {}

  void addRef() override { ++addRefs; }
  int32_t release() override { return ++releases; }

  size_t getValue(const char* key, char* buffer) override {
    if (!upcoming.empty()) {
      stored = upcoming.front();
      upcoming.pop_front();
    }
    keys.push_back(key ? key : "");
    copies.push_back(buffer != nullptr);
    if (buffer) std::memcpy(buffer, stored.data(), stored.size());
    return stored.size();
  }

  std::string stored;
  std::deque<std::string> upcoming;
  std::vector<std::string> keys;
  std::vector<bool> copies;  // false for a length query
  int addRefs = 0;
  int releases = 0;
};

class FakeSharedMemory final : public Ym::SharedMemory {
 public:
  void addRef() override { ++addRefs; }
  int32_t release() override { return ++releases; }
  int addRefs = 0;
  int releases = 0;
};

// What the fake module answers; tests fill it before the code under test
// resolves an export.
struct FakeCoreState {
  std::vector<LogRecord> logs;
  std::vector<std::string> calls;  // "openSharedMemory:<name>:<size>", "mmkvWithID:<id>:<mode>:<key>:<root>"
  Ym::SharedMemory* sharedMemory = nullptr;
  Ym::MmkvStore* store = nullptr;
  bool exportsMissing = false;
};

FakeCoreState& fakeCore();

// Installs the fake module for its lifetime.
class FakeCoreEnv : public ym::os::EnvWrapper {
 public:
  FakeCoreEnv();
  ym::os::ModuleHandle findLoadedModule(ym::wstring_view name) override;
  void* findExport(ym::os::ModuleHandle module, const char* name) override;

 private:
  ym::os::ScopedEnv scoped_;
};

// The messages logged at `level`.
std::vector<std::string> messagesAt(int level);

}  // namespace flowtest
