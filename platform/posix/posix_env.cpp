// The backend instance, threads and the process-level calls.
#include "posix_env.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "errors.h"

namespace ym::os {

Env& systemEnv() {
  // Never destroyed: detached threads may still call it while the process
  // runs its exit handlers.
  static posix::PosixEnv* instance = new posix::PosixEnv;
  return *instance;
}

namespace posix {
namespace {

constexpr uint32_t kErrorInvalidName = 123;  // ERROR_INVALID_NAME
constexpr uint32_t kErrorPathNotFound = 3;  // ERROR_PATH_NOT_FOUND

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool nativePath(wstring_view path, std::string& out) {
  if (path.empty()) {
    failWithCode(kErrorPathNotFound);
    return false;
  }
  if (path.find(u'\0') != wstring_view::npos) {
    failWithCode(kErrorInvalidName);
    return false;
  }
  out = toUtf8(path);
  return true;
}

void PosixEnv::startDetachedThread(std::function<void()> body) {
  // std::thread reports a refused thread as std::system_error already.
  std::thread(std::move(body)).detach();
}

uint32_t PosixEnv::lastError() { return lastErrorOfThisThread(); }

void PosixEnv::refuseAndExit(wstring_view title, wstring_view text) {
  writeAll(STDERR_FILENO, toUtf8(title) + ": " + toUtf8(text) + "\n");
  std::_Exit(-1);
}

}  // namespace posix
}  // namespace ym::os
