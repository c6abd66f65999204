// An Env that forwards every call to a target Env. Tests derive from it and
// override the one call they want to fail; ScopedEnv installs it for a scope.
#pragma once

#include <cstdlib>

#include "ym/platform/env.h"

namespace ym::os {

class EnvWrapper : public Env {
 public:
  // The target is not owned and must outlive the wrapper. It is fixed here, so a later installEnv
  // does not redirect the forwards.
  explicit EnvWrapper(Env& target) : target_(target) {}
  // Lets an override fall back to the real call, for example to fail the third write and pass the
  // others.
  Env& target() { return target_; }

  ModuleHandle findLoadedModule(wstring_view n) override { return target_.findLoadedModule(n); }
  ModuleHandle loadModule(wstring_view p) override { return target_.loadModule(p); }
  void* findExport(ModuleHandle m, const char* n) override { return target_.findExport(m, n); }
  wstring moduleDirectoryOf(const void* a) override { return target_.moduleDirectoryOf(a); }
  wstring moduleFileName(wstring_view n) override { return target_.moduleFileName(n); }
  std::unique_ptr<NamedMutex> openNamedMutex(wstring_view n, MutexRights r) override {
    return target_.openNamedMutex(n, r);
  }
  std::unique_ptr<NamedMutex> createNamedMutex(wstring_view n, MutexAccess a) override {
    return target_.createNamedMutex(n, a);
  }
  std::unique_ptr<NamedMutex> openFileLock(wstring_view n, wstring_view f, MutexAccess a) override {
    return target_.openFileLock(n, f, a);
  }
  std::unique_ptr<Event> createAutoResetEvent() override { return target_.createAutoResetEvent(); }
  void startDetachedThread(std::function<void()> b) override { target_.startDetachedThread(std::move(b)); }
  std::unique_ptr<SharedRegion> openSharedRegion(wstring_view n, size_t s) override {
    return target_.openSharedRegion(n, s);
  }
  bool pathExists(wstring_view p) override { return target_.pathExists(p); }
  bool deleteFile(wstring_view p) override { return target_.deleteFile(p); }
  bool moveFile(wstring_view f, wstring_view t) override { return target_.moveFile(f, t); }
  int64_t fileSize(wstring_view p) override { return target_.fileSize(p); }
  bool listDirectory(wstring_view f, const std::function<void(const DirEntry&)>& e) override {
    return target_.listDirectory(f, e);
  }
  bool describeEntry(wstring_view p, DirEntry& o) override { return target_.describeEntry(p, o); }
  bool storedName(wstring_view p, wstring& o) override { return target_.storedName(p, o); }
  bool removeLink(wstring_view p) override { return target_.removeLink(p); }
  std::unique_ptr<HeldFolder> holdFolder(wstring_view p) override { return target_.holdFolder(p); }
  bool removeDirectory(wstring_view p) override { return target_.removeDirectory(p); }
  bool createDirectories(wstring_view p) override { return target_.createDirectories(p); }
  bool folderIdentity(wstring_view p, FolderIdentity& o) override { return target_.folderIdentity(p, o); }
  bool writableByOthers(wstring_view p) override { return target_.writableByOthers(p); }
  int64_t nowMs() override { return target_.nowMs(); }
  int32_t timeZoneBiasMinutes() override { return target_.timeZoneBiasMinutes(); }
  int64_t localMidnightSeconds() override { return target_.localMidnightSeconds(); }
  wstring roamingAppDataFolder() override { return target_.roamingAppDataFolder(); }
  bool variable(wstring_view n, wstring& v) override { return target_.variable(n, v); }
  bool setVariable(wstring_view n, wstring_view v) override { return target_.setVariable(n, v); }
  bool unsetVariable(wstring_view n) override { return target_.unsetVariable(n); }
  bool runProcess(wstring_view p, const std::vector<wstring>& a, wstring_view o, wstring_view e, int& c) override {
    return target_.runProcess(p, a, o, e, c);
  }
  uint32_t lastError() override { return target_.lastError(); }
  [[noreturn]] void refuseAndExit(wstring_view t, wstring_view x) override {
    target_.refuseAndExit(t, x);
    std::abort();  // not reached: the target ends the process
  }

 private:
  Env& target_;
};

// Installs an Env for the lifetime of this object, then puts back the one
// that was in force.
class ScopedEnv {
 public:
  // The Env is not owned and must outlive this scope. installEnv returns the system backend rather
  // than null when nothing was installed, so previous_ is a valid pointer.
  explicit ScopedEnv(Env& e) : previous_(installEnv(&e)) {}
  // Nested scopes must end in reverse order: with A then B, B puts A back and A puts back the
  // original. Ending A first would let B reinstall A's Env after its scope.
  ~ScopedEnv() { installEnv(previous_); }
  // A copy would restore the previous Env a second time, possibly over a newer one.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace ym::os
