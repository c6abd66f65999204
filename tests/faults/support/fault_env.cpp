#include "fault_env.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "ymconfig_control.h"

namespace ymtest {

namespace {

// Carries the outcome of this thread's latest fails() call to lastError(). It is per thread so
// that a refusal on one thread does not change the error another thread reads.
thread_local bool lastCallFailed = false;

std::string narrow(ym::wstring_view text) { return ym::os::toUtf8(text); }

// A held folder whose listing and removals count as the path calls they
// stand for.
class FaultHeldFolder final : public ym::os::HeldFolder {
 public:
  FaultHeldFolder(FaultEnv& env, std::unique_ptr<ym::os::HeldFolder> held, std::string path)
      : env_(env), held_(std::move(held)), path_(std::move(path)) {}
  // On a refusal onEntry is not called at all, so the caller sees a failed listing rather than a
  // partial one.
  bool list(const std::function<void(const ym::os::DirEntry&)>& onEntry) override {
    return env_.fails(kListDirectory, "heldFolder.list", path_) ? false : held_->list(onEntry);
  }
  bool removeEntry(ym::wstring_view name) override {
    // The joined path serves only the trace and the record; the real removal still gets the bare
    // name, relative to the held folder.
    return env_.fails(kDeleteFile, "heldFolder.removeEntry", path_ + "/" + narrow(name)) ? false
                                                                                         : held_->removeEntry(name);
  }

 private:
  FaultEnv& env_;
  std::unique_ptr<ym::os::HeldFolder> held_;
  std::string path_;
};

}  // namespace

// A named mutex whose take and release are watched calls.
class FaultEnv::WatchedMutex final : public ym::os::NamedMutex {
 public:
  WatchedMutex(FaultEnv& env, std::unique_ptr<ym::os::NamedMutex> inner, std::string name)
      : env_(env), inner_(std::move(inner)), name_(std::move(name)) {}
  // A refused take returns before the inner mutex is touched, so the caller does not own it and
  // has nothing to release.
  ym::os::WaitResult lock() override {
    return env_.fails(kMutexUse, "lock", name_) ? ym::os::WaitResult::failed : inner_->lock();
  }
  // A refused release leaves the inner mutex held, so other takers stay blocked until a later
  // unlock() gets through.
  bool unlock() override { return env_.fails(kMutexUse, "unlock", name_) ? false : inner_->unlock(); }

