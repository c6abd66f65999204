// The scene for the location, key and lock tests: the base library and the
// user centre played inside the test process through the platform seam,
// the real object-factory stand-in beside them, and seam calls that can be
// made to fail or hidden.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_base.h"

namespace ymtest {

class LocationScene : public ymtest::FakeBase {
 public:
  // Installs itself for its lifetime, one at a time, with a fresh home
  // folder, the seed "S-1-5-21-1000" and the signed-in user "user1".
  LocationScene();
  ~LocationScene() override;

  ym::os::ModuleHandle findLoadedModule(ym::wstring_view name) override;
  ym::os::ModuleHandle loadModule(ym::wstring_view path) override;
  void* findExport(ym::os::ModuleHandle module, const char* name) override;
  std::unique_ptr<ym::os::NamedMutex> createNamedMutex(ym::wstring_view name, ym::os::MutexAccess access) override;
  std::unique_ptr<ym::os::NamedMutex> openFileLock(ym::wstring_view name, ym::wstring_view file,
                                                   ym::os::MutexAccess access) override;

  // home/Documents/<seed>, the folder every user's folder lies in.
  std::filesystem::path seedFolder() const { return home() / "Documents" / seed.value_or(std::string()); }

  // What the played user centre answers, and the seam's own faults; set
  // before use.
  std::optional<std::string> currentUser = std::string("user1");   // nullopt: nobody
  bool hideVelObjects = false;    // velobjects.dll looks unloaded
  bool failNamedMutex = false;    // createNamedMutex and openFileLock refuse with kMutexError
  static constexpr uint32_t kMutexError = 1450;  // ERROR_NO_SYSTEM_RESOURCES

  // What the add-in asked of the seam so far (copies: calls may come from
  // several threads).
  std::vector<ym::wstring> loadedPaths() const;            // loadModule
  std::vector<ym::os::MutexAccess> mutexAccess() const;    // createNamedMutex, openFileLock
  std::vector<ym::wstring> lockedFiles() const;            // openFileLock

 private:
  mutable std::mutex mutex_;  // guards what follows
  std::vector<ym::wstring> mutexNames_;
  std::vector<ym::wstring> loadedPaths_;
  std::vector<ym::os::MutexAccess> mutexAccess_;
  std::vector<ym::wstring> lockedFiles_;
};

// A sparse file of `size` bytes (a store the size limit looks at), with the
// companions SQLite keeps beside it.
void plantStore(const std::filesystem::path& file, uintmax_t size);

// Removes the object behind a named mutex where it outlives its handles.
void forgetNamedMutex(ym::wstring_view name);

// Upper-case hexadecimal SHA-256 of `bytes`, as the digest service writes it.
std::string sha256Upper(const std::string& bytes);
std::string lowerCase(std::string text);

// The UTF-16 text as bytes, two per unit, low byte first.
std::string utf16LittleEndian(ym::wstring_view text);

inline ym::wstring wide(const std::filesystem::path& p) { return ym::os::fromUtf8(p.u8string()); }
inline std::string narrow(ym::wstring_view text) { return ym::os::toUtf8(text); }

}  // namespace ymtest
