// The key-value store: values in memory, mirrored to the store file.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "kv_file.h"
#include "ymconfig/ymconfig.h"

namespace ym::siblings {

class YmKVStore final : public ymconfig::KVStore {
 public:
  // The process-wide store; never destroyed.
  static YmKVStore& instance();

  bool getString(const char* key, char* buffer, uint32_t* length) override;
  bool getInt64(const char* key, int64_t* value) override;
  bool setString(const char* key, const char* value) override;
  bool setInt64(const char* key, int64_t value) override;

  bool setStorePath(const char* path);
  std::optional<KVValue> read(const std::string& key);
  bool write(const std::string& key, KVValue value);
  bool remove(const std::string& key);
  void clear();
  void setZeroLengthKey(const char* key);

 private:
  YmKVStore() = default;
  ~YmKVStore() = default;
  // Called with the lock held; true in memory-only mode.
  bool persistLocked();

  std::mutex mutex_;
  KVMap values_;
  std::string path_;  // empty: memory only
  std::optional<std::string> zeroLengthKey_;
};

}  // namespace ym::siblings
