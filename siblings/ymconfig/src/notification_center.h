// The notification centre: observers called on the centre's own thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "serial_dispatcher.h"
#include "ymconfig/ymconfig.h"

namespace ym::siblings {

class YmNotificationCenter final : public NC::NotificationCenter {
 public:
  // The process-wide centre; never destroyed (its thread outlives callers).
  static YmNotificationCenter& instance();

  void addObserver(NC::Observer* observer) override;
  void notify(int32_t id);
  bool flush(uint32_t timeoutMs) { return notifier_.flush(timeoutMs); }
  int observerCount();

 private:
  YmNotificationCenter() = default;
  ~YmNotificationCenter() = default;

  std::mutex mutex_;
  std::vector<NC::Observer*> observers_;
  SerialDispatcher notifier_;
};

}  // namespace ym::siblings
