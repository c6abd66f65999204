/*
 * Delivers numbered notifications by posting each one to the dispatcher, where the registered
 * observers are called in the order they were added. Registration and delivery share the observer
 * list under one mutex.
 */
#include "notification_center.h"

#include <algorithm>

#include "silence.h"

namespace ym::siblings {

namespace {

class YmNotification final : public NC::Notification {
 public:
  explicit YmNotification(int32_t id) : id_(id) {}
  int32_t id() override { return id_; }

 private:
  const int32_t id_;
};

}  // namespace

YmNotificationCenter& YmNotificationCenter::instance() {
  static YmNotificationCenter* center = new YmNotificationCenter();
  return *center;
}

void YmNotificationCenter::addObserver(NC::Observer* observer) {
  if (!observer || silent()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // An observer added twice is still called once per notification. The pointer is not owned and
  // nothing here removes it, so the observer must outlive later deliveries.
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

int YmNotificationCenter::observerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(observers_.size());
}

void YmNotificationCenter::notify(int32_t id) {
  notifier_.post([this, id] {
    std::vector<NC::Observer*> observers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The copy lets onNotify call addObserver without deadlock; an observer added that way is
      // first called for the next delivery.
      observers = observers_;
    }
    // The notification lives for the duration of the delivery only.
    YmNotification notification(id);
    for (NC::Observer* observer : observers) observer->onNotify(&notification);
  });
}

}  // namespace ym::siblings
