// The user centre, ymusers.dll: the signed-in user and sign-in/sign-out
// notifications. Operations are in the library's order; positions the
// add-in never calls are reserved slots.
#pragma once

// Reserved slots keep the positions of operations this system never calls;
// they do nothing, so an implementation need not mention them.

#define YMUSERS_MODULE YM_W("ymusers.dll")

namespace uc {

// A user as the centre hands it out. The centre keeps it alive for as long
// as the library is loaded; callers take no reference.
class IUser {
 public:
  virtual void reserved1() {}
  virtual void reserved2() {}
  virtual void reserved3() {}
  virtual void reserved4() {}
  // NUL-terminated UTF-8 identifier, or null.
  virtual const char* userId() = 0;

 protected:
  ~IUser() = default;
};

class IUserStateObserver {
 public:
  virtual void onUserLogin(IUser* user) = 0;
  virtual void onUserLogout(IUser* user) = 0;
  virtual void onUserInfoChanged(IUser* user) = 0;
  virtual void onUserStateReset() = 0;
  virtual void onUserTokenChanged(IUser* user) = 0;
  virtual void onUserListChanged() = 0;
  virtual void onUserCenterClosing() = 0;

 protected:
  ~IUserStateObserver() = default;
};

// Leaves every operation but the two an observer must give empty.
class UserStateObserverBase : public IUserStateObserver {
 public:
  void onUserInfoChanged(IUser*) override {}
  void onUserStateReset() override {}
  void onUserTokenChanged(IUser*) override {}
  void onUserListChanged() override {}
  void onUserCenterClosing() override {}

 protected:
  ~UserStateObserverBase() = default;
};

class IUserStateSubject {
 public:
  virtual void addObserver(IUserStateObserver* observer) = 0;

 protected:
  ~IUserStateSubject() = default;
};

class UserCenter {
 public:
  // The current user, or null when nobody is signed in.
  virtual IUser* currentUser() = 0;
  virtual void reserved2() {}
  virtual void reserved3() {}
  virtual void reserved4() {}
  virtual IUserStateSubject* userStateSubject() = 0;

 protected:
  ~UserCenter() = default;
};

}  // namespace uc

extern "C" {
typedef uc::UserCenter* (*UcGetUserCenterFn)();
}
