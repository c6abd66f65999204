// The user centre: the current user, the registered observers and the
// notifications of sign-in and sign-out.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial_dispatcher.h"
#include "ymusers/usercenter.h"

namespace ym::siblings {

// A user as handed out; never destroyed while the library is loaded.
class YmUser final : public uc::IUser {
 public:
  explicit YmUser(std::optional<std::string> id) : id_(std::move(id)) {}
  const char* userId() override { return id_ ? id_->c_str() : nullptr; }

 private:
  const std::optional<std::string> id_;
};

class YmUserCenter final : public uc::UserCenter, public uc::IUserStateSubject {
 public:
  // The process-wide centre; created on first use and never destroyed (its
  // notifier thread and the users it handed out must outlive every caller).
  static YmUserCenter& instance();

  uc::IUser* currentUser() override;
  uc::IUserStateSubject* userStateSubject() override { return silent_.load() ? nullptr : this; }
  void addObserver(uc::IUserStateObserver* observer) override;

  void signIn(std::optional<std::string> id);
  void signInNullUser();
  void signOut();
  bool flush(uint32_t timeoutMs) { return notifier_.flush(timeoutMs); }
  int observerCount();
  // Silent: the centre answers nothing (no current user, no subject).
  void setSilent(bool silent) { silent_.store(silent); }

 private:
  YmUserCenter() = default;
  ~YmUserCenter() = default;
  enum class Change { login, logout };
  void notify(Change change, uc::IUser* user);

  std::mutex mutex_;
  std::deque<std::unique_ptr<YmUser>> users_;  // every user ever handed out
  uc::IUser* current_ = nullptr;
  std::vector<uc::IUserStateObserver*> observers_;
  SerialDispatcher notifier_;
  std::atomic<bool> silent_{false};
};

}  // namespace ym::siblings
