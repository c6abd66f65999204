/*
 * Plays the base library inside the test process. findLoadedModule hands out a made-up handle,
 * findExport maps names asked of that handle to static functions, and those find the fake through
 * the global `installed`, since a plain function address carries no object. The constructor sets
 * that pointer and the destructor clears it. What the code under test logs, deletes, moves or
 * opens is recorded under one mutex, and calls the fake does not play go on to the system
 * environment.
 */
#include "fake_base.h"

#include <atomic>
#include <utility>

#include "ym/platform/text.h"
#include "ymcore/ymcore.h"

namespace ymtest {
namespace {

char moduleTag;  // its address is the played module's handle
std::atomic<FakeBase*> installed{nullptr};

}  // namespace

// The exports themselves: plain functions, as the seam hands out addresses.
struct FakeBaseExports {
  static void writeLog(int level, const char*, int, const char* function, const char* message, size_t length) {
    // The length is passed on so that a message with NULs inside is kept whole. A null function
    // becomes "", as a std::string cannot be built from null.
    if (FakeBase* fake = installed.load()) fake->record({level, function ? function : "", std::string(message, length)});
  }

  static bool homeDirectory(int kind, ym::wchar* buffer, int capacity) {
    FakeBase* fake = installed.load();
    if (!fake || !fake->homeAvailable || kind != 1) return false;
    const ym::wstring home = ym::os::fromUtf8(fake->home().u8string());
    // The capacity must also hold the terminator: a home of 10 characters needs 11. Nothing is
    // written when it does not fit.
    if (home.size() + 1 > static_cast<size_t>(capacity)) return false;
    home.copy(buffer, home.size());
    // copy writes no terminator, so it is added here.
    buffer[home.size()] = 0;
    return true;
  }

  // Uses ym::os::env() and not `installed`, so it also works with no fake in force.
  static void createDirectories(const ym::wchar* path) {
    if (path && *path) ym::os::env().createDirectories(path);
  }

  static const char* getSecuritySeed() {
    FakeBase* fake = installed.load();
    // The pointer leads into the fake's own string: it is good only until the seed changes or the
    // fake goes.
    return fake && fake->seed ? fake->seed->c_str() : nullptr;
  }

  static Ym::SharedMemory* openSharedMemory(const ym::wchar* name, uint32_t size) {
    FakeBase* fake = installed.load();
    if (!fake) return nullptr;
    // Noted before the answer, so a call that gets a null sharedMemory is on record too.
    fake->noteCall("openSharedMemory:" + ym::os::toUtf8(name) + ":" + std::to_string(size));
    return fake->sharedMemory;
  }

  static Ym::MmkvStore* mmkvWithId(const char* id, int mode, const char* cryptKey, const ym::wchar* rootDir) {
    FakeBase* fake = installed.load();
    if (!fake) return nullptr;
    // The id and the key are made into strings here, so neither may be null.
    fake->noteCall("mmkvWithID:" + std::string(id) + ":" + std::to_string(mode) + ":" + std::string(cryptKey) + ":" +
                   ym::os::toUtf8(rootDir));
    return fake->store;
  }

  // A buffer with a single owner: addRef counts nothing and the first release deletes it, so it
  // must be released exactly once. The count goes to the fake, if one is still in force.
  class UuidBuffer final : public Ym::Buffer {
   public:
    explicit UuidBuffer(std::string text) : text_(std::move(text)) {}
    void addRef() override {}
    int32_t release() override {
      if (FakeBase* fake = installed.load()) ++fake->uuidReleases;
      delete this;
      return 1;
    }
    const char* data() const override { return text_.data(); }
    size_t size() const override { return text_.size(); }

   private:
    std::string text_;
  };

