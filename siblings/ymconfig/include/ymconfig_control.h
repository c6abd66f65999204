// Control API of the settings stand-in (libymconfig / ymconfig.dll): the
// key-value store's file and contents, and the notification centre.
//
// The store keeps string and signed 64-bit values. It lives in memory until
// a store file is set; from then on every change is written to that file
// (atomically: a temporary file renamed over it), so settings survive a
// restart of the host. Keys and texts are NUL-terminated UTF-8.
#pragma once

#include <cstdint>

#include "ym/platform/export.h"
#include "ymconfig/ymconfig.h"

extern "C" {

// The product's exports; null while switched off.
YM_EXPORT ymconfig::KVStore* GetKV();
YM_EXPORT NC::NotificationCenter* GetNotificationCenter();

// Makes `path` (UTF-8) the store file and replaces the contents with the
// file's (a missing file gives an empty store). Null or empty goes back to
// memory only, keeping the contents. 0 when the file exists but cannot be
// read or parsed (the store is then empty).
YM_EXPORT int32_t ymconfig_ctl_setStorePath(const char* path);

// Direct access for tests, bypassing the switches below. The reads return
// 1 when the key holds a value of that type. getString copies at most
// capacity - 1 bytes plus a terminator and reports the full text length in
// *length when it is not null.
YM_EXPORT int32_t ymconfig_ctl_getInt64(const char* key, int64_t* value);
YM_EXPORT int32_t ymconfig_ctl_setInt64(const char* key, int64_t value);
YM_EXPORT int32_t ymconfig_ctl_getString(const char* key, char* buffer, uint32_t capacity, uint32_t* length);
YM_EXPORT int32_t ymconfig_ctl_setString(const char* key, const char* value);
YM_EXPORT int32_t ymconfig_ctl_remove(const char* key);
YM_EXPORT void ymconfig_ctl_clear();

// Calls `observer` at two points of every write of the store file, so that
// a test can end the process there: stage 1 once the new contents are in a
// temporary file beside the store file, stage 2 once that file has
// replaced the store file. Null stops the calls.
YM_EXPORT void ymconfig_ctl_setSaveObserver(void (*observer)(int32_t stage, void* context), void* context);

// From now on getString reports a length of 0 with success for `key`,
// whatever it holds; null ends that.
YM_EXPORT void ymconfig_ctl_setZeroLengthKey(const char* key);

// 0 makes GetKV / GetNotificationCenter return null; nonzero brings it back.
YM_EXPORT void ymconfig_ctl_setKVAvailable(int32_t available);
YM_EXPORT void ymconfig_ctl_setNotificationCenterAvailable(int32_t available);

// Delivers a notification with this identifier to every observer on the
// notification centre's thread; returns after posting.
YM_EXPORT void ymconfig_ctl_notify(int32_t id);
// 1 when every notification posted before the call was delivered within
// `timeoutMs`, otherwise 0.
YM_EXPORT int32_t ymconfig_ctl_flush(uint32_t timeoutMs);
YM_EXPORT int32_t ymconfig_ctl_observerCount();
// Silent mode, for hostile-input tests: nonzero makes the store and the
// notification centre answer nothing (getString, getInt64, setString and
// setInt64 fail; addObserver takes nobody) while GetKV and
// GetNotificationCenter keep returning them; 0 ends that. The direct
// ymconfig_ctl_ accessors above keep working.
YM_EXPORT void ymconfig_ctl_setSilent(int32_t silent);

}  // extern "C"
