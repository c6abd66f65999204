#include "location_scene.h"

#include <openssl/sha.h>

#include <cctype>
#include <fstream>
#include <utility>

#include "fresh_folder.h"
#include "ymusers/usercenter.h"

namespace ymtest {
namespace {

// Its address is the handle of the played user centre.
char usersTag;

// The cast holds only while the installed FakeBase is a LocationScene; with nothing installed the
// null passes through, so callers check it.
LocationScene* current() { return static_cast<LocationScene*>(ymtest::FakeBase::current()); }

class FakeUser final : public uc::IUser {
 public:
  const char* userId() override {
    // The scene is looked up on each call, so one long-lived user object follows whichever scene
    // is installed. The returned text belongs to that scene's currentUser and ends with it or with
    // a change to it.
    LocationScene* scene = current();
    return scene && scene->currentUser ? scene->currentUser->c_str() : nullptr;
  }
};

class FakeUserCenter final : public uc::UserCenter {
 public:
  uc::IUser* currentUser() override {
    LocationScene* scene = current();
    return scene && scene->currentUser ? &user_ : nullptr;
  }
  uc::IUserStateSubject* userStateSubject() override { return nullptr; }

 private:
  FakeUser user_;
};

uc::UserCenter* getUserCenter() {
  static FakeUserCenter center;
  return &center;
}

}  // namespace

LocationScene::LocationScene() : FakeBase(kWriteLog | kPathExports) {
  setHome(ymtest::freshFolder("ym-location-"));
  seed = std::string("S-1-5-21-1000");
}

LocationScene::~LocationScene() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const ym::wstring& name : mutexNames_) forgetNamedMutex(name);
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(home(), ignored);
}

ym::os::ModuleHandle LocationScene::findLoadedModule(ym::wstring_view name) {
  if (name == ym::wstring_view(YMUSERS_MODULE)) return &usersTag;
  if (hideVelObjects && name == ym::wstring_view(YM_W("velobjects.dll"))) return nullptr;
  return FakeBase::findLoadedModule(name);
}

ym::os::ModuleHandle LocationScene::loadModule(ym::wstring_view path) {
  {
    // The lock covers only the record and is released before the call is forwarded.
    std::lock_guard<std::mutex> hold(mutex_);
    loadedPaths_.emplace_back(path);
  }
  return target().loadModule(path);
}

void* LocationScene::findExport(ym::os::ModuleHandle module, const char* name) {
  if (module == &usersTag) {
    const std::string wanted(name ? name : "");
    return wanted == "GetUserCenter" ? reinterpret_cast<void*>(&getUserCenter) : nullptr;
  }
  return FakeBase::findExport(module, name);
}

std::unique_ptr<ym::os::NamedMutex> LocationScene::createNamedMutex(ym::wstring_view name,
                                                                    ym::os::MutexAccess access) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Recorded before the refusal below, so a refused request still counts, while its name is not
    // kept for the destructor to forget.
    mutexAccess_.push_back(access);
    if (failNamedMutex) {
      injectError(kMutexError);
      return nullptr;
    }
    mutexNames_.emplace_back(name);
  }
  return target().createNamedMutex(name, access);
}

std::unique_ptr<ym::os::NamedMutex> LocationScene::openFileLock(ym::wstring_view name, ym::wstring_view file,
                                                                ym::os::MutexAccess access) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    mutexAccess_.push_back(access);
    if (failNamedMutex) {
      injectError(kMutexError);
      return nullptr;
    }
    lockedFiles_.emplace_back(file);
  }
  return target().openFileLock(name, file, access);
}

std::vector<ym::wstring> LocationScene::lockedFiles() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lockedFiles_;
}

std::vector<ym::wstring> LocationScene::loadedPaths() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return loadedPaths_;
}

std::vector<ym::os::MutexAccess> LocationScene::mutexAccess() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return mutexAccess_;
}

void plantStore(const std::filesystem::path& file, uintmax_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).close();
  // Growing the file by resizing reaches sizes above 500 MiB without writing that much data.
  std::filesystem::resize_file(file, size);
  std::ofstream(file.string() + "-wal") << "old log";
  std::ofstream(file.string() + "-shm") << "old index";
}

std::string sha256Upper(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : digest) {
    // The high four bits come first, so the byte 0xBA becomes "BA".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string lowerCase(std::string text) {
  // Going through unsigned char matters because tolower is undefined for negative values other
  // than EOF.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string utf16LittleEndian(ym::wstring_view text) {
  std::string out;
  for (ym::wchar unit : text) {
    // For example, U+0416 becomes the bytes 16 04.
    const auto value = static_cast<uint16_t>(unit);
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
  }
  return out;
}

}  // namespace ymtest
