// Owner-only files and bounded reads of regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "errors.h"
#include "posix_env.h"
#include "ym/platform/bounded_read.h"
#include "ym/platform/owner_only_file.h"

namespace ym::os {

namespace {

// Brings files to mode 0600, tells whether a path belongs to the effective user, and reads regular
// files up to a byte limit. Paths go through nativePath first, and failed system calls leave their
// errno as the last error through failWith. The functions that open a file check it with fstat on
// the descriptor, so the answer concerns the file actually opened even if its name is replaced
// meanwhile.
constexpr mode_t kOwnerOnly = 0600;

bool failWith(int error) {
  posix::failWithErrno(error);
  return false;
}

}  // namespace

bool prepareOwnerOnlyFile(wstring_view path) {
  std::string p;
  if (!posix::nativePath(path, p)) return false;
  // The mode of a new file is narrowed by the umask, never widened: 0600
  // comes out as 0600 or less, and fchmod below makes it exact.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
  if (fd < 0) return failWith(errno);
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  // Saved before close can change it; it means something only if fstat failed.
  int error = errno;
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    error = EINVAL;
  }
  // The mask takes in setuid, setgid and sticky, so 04600 is reset too.
  if (ok && (st.st_mode & 07777) != kOwnerOnly && st.st_uid == ::geteuid() && ::fchmod(fd, kOwnerOnly) != 0) {
    ok = false;
    error = errno;
  }
  ::close(fd);
  return ok || failWith(error);
}

// Follows links, so the target's owner counts.
bool ownedByCaller(wstring_view path) {
  std::string p;
  if (!posix::nativePath(path, p)) return false;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return failWith(errno);
  return st.st_uid == ::geteuid() || failWith(EACCES);
}

// Leaves out empty unless it returns read; notRegular and tooLarge set no last error.
BoundedRead readRegularFile(wstring_view path, size_t limit, std::string& out) {
  out.clear();
  std::string p;
  if (!posix::nativePath(path, p)) return BoundedRead::failed;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    failWith(errno);
    return BoundedRead::failed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    failWith(error);
    return BoundedRead::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return BoundedRead::notRegular;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return BoundedRead::tooLarge;
  }
  // The spare byte lets an unchanged file reach end of file without growing the buffer.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    // A full buffer means the file grew after fstat. With limit 100 and size 10, the buffer goes
    // from 11 to 101 bytes, and filling that proves the file too large.
    if (got == text.size()) {
      if (got > limit) break;
      text.resize(std::min(limit + 1, text.size() + 64 * 1024));
    }
    const ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      failWith(error);
      return BoundedRead::failed;
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > limit) return BoundedRead::tooLarge;
  text.resize(got);
  out = std::move(text);
  return BoundedRead::read;
}

}  // namespace ym::os
