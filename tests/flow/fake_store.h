// The objects the played base library hands out to the flow reader: the
// shared key-value store and the shared-memory region.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ymcore/ymcore.h"

namespace ymtest {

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

}  // namespace ymtest
