#include "location_scene.h"

#include <openssl/sha.h>

#include <cctype>
#include <random>
#include <utility>

#include "ymcore/ymcore.h"
#include "ymusers/usercenter.h"

namespace loctest {
namespace {

// Their addresses are the handles of the played modules.
char coreTag;
char usersTag;
LocationScene* current = nullptr;

void fakeWriteLog(int level, const char*, int, const char* function, const char* message, size_t length) {
  if (current) current->record({level, function ? function : "", std::string(message, length)});
}

bool fakeHomeDirectory(int kind, ym::wchar* buffer, int capacity) {
  if (!current || !current->homeAvailable || kind != 1) return false;
  const ym::wstring home = wide(current->home());
  if (home.size() + 1 > static_cast<size_t>(capacity)) return false;
  home.copy(buffer, home.size());
  buffer[home.size()] = 0;
  return true;
}

void fakeCreateDirectories(const ym::wchar* path) {
  if (path && *path) ym::os::env().createDirectories(path);
}

const char* fakeGetSecuritySeed() {
  return current && current->seed ? current->seed->c_str() : nullptr;
}

class FakeUser final : public uc::IUser {
 public:
  const char* userId() override { return current && current->currentUser ? current->currentUser->c_str() : nullptr; }
};

class FakeUserCenter final : public uc::UserCenter {
 public:
  uc::IUser* currentUser() override { return current && current->currentUser ? &user_ : nullptr; }
  uc::IUserStateSubject* userStateSubject() override { return nullptr; }

 private:
  FakeUser user_;
};

uc::UserCenter* getUserCenter() {
  static FakeUserCenter center;
  return &center;
}

std::filesystem::path freshHome() {
  std::random_device random;
  const auto path = std::filesystem::temp_directory_path() /
                    ("ym-location-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

LocationScene::LocationScene() : EnvWrapper(ym::os::systemEnv()), scoped_(*this), home_(freshHome()) {
  current = this;
}

LocationScene::~LocationScene() {
  current = nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  for (const ym::wstring& name : mutexNames_) forgetNamedMutex(name);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

LocationScene* currentScene() { return current; }

ym::os::ModuleHandle LocationScene::findLoadedModule(ym::wstring_view name) {
  if (name == ym::wstring_view(YMCORE_MODULE)) return &coreTag;
  if (name == ym::wstring_view(YMUSERS_MODULE)) return &usersTag;
  if (hideVelObjects && name == ym::wstring_view(YM_W("velobjects.dll"))) return nullptr;
  return target().findLoadedModule(name);
}

ym::os::ModuleHandle LocationScene::loadModule(ym::wstring_view path) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    loadedPaths_.emplace_back(path);
  }
  return target().loadModule(path);
}

void* LocationScene::findExport(ym::os::ModuleHandle module, const char* name) {
  const std::string wanted(name ? name : "");
  if (module == &coreTag) {
    if (wanted == "writeLog") return reinterpret_cast<void*>(&fakeWriteLog);
    if (wanted == "homeDirectory") return reinterpret_cast<void*>(&fakeHomeDirectory);
    if (wanted == "createDirectories") return reinterpret_cast<void*>(&fakeCreateDirectories);
    if (wanted == "getSecuritySeed") return reinterpret_cast<void*>(&fakeGetSecuritySeed);
    return nullptr;
  }
  if (module == &usersTag) return wanted == "GetUserCenter" ? reinterpret_cast<void*>(&getUserCenter) : nullptr;
  return target().findExport(module, name);
}

std::unique_ptr<ym::os::NamedMutex> LocationScene::createNamedMutex(ym::wstring_view name,
                                                                    ym::os::MutexAccess access) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    mutexAccess_.push_back(access);
    if (failNamedMutex) {
      injectedError_ = kMutexError;
      return nullptr;
    }
    mutexNames_.emplace_back(name);
  }
  return target().createNamedMutex(name, access);
}

bool LocationScene::deleteFile(ym::wstring_view path) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    deleted_.push_back(narrow(path));
  }
  return target().deleteFile(path);
}

uint32_t LocationScene::lastError() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (injectedError_) return std::exchange(injectedError_, 0);
  }
  return target().lastError();
}

std::vector<ym::wstring> LocationScene::loadedPaths() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return loadedPaths_;
}

std::vector<ym::os::MutexAccess> LocationScene::mutexAccess() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return mutexAccess_;
}

std::vector<std::string> LocationScene::deleted() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return deleted_;
}

void LocationScene::record(LogRecord record) {
  std::lock_guard<std::mutex> hold(mutex_);
  logs_.push_back(std::move(record));
}

std::vector<LogRecord> LocationScene::logs() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return logs_;
}

std::vector<std::string> LocationScene::messages(int level, const std::string& function) const {
  std::vector<std::string> out;
  for (const LogRecord& r : logs()) {
    if (r.level == level && (function.empty() || r.function == function)) out.push_back(r.message);
  }
  return out;
}

void LocationScene::clearLogs() {
  std::lock_guard<std::mutex> hold(mutex_);
  logs_.clear();
}

std::string sha256Upper(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string utf16LittleEndian(ym::wstring_view text) {
  std::string out;
  for (ym::wchar unit : text) {
    const auto value = static_cast<uint16_t>(unit);
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
  }
  return out;
}

}  // namespace loctest
