// TextArena: bytes handed out from chunks that never move, so that texts kept
// there (the merge's names and connection keys) stay put for the arena's life.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace ymnetflowaction {

// Bytes handed out once each from chunks that are never moved, so that what
// is kept there stays where it is for the arena's life.
class TextArena {
 public:
  // `size` bytes of their own, valid for the arena's life.
  char* take(size_t size) {
    if (size > left_) {
      const size_t chunk = std::max(kChunk, size);
      chunks_.push_back(std::make_unique<char[]>(chunk));
      next_ = chunks_.back().get();
      left_ = chunk;
    }
    char* const taken = next_;
    next_ += size;
    left_ -= size;
    return taken;
  }
  std::string_view keep(std::string_view text) {
    char* const kept = take(text.size());
    if (!text.empty()) std::memcpy(kept, text.data(), text.size());
    return {kept, text.size()};
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace ymnetflowaction
