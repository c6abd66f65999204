// The Win32 backend of the OS seam. Its methods live in one file per
// concern (modules, mutexes, events, regions, files, time); this header only
// gathers them into the class.
#pragma once

#include <string>

#include "ym/platform/env.h"

namespace ym::os::win32 {

class Win32Env final : public Env {
 public:
  ModuleHandle findLoadedModule(wstring_view windowsName) override;
  ModuleHandle loadModule(wstring_view path) override;
  void* findExport(ModuleHandle module, const char* name) override;
  wstring moduleDirectoryOf(const void* address) override;
  wstring moduleFileName(wstring_view windowsName) override;

  std::unique_ptr<NamedMutex> openNamedMutex(wstring_view name, MutexRights rights) override;
  std::unique_ptr<NamedMutex> createNamedMutex(wstring_view name, MutexAccess access) override;
  std::unique_ptr<NamedMutex> openFileLock(wstring_view name, wstring_view file, MutexAccess access) override;
  std::unique_ptr<Event> createAutoResetEvent() override;
  void startDetachedThread(std::function<void()> body) override;
  std::unique_ptr<SharedRegion> openSharedRegion(wstring_view name, size_t size) override;

  bool pathExists(wstring_view path) override;
  bool deleteFile(wstring_view path) override;
  bool moveFile(wstring_view from, wstring_view to) override;
  int64_t fileSize(wstring_view path) override;
  bool listDirectory(wstring_view folder, const std::function<void(const DirEntry&)>& onEntry) override;
  bool describeEntry(wstring_view path, DirEntry& out) override;
  bool storedName(wstring_view path, wstring& out) override;
  bool removeLink(wstring_view path) override;
  std::unique_ptr<HeldFolder> holdFolder(wstring_view path) override;
  bool removeDirectory(wstring_view path) override;
  bool createDirectories(wstring_view path) override;
  bool folderIdentity(wstring_view path, FolderIdentity& out) override;
  bool writableByOthers(wstring_view path) override;

  int64_t nowMs() override;
  int32_t timeZoneBiasMinutes() override;
  int64_t localMidnightSeconds() override;
  wstring roamingAppDataFolder() override;

  bool variable(wstring_view name, wstring& value) override;
  bool setVariable(wstring_view name, wstring_view value) override;
  bool unsetVariable(wstring_view name) override;
  bool runProcess(wstring_view program, const std::vector<wstring>& arguments, wstring_view outFile,
                  wstring_view errFile, int& exitCode) override;

  uint32_t lastError() override;
  [[noreturn]] void refuseAndExit(wstring_view title, wstring_view text) override;
};

// A NUL-terminated copy of `text` for the W functions. False (with the last
// error set) for an empty text or one with an embedded NUL, which the system
// would otherwise silently cut short.
bool terminated(wstring_view text, std::wstring& out);

// Records `code` as the calling thread's last error and returns false.
bool failWith(uint32_t code);

// Maps a C runtime errno onto the Windows code and records it.
void failWithErrno(int error);

}  // namespace ym::os::win32
