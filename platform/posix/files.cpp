// Files: existence, deletion, moving without replacing, size.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errors.h"
#include "posix_env.h"

namespace ym::os::posix {
namespace {

bool fail() {
  failWithErrno(errno);
  return false;
}

// Copies a regular file to a target that must not exist yet, then removes
// the source: a move across file systems, as Windows does for files.
bool copyThenUnlink(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail();
  struct stat st;
  if (::fstat(in, &st) != 0) {
    const int error = errno;
    ::close(in);
    failWithErrno(error);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    // Only files cross file systems; a folder stays where it is.
    ::close(in);
    failWithErrno(EXDEV);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    failWithErrno(error);
    return false;
  }
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  int error = ok ? 0 : errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    failWithErrno(error);
    return false;
  }
  if (::unlink(from.c_str()) != 0) return fail();
  return true;
}

// For file systems without RENAME_NOREPLACE: a hard link refuses an
// existing target atomically; folders (which cannot be linked) get a
// check before the rename.
bool moveWithoutNoReplace(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return fail();
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) return fail();
      return true;
    }
    if (errno == EEXIST || errno == ENOENT || errno == EACCES || errno == EXDEV) {
      return errno == EXDEV ? copyThenUnlink(from, to) : fail();
    }
  }
  if (::lstat(to.c_str(), &st) == 0) {
    failWithErrno(EEXIST);
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return fail();
  return true;
}

}  // namespace

bool PosixEnv::pathExists(wstring_view path) {
  std::string p;
  if (!nativePath(path, p)) return false;
  struct stat st;
  // A dangling link is still an entry, as Windows sees it.
  if (::lstat(p.c_str(), &st) != 0) return fail();
  return true;
}

bool PosixEnv::deleteFile(wstring_view path) {
  std::string p;
  if (!nativePath(path, p)) return false;
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    failWithErrno(EISDIR);
    return false;
  }
  if (::unlink(p.c_str()) != 0) return fail();
  return true;
}

bool PosixEnv::moveFile(wstring_view from, wstring_view to) {
  std::string f, t;
  if (!nativePath(from, f) || !nativePath(to, t)) return false;
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return moveWithoutNoReplace(f, t);
  if (errno == EXDEV) return copyThenUnlink(f, t);
  return fail();
}

int64_t PosixEnv::fileSize(wstring_view path) {
  std::string p;
  if (!nativePath(path, p)) return -1;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    fail();
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

}  // namespace ym::os::posix
