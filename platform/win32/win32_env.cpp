// The backend instance, threads and the process-level calls.
#include "win32_env.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ym::os {

Env& systemEnv() {
  // Never destroyed: detached threads may still call it while the process
  // runs its exit handlers.
  static win32::Win32Env* instance = new win32::Win32Env;
  return *instance;
}

namespace win32 {
namespace {

// Set for automated runs, where nobody is there to close a message box.
constexpr wchar_t kNoMessageBoxVariable[] = L"YM_NO_MESSAGE_BOX";

}  // namespace

bool failWith(uint32_t code) {
  ::SetLastError(code);
  return false;
}

void failWithErrno(int error) {
  switch (error) {
    case ENOENT: ::SetLastError(ERROR_FILE_NOT_FOUND); break;
    case ENOTDIR: ::SetLastError(ERROR_PATH_NOT_FOUND); break;
    case EACCES:
    case EPERM: ::SetLastError(ERROR_ACCESS_DENIED); break;
    case EEXIST: ::SetLastError(ERROR_ALREADY_EXISTS); break;
    case EINVAL: ::SetLastError(ERROR_INVALID_NAME); break;
    default: ::SetLastError(static_cast<DWORD>(error)); break;
  }
}

bool terminated(wstring_view text, std::wstring& out) {
  if (text.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  if (text.find(L'\0') != wstring_view::npos) return failWith(ERROR_INVALID_NAME);
  out.assign(text.data(), text.size());
  return true;
}

void Win32Env::startDetachedThread(std::function<void()> body) {
  // std::thread reports a refused thread as std::system_error already.
  std::thread(std::move(body)).detach();
}

uint32_t Win32Env::lastError() { return ::GetLastError(); }

void Win32Env::refuseAndExit(wstring_view title, wstring_view text) {
  const std::wstring t(title), x(text);
  wchar_t flag[4];
  if (::GetEnvironmentVariableW(kNoMessageBoxVariable, flag, 4) == 0) {
    ::MessageBoxW(nullptr, x.c_str(), t.c_str(), MB_OK | MB_ICONERROR | MB_TOPMOST);
  } else {
    // The same words on standard error, so a test can check them.
    const std::string line = toUtf8(title) + ": " + toUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  ::ExitProcess(static_cast<UINT>(-1));
}

}  // namespace win32
}  // namespace ym::os
