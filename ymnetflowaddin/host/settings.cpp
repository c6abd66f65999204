/*
 * Wraps the key-value store in typed reads and writes that look the store up again on each call
 * and keep nothing between calls. Failure is reported through the caller's fallback or a false
 * result, except for writeString, which reports nothing.
 */
#include "host/settings.h"

#include <vector>

#include "ymconfig/ymconfig.h"
#include "ymcore/siblings.h"

namespace ymnetflowaction::settings {
namespace {

ymconfig::KVStore* store() {
  auto getKv = ym::siblingFunction<YmGetKVFn>(YMCONFIG_MODULE, "GetKV");
  return getKv ? getKv() : nullptr;
}

}  // namespace

std::string readString(const std::string& key, const std::string& fallback) {
  ymconfig::KVStore* kv = store();
  if (!kv) return fallback;
  // The first call passes no buffer and only asks for the length; a length still at 0 gives the
  // fallback.
  uint32_t length = 0;
  kv->getString(key.c_str(), nullptr, &length);
  if (length == 0) return fallback;
  // One byte more than asked for, zeroed, so the text always ends inside
  // the buffer whatever the store writes.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  uint32_t capacity = length;
  if (!kv->getString(key.c_str(), buffer.data(), &capacity)) return fallback;
  return std::string(buffer.data());
}

// A stored 0 is returned as 0, so only a failed read gives the fallback.
int64_t readInt64(const std::string& key, int64_t fallback) {
  ymconfig::KVStore* kv = store();
  int64_t value = 0;
  if (!kv || !kv->getInt64(key.c_str(), &value)) return fallback;
  return value;
}

bool writeInt64(const std::string& key, int64_t value) {
  ymconfig::KVStore* kv = store();
  return kv ? kv->setInt64(key.c_str(), value) : false;
}

void writeString(const std::string& key, const std::string& value) {
  if (ymconfig::KVStore* kv = store()) kv->setString(key.c_str(), value.c_str());
}

}  // namespace ymnetflowaction::settings