 private:
  FaultEnv& env_;
  std::unique_ptr<ym::os::NamedMutex> inner_;
  std::string name_;
};

// The base is built first, so ym::os::env() still gives the Env that was in force before scoped_
// installs this one. scoped_ is declared last in the class: the counters exist before calls can
// arrive, and it is destroyed before them.
FaultEnv::FaultEnv(uint32_t watched) : EnvWrapper(ym::os::env()), watched_(watched), scoped_(*this) {
  if (watched_ & kSettingsFile) ymconfig_ctl_setSaveObserver(&FaultEnv::onSettingsSave, this);
}

FaultEnv::~FaultEnv() {
  // The observer was given a raw pointer to this object, so it is taken out before the object goes
  // away.
  if (watched_ & kSettingsFile) ymconfig_ctl_setSaveObserver(nullptr, nullptr);
}

// The result of fails() is dropped because the save cannot be refused from here. A transient or
// persistent fault is thus only counted and recorded.
void FaultEnv::onSettingsSave(int32_t stage, void* context) {
  static_cast<FaultEnv*>(context)->fails(kSettingsFile, stage == 1 ? "settingsFileWritten" : "settingsFileReplaced",
                                         "");
}

// With 7 watched calls already made, arm(2) sets armedAt_ to 7 and the 9th call fails, as 9 - 7 =
// 2. nth_ is stored last because a nonzero value is what switches fails() on; from the unarmed
// state, a thread that sees it also sees the mode and starting point.
void FaultEnv::arm(uint64_t nth, Mode mode) {
  persistent_.store(mode == Mode::persistent);
  ends_.store(mode == Mode::end);
  armedAt_.store(calls_.load());
  nth_.store(nth);
}

std::unique_ptr<ym::os::NamedMutex> FaultEnv::watch(std::unique_ptr<ym::os::NamedMutex> mutex,
                                                    ym::wstring_view name) {
  // A null mutex is passed on as null, so callers can still recognise a failed open or create.
  if (!mutex || (watched_ & kMutexUse) == 0) return mutex;
  return std::make_unique<WatchedMutex>(*this, std::move(mutex), narrow(name));
}

void FaultEnv::disarm() { nth_.store(0); }

std::vector<std::string> FaultEnv::failedCalls() const {
  // The list is copied under the lock, so the caller can walk it while other threads go on adding
  // to it.
  std::lock_guard<std::mutex> hold(mutex_);
  return failed_;
}

bool FaultEnv::fails(Op op, const char* name, const std::string& argument) {
  // Cleared even for unwatched operations, so that after a forwarded call lastError() gives the
  // wrapped Env's error and not an earlier refusal.
  lastCallFailed = false;
  if ((watched_ & op) == 0) return false;
  // fetch_add gives each call a number of its own, starting at 1, so two threads cannot both be
  // the nth call.
  const uint64_t call = calls_.fetch_add(1) + 1;
  // YM_FAULT_TRACE=1 lists every watched call, to find a step of a walk.
  static const bool trace = std::getenv("YM_FAULT_TRACE") != nullptr;
  // The printed number is relative to the last arm(), so it can be used directly as N. It is
  // printed before the decision, so the call that ends the process is listed too.
  if (trace) std::fprintf(stderr, "fault-env %llu %s(%s)\n", static_cast<unsigned long long>(call - armedAt_.load()), name, argument.c_str());
  const uint64_t nth = nth_.load();
  if (nth == 0) return false;
  const uint64_t counted = call - armedAt_.load();
  // With nth 3, the third call fails in either mode, and the fourth fails only when persistent.
  const bool failing = persistent_.load() ? counted >= nth : counted == nth;
  if (!failing) return false;
  if (ends_.load()) std::_Exit(kEndedByFault);
  failures_.fetch_add(1);
  lastCallFailed = true;
  std::lock_guard<std::mutex> hold(mutex_);
  failed_.push_back(std::string(name) + "(" + argument + ")");
  return true;
}

ym::os::ModuleHandle FaultEnv::findLoadedModule(ym::wstring_view n) {
  return fails(kFindLoadedModule, "findLoadedModule", narrow(n)) ? nullptr : EnvWrapper::findLoadedModule(n);
}

ym::os::ModuleHandle FaultEnv::loadModule(ym::wstring_view p) {
  return fails(kLoadModule, "loadModule", narrow(p)) ? nullptr : EnvWrapper::loadModule(p);
}

void* FaultEnv::findExport(ym::os::ModuleHandle m, const char* n) {
  // A null name is replaced for the record only, as a std::string cannot be built from null; the
  // forwarded call gets it unchanged.
  return fails(kFindExport, "findExport", n ? n : "") ? nullptr : EnvWrapper::findExport(m, n);
}

std::unique_ptr<ym::os::NamedMutex> FaultEnv::openNamedMutex(ym::wstring_view n, ym::os::MutexRights r) {
  if (fails(kOpenNamedMutex, "openNamedMutex", narrow(n))) return nullptr;
  return watch(EnvWrapper::openNamedMutex(n, r), n);
}

std::unique_ptr<ym::os::NamedMutex> FaultEnv::createNamedMutex(ym::wstring_view n, ym::os::MutexAccess a) {
  if (fails(kCreateNamedMutex, "createNamedMutex", narrow(n))) return nullptr;
  return watch(EnvWrapper::createNamedMutex(n, a), n);
}

std::unique_ptr<ym::os::NamedMutex> FaultEnv::openFileLock(ym::wstring_view n, ym::wstring_view f,
                                                           ym::os::MutexAccess a) {
  if (fails(kCreateNamedMutex, "openFileLock", narrow(n))) return nullptr;
  return watch(EnvWrapper::openFileLock(n, f, a), n);
}

std::unique_ptr<ym::os::Event> FaultEnv::createAutoResetEvent() {
  if (fails(kCreateEvent, "createAutoResetEvent", "")) return nullptr;
  return EnvWrapper::createAutoResetEvent();
}

void FaultEnv::startDetachedThread(std::function<void()> b) {
  if (fails(kStartThread, "startDetachedThread", "")) {
    // Thrown before the callback is handed on, so the refused work is not run.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "injected");
  }
  EnvWrapper::startDetachedThread(std::move(b));
}

std::unique_ptr<ym::os::SharedRegion> FaultEnv::openSharedRegion(ym::wstring_view n, size_t s) {
  if (fails(kOpenSharedRegion, "openSharedRegion", narrow(n))) return nullptr;
  return EnvWrapper::openSharedRegion(n, s);
}

bool FaultEnv::pathExists(ym::wstring_view p) {
  return fails(kPathExists, "pathExists", narrow(p)) ? false : EnvWrapper::pathExists(p);
}

bool FaultEnv::deleteFile(ym::wstring_view p) {
  return fails(kDeleteFile, "deleteFile", narrow(p)) ? false : EnvWrapper::deleteFile(p);
}

bool FaultEnv::moveFile(ym::wstring_view f, ym::wstring_view t) {
  // Only the source path is recorded, so failedCalls() does not show the destination.
  return fails(kMoveFile, "moveFile", narrow(f)) ? false : EnvWrapper::moveFile(f, t);
}

int64_t FaultEnv::fileSize(ym::wstring_view p) {
  return fails(kFileSize, "fileSize", narrow(p)) ? -1 : EnvWrapper::fileSize(p);
}

bool FaultEnv::listDirectory(ym::wstring_view f, const std::function<void(const ym::os::DirEntry&)>& e) {
  return fails(kListDirectory, "listDirectory", narrow(f)) ? false : EnvWrapper::listDirectory(f, e);
}

bool FaultEnv::removeDirectory(ym::wstring_view p) {
  return fails(kRemoveDirectory, "removeDirectory", narrow(p)) ? false : EnvWrapper::removeDirectory(p);
}

bool FaultEnv::createDirectories(ym::wstring_view p) {
  return fails(kCreateDirectories, "createDirectories", narrow(p)) ? false : EnvWrapper::createDirectories(p);
}

bool FaultEnv::folderIdentity(ym::wstring_view p, ym::os::FolderIdentity& o) {
  return fails(kFolderIdentity, "folderIdentity", narrow(p)) ? false : EnvWrapper::folderIdentity(p, o);
}

bool FaultEnv::describeEntry(ym::wstring_view p, ym::os::DirEntry& o) {
  return fails(kDescribeEntry, "describeEntry", narrow(p)) ? false : EnvWrapper::describeEntry(p, o);
}

bool FaultEnv::storedName(ym::wstring_view p, ym::wstring& o) {
  return fails(kStoredName, "storedName", narrow(p)) ? false : EnvWrapper::storedName(p, o);
}

bool FaultEnv::removeLink(ym::wstring_view p) {
  return fails(kRemoveLink, "removeLink", narrow(p)) ? false : EnvWrapper::removeLink(p);
}

std::unique_ptr<ym::os::HeldFolder> FaultEnv::holdFolder(ym::wstring_view p) {
  if (fails(kHoldFolder, "holdFolder", narrow(p))) return nullptr;
  auto held = EnvWrapper::holdFolder(p);
  // The wrapper calls through its held folder without a check, so a hold that really failed must
  // stay null.
  if (!held) return nullptr;
  return std::make_unique<FaultHeldFolder>(*this, std::move(held), narrow(p));
}

uint32_t FaultEnv::lastError() {
  // The refusal stays readable, however often it is asked for, until the thread's next call to
  // fails().
  return lastCallFailed ? ym::os::kErrorAccessDenied : EnvWrapper::lastError();
}

}  // namespace ymtest
