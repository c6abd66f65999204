/*
 * Keeps the current user and the observer list under one mutex and reports each change through the
 * serial notifier. A sign-in or sign-out first updates the current user, then posts a task that
 * calls the observers, so currentUser() can already show a newer state than the one being
 * delivered. A sign-in that replaces another user posts no logout for the old one.
 */
#include "user_center.h"

#include <algorithm>

namespace ym::siblings {

YmUserCenter& YmUserCenter::instance() {
  static YmUserCenter* center = new YmUserCenter();
  return *center;
}

uc::IUser* YmUserCenter::currentUser() {
  if (silent_.load()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

void YmUserCenter::addObserver(uc::IUserStateObserver* observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Registering the same observer twice keeps one entry, so it is called once per change.
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

int YmUserCenter::observerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(observers_.size());
}

void YmUserCenter::signIn(std::optional<std::string> id) {
  uc::IUser* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Users are added and never removed, because callers and queued notifications hold plain
    // pointers to them.
    users_.push_back(std::make_unique<YmUser>(std::move(id)));
    user = users_.back().get();
    current_ = user;
  }
  notify(Change::login, user);
}

void YmUserCenter::signInNullUser() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = nullptr;
  }
  notify(Change::login, nullptr);
}

void YmUserCenter::signOut() {
  uc::IUser* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read and cleared under one lock, so of two concurrent sign-outs only one reports the user;
    // the other passes null.
    previous = current_;
    current_ = nullptr;
  }
  notify(Change::logout, previous);
}

void YmUserCenter::notify(Change change, uc::IUser* user) {
  notifier_.post([this, change, user] {
    // Observers registered up to the moment of delivery are called, without
    // the lock, so that they may call back into the centre.
    std::vector<uc::IUserStateObserver*> observers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      observers = observers_;
    }
    for (uc::IUserStateObserver* observer : observers) {
      if (change == Change::login) {
        observer->onUserLogin(user);
      } else {
        observer->onUserLogout(user);
      }
    }
  });
}

}  // namespace ym::siblings
