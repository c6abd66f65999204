// DistinctTexts: a set of (owner, text) pairs, open addressing over slots
// that point into a TextArena; the merge counts distinct connection keys
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "tasks/text_arena.h"

namespace ymnetflowaction {

// The distinct texts of each owner (an application's connection keys, a
// domain's): a text seen before costs one lookup and no allocation; a new
// one is kept once. Open addressing over (owner, text); a slot is only the
// hash and where the kept entry (owner, size, text) lies, so that the table
// stays small in the cache.
class DistinctTexts {
 public:
  // True when `owner` had not had `text` yet.
  bool insert(const void* owner, std::string_view text) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const size_t hash = hashOf(owner, text);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.entry) {
        slot = {keep(owner, text), hash};
        ++used_;
        return true;
      }
      if (slot.hash == hash && holds(slot.entry, owner, text)) return false;
    }
  }

 private:
  struct Slot {
    const char* entry = nullptr;  // none: the slot is free
    size_t hash = 0;
  };
  static constexpr size_t kHead = sizeof(const void*) + sizeof(size_t);

  static size_t hashOf(const void* owner, std::string_view text) {
    const size_t o = reinterpret_cast<uintptr_t>(owner);
    return std::hash<std::string_view>{}(text) ^ (o * 0x9E3779B1u) ^ (o >> 7);
  }
  const char* keep(const void* owner, std::string_view text) {
    const size_t size = text.size();
    char* const entry = arena_.take(kHead + size);
    std::memcpy(entry, &owner, sizeof owner);
    std::memcpy(entry + sizeof owner, &size, sizeof size);
    if (size > 0) std::memcpy(entry + kHead, text.data(), size);
    return entry;
  }
  static bool holds(const char* entry, const void* owner, std::string_view text) {
    const void* kept = nullptr;
    size_t size = 0;
    std::memcpy(&kept, entry, sizeof kept);
    std::memcpy(&size, entry + sizeof kept, sizeof size);
    return kept == owner && size == text.size() && (size == 0 || std::memcmp(entry + kHead, text.data(), size) == 0);
  }
  void grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.entry) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].entry) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  TextArena arena_;
};

}  // namespace ymnetflowaction
