// Settings and notifications, ymconfig.dll: the key-value store the
// add-in keeps its three settings in, and the notification centre.
#pragma once

// Reserved slots keep the positions of operations this system never calls;
// they do nothing, so an implementation need not mention them.

#include <cstdint>

#define YMCONFIG_MODULE YM_W("ymconfig.dll")

namespace NC {

class Notification {
 public:
  virtual int32_t id() = 0;

 protected:
  ~Notification() = default;
};

class Observer {
 public:
  virtual void onNotify(Notification* notification) = 0;

 protected:
  ~Observer() = default;
};

class NotificationCenter {
 public:
  virtual void addObserver(Observer* observer) = 0;

 protected:
  ~NotificationCenter() = default;
};

}  // namespace NC

namespace ymconfig {

// Keys are NUL-terminated UTF-8 texts.
class KVStore {
 public:
  // With a null buffer only reports in *length the buffer size the text
  // needs, its terminator included (0 when there is no such key). With a
  // buffer of *length bytes, copies the text and its terminator when they
  // fit and returns true; false when they do not or the key is missing.
  virtual bool getString(const char* key, char* buffer, uint32_t* length) = 0;
  virtual bool getInt64(const char* key, int64_t* value) = 0;
  virtual void reserved3() {}
  virtual bool setString(const char* key, const char* value) = 0;
  virtual bool setInt64(const char* key, int64_t value) = 0;

 protected:
  ~KVStore() = default;
};

}  // namespace ymconfig

extern "C" {
typedef ymconfig::KVStore* (*YmGetKVFn)();
typedef NC::NotificationCenter* (*YmGetNotificationCenterFn)();
}
