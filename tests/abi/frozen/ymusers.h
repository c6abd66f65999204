// Frozen: the user centre as the product's table gives it. Slots count
// from 0; unusedN marks a position the add-in never calls.
#pragma once

namespace uc {

class IUser {
 public:
  virtual void unused0() = 0;
  virtual void unused1() = 0;
  virtual void unused2() = 0;
  virtual void unused3() = 0;
  virtual const char* userId() = 0;             // 4

 protected:
  ~IUser() = default;
};

// The first two are the add-in's; the five after them keep the empty
// defaults (one argument, none, one argument, none, none).
class IUserStateObserver {
 public:
  virtual void onUserLogin(IUser* user) = 0;    // 0
  virtual void onUserLogout(IUser* user) = 0;   // 1
  virtual void third(IUser* user) = 0;          // 2
  virtual void fourth() = 0;                    // 3
  virtual void fifth(IUser* user) = 0;          // 4
  virtual void sixth() = 0;                     // 5
  virtual void seventh() = 0;                   // 6

 protected:
  ~IUserStateObserver() = default;
};

class IUserStateSubject {
 public:
  virtual void addObserver(IUserStateObserver* observer) = 0;  // 0

 protected:
  ~IUserStateSubject() = default;
};

class UserCenter {
 public:
  virtual IUser* currentUser() = 0;             // 0
  virtual void unused1() = 0;
  virtual void unused2() = 0;
  virtual void unused3() = 0;
  virtual IUserStateSubject* userStateSubject() = 0;  // 4

 protected:
  ~UserCenter() = default;
};

}  // namespace uc

extern "C" {
typedef uc::UserCenter* (*FrozenGetUserCenter)();
}
