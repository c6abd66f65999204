// The user centre, built from the frozen table alone: one user at a time,
// and the observers told of a sign-in or sign-out on the caller's thread.
#include <string>

#include "frozen/ymusers.h"
#include "journal.h"

namespace {

class User final : public uc::IUser {
 public:
  ABI_UNUSED("IUser", unused0)
  ABI_UNUSED("IUser", unused1)
  ABI_UNUSED("IUser", unused2)
  ABI_UNUSED("IUser", unused3)
  const char* userId() override {
    abi::record("IUser.userId");
    return id.c_str();
  }
  std::string id;
};

class Subject final : public uc::IUserStateSubject {
 public:
  void addObserver(uc::IUserStateObserver* observer) override {
    abi::record("IUserStateSubject.addObserver");
    std::lock_guard<std::mutex> hold(mutex);
    observers.push_back(observer);
  }
  std::vector<uc::IUserStateObserver*> all() {
    std::lock_guard<std::mutex> hold(mutex);
    return observers;
  }
  std::mutex mutex;
  std::vector<uc::IUserStateObserver*> observers;
};

class Centre final : public uc::UserCenter {
 public:
  uc::IUser* currentUser() override {
    abi::record("UserCenter.currentUser");
    std::lock_guard<std::mutex> hold(mutex);
    return signedIn ? &user : nullptr;
  }
  ABI_UNUSED("UserCenter", unused1)
  ABI_UNUSED("UserCenter", unused2)
  ABI_UNUSED("UserCenter", unused3)
  uc::IUserStateSubject* userStateSubject() override {
    abi::record("UserCenter.userStateSubject");
    return &subject;
  }
  std::mutex mutex;
  bool signedIn = false;
  User user;
  Subject subject;
};

Centre& centre() {
  static Centre* c = new Centre();
  return *c;
}

}  // namespace

extern "C" {

YM_EXPORT uc::UserCenter* GetUserCenter() { return &centre(); }

YM_EXPORT void abi_ymusers_sign_in(const char* userId) {
  {
    std::lock_guard<std::mutex> hold(centre().mutex);
    centre().user.id = userId;
    centre().signedIn = true;
  }
  for (uc::IUserStateObserver* o : centre().subject.all()) o->onUserLogin(&centre().user);
}

YM_EXPORT void abi_ymusers_sign_out() {
  {
    std::lock_guard<std::mutex> hold(centre().mutex);
    centre().signedIn = false;
  }
  for (uc::IUserStateObserver* o : centre().subject.all()) o->onUserLogout(&centre().user);
}

// Tells the observers everything else a centre tells: the five operations
// an observer of the add-in's kind leaves empty.
YM_EXPORT void abi_ymusers_tell_the_rest() {
  for (uc::IUserStateObserver* o : centre().subject.all()) {
    o->third(&centre().user);
    o->fourth();
    o->fifth(&centre().user);
    o->sixth();
    o->seventh();
  }
}

}  // extern "C"

ABI_JOURNAL_EXPORTS
