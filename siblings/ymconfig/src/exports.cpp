// The library's exports: the product's GetKV and GetNotificationCenter, and
// the control API.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "kv_store.h"
#include "notification_center.h"
#include "silence.h"
#include "ymconfig_control.h"

using ym::siblings::KVValue;
using ym::siblings::YmKVStore;
using ym::siblings::YmNotificationCenter;

namespace {
// These switches are read on every call of the two getters, so turning one off makes later calls
// return null, while a pointer handed out earlier still refers to a living object because the
// singletons are never destroyed.
std::atomic<bool> kvAvailable{true};
std::atomic<bool> notificationCenterAvailable{true};
}  // namespace

extern "C" {

ymconfig::KVStore* GetKV() { return kvAvailable.load() ? &YmKVStore::instance() : nullptr; }

NC::NotificationCenter* GetNotificationCenter() {
  return notificationCenterAvailable.load() ? &YmNotificationCenter::instance() : nullptr;
}

// A null or empty path gives 1 and means memory only. A missing file also gives 1, with the store
// emptied. The result is 0 when the file exists but cannot be opened or is not a JSON object.
int32_t ymconfig_ctl_setStorePath(const char* path) { return YmKVStore::instance().setStorePath(path) ? 1 : 0; }

int32_t ymconfig_ctl_getInt64(const char* key, int64_t* value) {
  if (!key || !value) return 0;
  auto found = YmKVStore::instance().read(key);
  // A key that holds text counts as not found here, and the caller's value is left untouched.
  if (!found || !found->isInt) return 0;
  *value = found->number;
  return 1;
}

int32_t ymconfig_ctl_setInt64(const char* key, int64_t value) {
  if (!key) return 0;
  return YmKVStore::instance().write(key, KVValue{true, value, {}}) ? 1 : 0;
}

// The length reports the full text size without the terminator, even when the buffer receives
// less. For the text "hello" and a capacity of 4, the buffer gets "hel" plus the terminator, the
// length is 5 and the result is still 1, so callers detect truncation by comparing length with
// capacity. A null buffer just asks for the size.
int32_t ymconfig_ctl_getString(const char* key, char* buffer, uint32_t capacity, uint32_t* length) {
  if (!key) return 0;
  auto found = YmKVStore::instance().read(key);
  if (!found || found->isInt) return 0;
  if (length) *length = static_cast<uint32_t>(found->text.size());
  if (buffer && capacity > 0) {
    // The capacity test above keeps this subtraction from wrapping around at 0.
    const size_t copied = std::min<size_t>(found->text.size(), capacity - 1);
    std::memcpy(buffer, found->text.data(), copied);
    buffer[copied] = '\0';
  }
  return 1;
}

int32_t ymconfig_ctl_setString(const char* key, const char* value) {
  if (!key || !value) return 0;
  return YmKVStore::instance().write(key, KVValue{false, 0, value}) ? 1 : 0;
}

// The null test must come first, because building a std::string from a null pointer is undefined.
int32_t ymconfig_ctl_remove(const char* key) { return key && YmKVStore::instance().remove(key) ? 1 : 0; }

void ymconfig_ctl_clear() { YmKVStore::instance().clear(); }

void ymconfig_ctl_setZeroLengthKey(const char* key) { YmKVStore::instance().setZeroLengthKey(key); }

void ymconfig_ctl_setSaveObserver(void (*observer)(int32_t stage, void* context), void* context) {
  ym::siblings::setSaveObserver(observer, context);
}

void ymconfig_ctl_setKVAvailable(int32_t available) { kvAvailable.store(available != 0); }

void ymconfig_ctl_setNotificationCenterAvailable(int32_t available) {
  notificationCenterAvailable.store(available != 0);
}

void ymconfig_ctl_notify(int32_t id) { YmNotificationCenter::instance().notify(id); }

int32_t ymconfig_ctl_flush(uint32_t timeoutMs) { return YmNotificationCenter::instance().flush(timeoutMs) ? 1 : 0; }

int32_t ymconfig_ctl_observerCount() { return YmNotificationCenter::instance().observerCount(); }

// Calls in this control API that use read and write directly do not check this flag, so a test can
// still prepare and inspect values while silent mode is on.
void ymconfig_ctl_setSilent(int32_t silent) { ym::siblings::silentMode().store(silent != 0); }

}  // extern "C"

// The exports have exactly the call forms the product's callers use.
static_assert(std::is_same_v<decltype(&GetKV), YmGetKVFn>);
static_assert(std::is_same_v<decltype(&GetNotificationCenter), YmGetNotificationCenterFn>);
