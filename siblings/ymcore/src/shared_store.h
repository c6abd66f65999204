// The shared key-value store: one shared region per store identifier,
// guarded by one machine-wide mutex, so that every process of the machine
// sees the same texts. A writer changes the region only while it holds the
// mutex and a reader copies only while it holds it, so a reader always gets
// one whole version of a text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ymcore_control.h"

namespace ymcore {

inline constexpr size_t kMaxStoreKeys = 16;
inline constexpr size_t kMaxStoreKeyLength = 127;
inline constexpr size_t kMaxStoreTextLength = YMCORE_STORE_TEXT_MAX;  // 10 MiB, the producer's largest list
// Room for one text of the largest size and a few small ones beside it.
inline constexpr size_t kStoreArenaSize = kMaxStoreTextLength + 2 * 1024 * 1024;

class SharedStore {
 public:
  virtual ~SharedStore() = default;
  // Stores the text under `key`; a length of 0 removes the key. False when
  // the key or text is out of range, the store is full or the lock fails.
  virtual bool publish(const char* key, const char* text, size_t length) = 0;
  // The length of the text under `key` (0 when none), copying the whole
  // text, without a terminator, into `buffer` when one is given: at most
  // kMaxStoreTextLength bytes, and nothing after the text.
  virtual size_t read(const char* key, char* buffer) = 0;
  // Removes `key`, or every key when `key` is null.
  virtual bool erase(const char* key) = 0;
};

// The store of this identifier, opened once per process and kept open until
// the process ends; null when the identifier is empty or the region or its
// mutex cannot be opened.
std::shared_ptr<SharedStore> sharedStore(const char* id);

}  // namespace ymcore
