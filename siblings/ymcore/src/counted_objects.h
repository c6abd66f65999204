// The counted objects the exports hand out. Each starts at INITIAL_REF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shared_store.h"
#include "ym/platform/env.h"
#include "ymcore/ymcore.h"

namespace ymcore {

class YmBuffer final : public Ym::RefBaseImpl<YmBuffer>, public Ym::Buffer {
 public:
  explicit YmBuffer(std::string bytes) : bytes_(std::move(bytes)) {}
  YM_REFBASE_IMPL
  const char* data() const override { return bytes_.data(); }
  size_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

// Keeps the region mapped for as long as someone holds a reference.
class YmSharedMemory final : public Ym::RefBaseImpl<YmSharedMemory>, public Ym::SharedMemory {
 public:
  explicit YmSharedMemory(std::unique_ptr<ym::os::SharedRegion> region) : region_(std::move(region)) {}
  YM_REFBASE_IMPL

 private:
  std::unique_ptr<ym::os::SharedRegion> region_;
};

// A view of one shared store; only getValue does anything.
class YmMmkvStore final : public Ym::RefBaseImpl<YmMmkvStore>, public Ym::MmkvStore {
 public:
  explicit YmMmkvStore(std::shared_ptr<SharedStore> store) : store_(std::move(store)) {}
  YM_REFBASE_IMPL
  size_t getValue(const char* key, char* buffer) override { return store_->read(key, buffer); }

 private:
  std::shared_ptr<SharedStore> store_;
};

}  // namespace ymcore
