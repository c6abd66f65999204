// The control API (ymcore_control.h): thin shells over the scene, the log,
// the queues and the stores. Nothing thrown leaves them.
#include <string>

#include "log_store.h"
#include "object_scope.h"
#include "scene.h"
#include "shared_store.h"
#include "task_queue.h"
#include "ymcore_control.h"

extern "C" {

void ymcore_ctl_reset() { ymcore::resetScene(); }

void ymcore_ctl_set_home(const char* utf8Path) {
  try {
    ymcore::setHomeFolder(utf8Path);
  } catch (...) {
  }
}

void ymcore_ctl_set_seed(const char* seed) {
  try {
    ymcore::setSecuritySeed(seed);
  } catch (...) {
  }
}

void ymcore_ctl_set_silent(bool silent) { ymcore::setSilent(silent); }

void ymcore_ctl_refuse_module(const char* utf8Name, bool refused) {
  try {
    ymcore::setModuleRefused(utf8Name, refused);
  } catch (...) {
  }
}

void ymcore_ctl_set_verification(bool on) { ymcore::setVerification(on); }

// The previous file is closed before the new one is tried, so a false result leaves later records
// in memory only.
bool ymcore_ctl_set_log_file(const char* utf8Path) {
  try {
    return ymcore::setLogFile(utf8Path);
  } catch (...) {
    return false;
  }
}

void ymcore_ctl_set_log_file_level(int32_t level) { ymcore::setLogFileLevel(level); }

void ymcore_ctl_set_log_rotation(uint64_t maxFileBytes, uint32_t keptFiles) {
  ymcore::setLogRotation(maxFileBytes, keptFiles);
}

// Waits for a running observer to return, since both hold the same mutex; afterwards the old
// context is no longer used. An observer must not call this itself, as it would lock that mutex
// twice.
void ymcore_ctl_set_log_observer(ymcore_log_observer observer, void* context) {
  ymcore::setLogObserver(observer, context);
}

const char* ymcore_ctl_recent_log() {
  // One copy per thread keeps the returned pointer valid until the same thread calls again or
  // ends.
  thread_local std::string snapshot;
  try {
    snapshot = ymcore::recentLogText();
  } catch (...) {
    snapshot.clear();
  }
  return snapshot.c_str();
}

void ymcore_ctl_clear_log() { ymcore::clearRecentLog(); }

bool ymcore_ctl_drain(uint32_t timeoutMs) {
  try {
    // Waits only for tasks posted before each queue's count is taken, with one deadline shared by
    // all queues.
    return ymcore::drainTaskQueues(timeoutMs);
  } catch (...) {
    return false;
  }
}

bool ymcore_ctl_publish(const char* storeId, const char* key, const char* text, size_t length) {
  try {
    auto store = ymcore::sharedStore(storeId);
    // A length of 0 erases the key instead, which succeeds even if the key was absent.
    return store && store->publish(key, text, length);
  } catch (...) {
    return false;
  }
}

const char* ymcore_ctl_object_scope() { return ymcore::objectScope().c_str(); }

bool ymcore_ctl_clear_store(const char* storeId, const char* key) {
  try {
    auto store = ymcore::sharedStore(storeId);
    // A null key empties the whole store; an absent key still gives true.
    return store && store->erase(key);
  } catch (...) {
    return false;
  }
}

}  // extern "C"
