// The settings store and the notification centre, built from the frozen
// table alone: settings kept in memory, notifications sent on the
// caller's thread.
#include <cstring>
#include <map>
#include <string>

#include "frozen/ymconfig.h"
#include "journal.h"

namespace {

class Store final : public ymconfig::KVStore {
 public:
  bool getString(const char* key, char* buffer, uint32_t* length) override {
    const std::string k = key ? key : "null";
    abi::record("KVStore.getString(" + k + (buffer ? ",buffer)" : ",null)"));
    std::lock_guard<std::mutex> hold(mutex);
    auto it = strings.find(k);
    if (!length) return false;
    if (it == strings.end()) {
      *length = 0;
      return false;
    }
    const uint32_t needed = static_cast<uint32_t>(it->second.size() + 1);
    if (!buffer) {
      *length = needed;
      return true;
    }
    if (*length < needed) return false;
    std::memcpy(buffer, it->second.c_str(), needed);
    return true;
  }
  bool getInt64(const char* key, int64_t* value) override {
    const std::string k = key ? key : "null";
    abi::record("KVStore.getInt64(" + k + ")");
    std::lock_guard<std::mutex> hold(mutex);
    auto it = numbers.find(k);
    if (it == numbers.end() || !value) return false;
    *value = it->second;
    return true;
  }
  ABI_UNUSED("KVStore", unused2)
  bool setString(const char* key, const char* value) override {
    const std::string k = key ? key : "null";
    abi::record("KVStore.setString(" + k + "," + (value ? value : "null") + ")");
    std::lock_guard<std::mutex> hold(mutex);
    strings[k] = value ? value : "";
    return true;
  }
  bool setInt64(const char* key, int64_t value) override {
    const std::string k = key ? key : "null";
    abi::record("KVStore.setInt64(" + k + ")");
    std::lock_guard<std::mutex> hold(mutex);
    numbers[k] = value;
    return true;
  }
  std::mutex mutex;
  std::map<std::string, std::string> strings;
  std::map<std::string, int64_t> numbers;
};

class Note final : public NC::Notification {
 public:
  explicit Note(int32_t id) : id_(id) {}
  int32_t id() override {
    abi::record("Notification.id");
    return id_;
  }

 private:
  int32_t id_;
};

class Centre final : public NC::NotificationCenter {
 public:
  void addObserver(NC::Observer* observer) override {
    abi::record("NotificationCenter.addObserver");
    std::lock_guard<std::mutex> hold(mutex);
    observers.push_back(observer);
  }
  std::mutex mutex;
  std::vector<NC::Observer*> observers;
};

Store& store() {
  static Store* s = new Store();
  return *s;
}
Centre& centre() {
  static Centre* c = new Centre();
  return *c;
}

}  // namespace

extern "C" {

YM_EXPORT ymconfig::KVStore* GetKV() { return &store(); }

YM_EXPORT NC::NotificationCenter* GetNotificationCenter() { return &centre(); }

YM_EXPORT void abi_ymconfig_notify(int32_t id) {
  std::vector<NC::Observer*> observers;
  {
    std::lock_guard<std::mutex> hold(centre().mutex);
    observers = centre().observers;
  }
  Note note(id);
  for (NC::Observer* o : observers) o->onNotify(&note);
}

// The stored 64-bit setting, or `fallback`.
YM_EXPORT int64_t abi_ymconfig_int64(const char* key, int64_t fallback) {
  std::lock_guard<std::mutex> hold(store().mutex);
  auto it = store().numbers.find(key);
  return it == store().numbers.end() ? fallback : it->second;
}

}  // extern "C"

ABI_JOURNAL_EXPORTS
