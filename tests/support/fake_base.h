// The base library, ymcore.dll, played inside the test process through the
// platform seam, for the suites that link no stand-in: the seam reports the
// module as loaded and resolves the exports the suite offers, each answering
// from this object. Its file calls can be made to fail.
//
// It installs itself for its lifetime, one at a time. A suite that needs more
// of the seam (another library played, other calls failing) derives from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log_record.h"
#include "ym/platform/env_wrapper.h"

namespace Ym {
class MmkvStore;
class SharedMemory;
}  // namespace Ym

namespace ymtest {

class FakeBase : public ym::os::EnvWrapper {
 public:
  // The exports the fake resolves, as bits; any other name resolves to
  // nothing, as from a library that lacks it.
  enum Export : uint32_t {
    kWriteLog = 1u << 0,           // captured as records
    kHomeDirectory = 1u << 1,      // home() while homeAvailable
    kCreateDirectories = 1u << 2,  // made through the seam
    kGetSecuritySeed = 1u << 3,    // seed, or null
    kOpenSharedMemory = 1u << 4,   // sharedMemory, the call noted
    kMmkvWithId = 1u << 5,         // store, the call noted
    kGenerateUuid = 1u << 6,       // uuid, its releases counted
  };
  static constexpr uint32_t kPathExports = kHomeDirectory | kCreateDirectories | kGetSecuritySeed;
  static constexpr uint32_t kSharedStoreExports = kOpenSharedMemory | kMmkvWithId;

  // The error code reported for an injected delete or move failure.
  static constexpr uint32_t kInjectedError = 32;  // ERROR_SHARING_VIOLATION

  explicit FakeBase(uint32_t offered);
  ~FakeBase() override;
  FakeBase(const FakeBase&) = delete;
  FakeBase& operator=(const FakeBase&) = delete;

  // The fake in force (null outside one).
  static FakeBase* current();

  ym::os::ModuleHandle findLoadedModule(ym::wstring_view name) override;
  void* findExport(ym::os::ModuleHandle module, const char* name) override;
  bool deleteFile(ym::wstring_view path) override;
  bool moveFile(ym::wstring_view from, ym::wstring_view to) override;
  uint32_t lastError() override;

  // The log. Copies: other threads may be logging.
  std::vector<LogRecord> logs() const;
  // The messages logged at `level` under `function` ("" for any function).
  std::vector<std::string> messages(int level, const std::string& function = std::string()) const;
  void clearLogs();
  void record(LogRecord record);

  // The next lastError (on any thread) reports `code`.
  void injectError(uint32_t code);

  // What the seam was asked so far (UTF-8 copies).
  std::vector<std::string> deleted() const;  // every deleteFile path
  std::vector<std::string> moved() const;    // every moveFile target
  void clearDeleted();
  // "openSharedMemory:<name>:<size>", "mmkvWithID:<id>:<mode>:<key>:<root>"
  std::vector<std::string> calls() const;

  const std::filesystem::path& home() const { return home_; }
  void setHome(std::filesystem::path home) { home_ = std::move(home); }

  // What the exports answer; set before the code under test calls them.
  bool homeAvailable = true;
  std::optional<std::string> seed;  // nullopt: no seed
  std::string uuid = "5F1E0C2B-UUID";
  int uuidReleases = 0;
  Ym::SharedMemory* sharedMemory = nullptr;
  Ym::MmkvStore* store = nullptr;
  bool failDelete = false;  // deleteFile refuses with kInjectedError
  bool failMove = false;    // moveFile refuses with kInjectedError

 private:
  friend struct FakeBaseExports;
  void noteCall(std::string call);

  const uint32_t offered_;
  ym::os::ScopedEnv scoped_;
  std::filesystem::path home_;
  mutable std::mutex mutex_;  // guards what follows
  std::vector<LogRecord> logs_;
  std::vector<std::string> deleted_;
  std::vector<std::string> moved_;
  std::vector<std::string> calls_;
  uint32_t injectedError_ = 0;  // handed to the next lastError
};

}  // namespace ymtest
