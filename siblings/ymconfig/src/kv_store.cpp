/*
 * Holds the settings in a map behind one mutex and saves the whole map after each change while a
 * store path is set. The overridden getters and setters add null and silent-mode checks, and the
 * setters then share write with the control API. Saving runs with the mutex held, so a save
 * observer must not call back into the store or it would deadlock.
 */
#include "kv_store.h"

#include <cstring>

#include "silence.h"

namespace ym::siblings {

YmKVStore& YmKVStore::instance() {
  static YmKVStore* store = new YmKVStore();
  return *store;
}

// On entry *length is the buffer's capacity; on failure or a size query it returns a size that
// includes the terminator. For "abc", a null buffer gives true and 4, a capacity of 3 gives false
// and 4, and a capacity of 4 copies the text.
bool YmKVStore::getString(const char* key, char* buffer, uint32_t* length) {
  if (!length) return false;
  if (!key || silent()) {
    *length = 0;
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // This comes before the lookup, so the chosen key succeeds with length 0 whether or not it is
  // stored.
  if (zeroLengthKey_ && *zeroLengthKey_ == key) {
    if (buffer && *length > 0) buffer[0] = '\0';
    *length = 0;
    return true;
  }
  auto it = values_.find(key);
  if (it == values_.end() || it->second.isInt) {
    *length = 0;
    return false;
  }
  const std::string& text = it->second.text;
  // The sum is 64-bit so that adding the terminator cannot wrap before the limit check.
  const uint64_t needed = static_cast<uint64_t>(text.size()) + 1;
  if (needed > UINT32_MAX) return false;
  if (!buffer) {
    *length = static_cast<uint32_t>(needed);
    return true;
  }
  if (*length < needed) {
    *length = static_cast<uint32_t>(needed);  // tells the caller what would fit
    return false;
  }
  std::memcpy(buffer, text.c_str(), needed);
  return true;
}

bool YmKVStore::getInt64(const char* key, int64_t* value) {
  if (!key || !value || silent()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.isInt) return false;
  *value = it->second.number;
  return true;
}

bool YmKVStore::setString(const char* key, const char* value) {
  if (!key || !value || silent()) return false;
  return write(key, KVValue{false, 0, value});
}

bool YmKVStore::setInt64(const char* key, int64_t value) {
  if (!key || silent()) return false;
  return write(key, KVValue{true, value, {}});
}

bool YmKVStore::setStorePath(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Dropping the path keeps the values in memory and leaves the old file as it is.
  if (!path || !*path) {
    path_.clear();
    return true;
  }
  path_ = path;
  // Loading empties the map first, so values from the previous path are replaced, not merged.
  return loadKVFile(path_, values_) != LoadResult::unreadable;
}

std::optional<KVValue> YmKVStore::read(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool YmKVStore::write(const std::string& key, KVValue value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = std::move(value);
  // False means the save failed; the new value stays in memory all the same.
  return persistLocked();
}

bool YmKVStore::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An absent key returns false without rewriting the file.
  if (values_.erase(key) == 0) return false;
  return persistLocked();
}

void YmKVStore::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
  persistLocked();
}

void YmKVStore::setZeroLengthKey(const char* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (key) {
    zeroLengthKey_ = key;
  } else {
    zeroLengthKey_.reset();
  }
}

bool YmKVStore::persistLocked() { return path_.empty() || saveKVFile(path_, values_); }

}  // namespace ym::siblings
