// A seam that fails the Nth call of chosen operations.
//
// FaultEnv forwards every call to the Env it wraps and counts the calls of
// the operations it was told to watch. Once armed with a countdown N, the
// Nth watched call fails: only that one (transient) or that one and every
// watched call after it (persistent). A failed call answers as the OS would
// when it refuses: null, false or -1, with lastError() giving
// kErrorAccessDenied on the failing thread; a refused thread start throws
// std::system_error as the real one does.
//
// Walking N from 1 upwards until the countdown is no longer reached visits
// every watched call of a sequence exactly once. In Mode::end each step of
// the walk runs in a process of its own, which ends at the Nth call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ym/platform/env_wrapper.h"

namespace ymtest {

// The operations a FaultEnv can watch, as bits.
enum Op : uint32_t {
  kFindLoadedModule = 1u << 0,
  kLoadModule = 1u << 1,
  kFindExport = 1u << 2,
  kCreateNamedMutex = 1u << 3,  // the lock of a file included
  kOpenNamedMutex = 1u << 4,
  kCreateEvent = 1u << 5,
  kStartThread = 1u << 6,
  kOpenSharedRegion = 1u << 7,
  kPathExists = 1u << 8,
  kDeleteFile = 1u << 9,
  kMoveFile = 1u << 10,
  kFileSize = 1u << 11,
  kListDirectory = 1u << 12,
  kRemoveDirectory = 1u << 13,
  kCreateDirectories = 1u << 14,
  kFolderIdentity = 1u << 15,
  kDescribeEntry = 1u << 16,
  kStoredName = 1u << 17,
  kRemoveLink = 1u << 18,
  kHoldFolder = 1u << 19,
  // Taking and releasing a named mutex that was opened or created through
  // this env (the database lock among them): a failed take returns
  // WaitResult::failed without the mutex, a failed release keeps it.
  kMutexUse = 1u << 20,
  // The two points of the settings stand-in's file write (the new contents
  // written beside the store file, then put in its place). They cannot
  // fail; in Mode::end the process ends there.
  kSettingsFile = 1u << 21,
};

inline constexpr uint32_t kModuleOps = kFindLoadedModule | kLoadModule | kFindExport;
// A held folder's listing counts as kListDirectory, its removals as
// kDeleteFile.
inline constexpr uint32_t kFileOps = kPathExists | kDeleteFile | kMoveFile | kFileSize | kListDirectory |
                                     kRemoveDirectory | kCreateDirectories | kFolderIdentity | kDescribeEntry |
                                     kStoredName | kRemoveLink | kHoldFolder;
inline constexpr uint32_t kAllOps = 0xfffffu;

// transient: that one call fails; persistent: it and every later one;
// end: the process ends at once, before that call is made, without running
// anything more (exit code kEndedByFault), as if it had been killed there.
enum class Mode { transient, persistent, end };

inline constexpr int kEndedByFault = 86;

class FaultEnv : public ym::os::EnvWrapper {
 public:
  // Wraps the Env in force and installs itself for its lifetime, unarmed.
  explicit FaultEnv(uint32_t watched);
  ~FaultEnv() override;

  // From now on the `nth` watched call (counted from this call on, 1-based)
  // fails, once or from then on.
  void arm(uint64_t nth, Mode mode);
  // Stops failing; counting goes on.
  void disarm();

  uint64_t watchedCalls() const { return calls_.load(); }
  uint64_t failures() const { return failures_.load(); }
  // "operation(argument)" of every call that was made to fail.
  std::vector<std::string> failedCalls() const;

  ym::os::ModuleHandle findLoadedModule(ym::wstring_view n) override;
  ym::os::ModuleHandle loadModule(ym::wstring_view p) override;
  void* findExport(ym::os::ModuleHandle m, const char* n) override;
  std::unique_ptr<ym::os::NamedMutex> openNamedMutex(ym::wstring_view n, ym::os::MutexRights r) override;
  std::unique_ptr<ym::os::NamedMutex> createNamedMutex(ym::wstring_view n, ym::os::MutexAccess a) override;
  std::unique_ptr<ym::os::NamedMutex> openFileLock(ym::wstring_view n, ym::wstring_view f,
                                                   ym::os::MutexAccess a) override;
  std::unique_ptr<ym::os::Event> createAutoResetEvent() override;
  void startDetachedThread(std::function<void()> b) override;
  std::unique_ptr<ym::os::SharedRegion> openSharedRegion(ym::wstring_view n, size_t s) override;
  bool pathExists(ym::wstring_view p) override;
  bool deleteFile(ym::wstring_view p) override;
  bool moveFile(ym::wstring_view f, ym::wstring_view t) override;
  int64_t fileSize(ym::wstring_view p) override;
  bool listDirectory(ym::wstring_view f, const std::function<void(const ym::os::DirEntry&)>& e) override;
  bool removeDirectory(ym::wstring_view p) override;
  bool createDirectories(ym::wstring_view p) override;
  bool folderIdentity(ym::wstring_view p, ym::os::FolderIdentity& o) override;
  bool describeEntry(ym::wstring_view p, ym::os::DirEntry& o) override;
  bool storedName(ym::wstring_view p, ym::wstring& o) override;
  bool removeLink(ym::wstring_view p) override;
  std::unique_ptr<ym::os::HeldFolder> holdFolder(ym::wstring_view p) override;
  uint32_t lastError() override;

  // True when this call of `op` is to fail; records it then.
  bool fails(Op op, const char* name, const std::string& argument);

 private:
  class WatchedMutex;
  static void onSettingsSave(int32_t stage, void* context);
  std::unique_ptr<ym::os::NamedMutex> watch(std::unique_ptr<ym::os::NamedMutex> mutex, ym::wstring_view name);

  const uint32_t watched_;
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> failures_{0};
  std::atomic<uint64_t> armedAt_{0};  // watched calls before arm()
  std::atomic<uint64_t> nth_{0};      // 0: unarmed
  std::atomic<bool> persistent_{false};
  std::atomic<bool> ends_{false};
  mutable std::mutex mutex_;          // guards failed_
  std::vector<std::string> failed_;
  ym::os::ScopedEnv scoped_;
};

}  // namespace ymtest
