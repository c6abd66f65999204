// Frozen: the settings store and the notification centre as the product's
// table gives them.
#pragma once

#include <cstdint>

namespace NC {

class Notification {
 public:
  virtual int32_t id() = 0;                     // 0

 protected:
  ~Notification() = default;
};

class Observer {
 public:
  virtual void onNotify(Notification* notification) = 0;  // 0

 protected:
  ~Observer() = default;
};

class NotificationCenter {
 public:
  virtual void addObserver(Observer* observer) = 0;       // 0

 protected:
  ~NotificationCenter() = default;
};

}  // namespace NC

namespace ymconfig {

class KVStore {
 public:
  // 0: with a null buffer only the length needed, into *length.
  virtual bool getString(const char* key, char* buffer, uint32_t* length) = 0;
  virtual bool getInt64(const char* key, int64_t* value) = 0;   // 1
  virtual void unused2() = 0;
  virtual bool setString(const char* key, const char* value) = 0;  // 3
  virtual bool setInt64(const char* key, int64_t value) = 0;    // 4

 protected:
  ~KVStore() = default;
};

}  // namespace ymconfig

extern "C" {
typedef ymconfig::KVStore* (*FrozenGetKV)();
typedef NC::NotificationCenter* (*FrozenGetNotificationCenter)();
}