  static Ym::Buffer* generateUuid() {
    FakeBase* fake = installed.load();
    return new UuidBuffer(fake ? fake->uuid : std::string());
  }
};

FakeBase::FakeBase(uint32_t offered) : EnvWrapper(ym::os::systemEnv()), offered_(offered), scoped_(*this) {
  // Set last, once the members the exports use are built.
  installed.store(this);
}

// Runs before the members are destroyed, so an export called later finds null and not a dead
// object.
FakeBase::~FakeBase() { installed.store(nullptr); }

FakeBase* FakeBase::current() { return installed.load(); }

ym::os::ModuleHandle FakeBase::findLoadedModule(ym::wstring_view name) {
  if (name == ym::wstring_view(YMCORE_MODULE)) return &moduleTag;
  return target().findLoadedModule(name);
}

void* FakeBase::findExport(ym::os::ModuleHandle module, const char* name) {
  // Handles of other modules belong to the system environment; only the tag's address is answered
  // here.
  if (module != &moduleTag) return target().findExport(module, name);
  const std::string wanted(name ? name : "");
  // Tests the export's bit in the mask. With kPathExports (2 + 4 + 8 = 14), kWriteLog (1) gives 14
  // & 1 = 0, so "writeLog" resolves to null as if the library lacked it.
  const auto offered = [this](Export e) { return (offered_ & e) != 0; };
  if (wanted == "writeLog" && offered(kWriteLog)) return reinterpret_cast<void*>(&FakeBaseExports::writeLog);
  if (wanted == "homeDirectory" && offered(kHomeDirectory))
    return reinterpret_cast<void*>(&FakeBaseExports::homeDirectory);
  if (wanted == "createDirectories" && offered(kCreateDirectories))
    return reinterpret_cast<void*>(&FakeBaseExports::createDirectories);
  if (wanted == "getSecuritySeed" && offered(kGetSecuritySeed))
    return reinterpret_cast<void*>(&FakeBaseExports::getSecuritySeed);
  if (wanted == "openSharedMemory" && offered(kOpenSharedMemory))
    return reinterpret_cast<void*>(&FakeBaseExports::openSharedMemory);
  if (wanted == "mmkvWithID" && offered(kMmkvWithId)) return reinterpret_cast<void*>(&FakeBaseExports::mmkvWithId);
  if (wanted == "generateUuid" && offered(kGenerateUuid))
    return reinterpret_cast<void*>(&FakeBaseExports::generateUuid);
  return nullptr;
}

bool FakeBase::deleteFile(ym::wstring_view path) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Recorded before the refusal, so failed attempts show in deleted() as well. The lock ends
    // with this block, and the real file call runs without it.
    deleted_.push_back(ym::os::toUtf8(path));
    if (failDelete) {
      injectedError_ = kInjectedError;
      return false;
    }
  }
  return target().deleteFile(path);
}

bool FakeBase::moveFile(ym::wstring_view from, ym::wstring_view to) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the target is kept, and a refused move is recorded too.
    moved_.push_back(ym::os::toUtf8(to));
    if (failMove) {
      injectedError_ = kInjectedError;
      return false;
    }
  }
  return target().moveFile(from, to);
}

uint32_t FakeBase::lastError() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // An injected code is reported once and cleared: after a refused delete the first call gives
    // 32, the next asks the system. Since 0 means nothing is pending, injectError(0) cancels a
    // waiting code.
    if (injectedError_) return std::exchange(injectedError_, 0);
  }
  return target().lastError();
}

void FakeBase::injectError(uint32_t code) {
  std::lock_guard<std::mutex> hold(mutex_);
  injectedError_ = code;
}

void FakeBase::record(LogRecord record) {
  std::lock_guard<std::mutex> hold(mutex_);
  logs_.push_back(std::move(record));
}

std::vector<LogRecord> FakeBase::logs() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return logs_;
}

std::vector<std::string> FakeBase::messages(int level, const std::string& function) const {
  std::vector<std::string> out;
  // Works on the copy from logs(), which takes the lock itself. Holding mutex_ here as well would
  // deadlock, as it is not recursive.
  for (const LogRecord& r : logs()) {
    if (r.level == level && (function.empty() || r.function == function)) out.push_back(r.message);
  }
  return out;
}

void FakeBase::clearLogs() {
  std::lock_guard<std::mutex> hold(mutex_);
  logs_.clear();
}

void FakeBase::clearDeleted() {
  std::lock_guard<std::mutex> hold(mutex_);
  deleted_.clear();
}

std::vector<std::string> FakeBase::deleted() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return deleted_;
}

std::vector<std::string> FakeBase::moved() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return moved_;
}

std::vector<std::string> FakeBase::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void FakeBase::noteCall(std::string call) {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace ymtest
