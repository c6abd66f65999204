// Folders: listing, creation, removal, identity and who may write.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "errors.h"
#include "posix_env.h"

namespace ym::os::posix {
namespace {

bool fail() {
  failWithErrno(errno);
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows reports a link to a folder (a junction) with the directory
// attribute, so the entry's attributes come from what it points to; a
// dangling link is reported as itself.
DirEntry describe(int dirFd, const char* name) {
  DirEntry entry{fromUtf8(name), false, 0};
  struct stat st;
  if (::fstatat(dirFd, name, &st, 0) != 0 && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return entry;
  }
  entry.isDirectory = S_ISDIR(st.st_mode);
  if (S_ISREG(st.st_mode)) entry.size = static_cast<uint64_t>(st.st_size);
  return entry;
}

}  // namespace

bool PosixEnv::listDirectory(wstring_view folder, const std::function<void(const DirEntry&)>& onEntry) {
  std::string p;
  if (!nativePath(folder, p)) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(p.c_str()), ::closedir);  // closed if onEntry throws
  if (!dir) return fail();
  const int fd = ::dirfd(dir.get());
  while (const dirent* d = ::readdir(dir.get())) onEntry(describe(fd, d->d_name));
  return true;
}

bool PosixEnv::removeDirectory(wstring_view path) {
  std::string p;
  if (!nativePath(path, p)) return false;
  if (::rmdir(p.c_str()) != 0) return fail();
  return true;
}

bool PosixEnv::createDirectories(wstring_view path) {
  std::string p;
  if (!nativePath(path, p)) return false;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Each prefix that ends before a separator, then the whole path.
  for (size_t end = p.find('/', 1);; end = p.find('/', end + 1)) {
    const std::string prefix = p.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      // A prefix that exists but cannot be read gives EACCES on some file
      // systems even though it is there; the final check decides.
      if (!isDirectory(prefix)) return fail();
    }
    if (end == std::string::npos) break;
  }
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return fail();
  if (!S_ISDIR(st.st_mode)) {
    failWithErrno(ENOTDIR);
    return false;
  }
  return true;
}

bool PosixEnv::folderIdentity(wstring_view path, FolderIdentity& out) {
  std::string p;
  if (!nativePath(path, p)) return false;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return fail();
  out.volume = static_cast<uint64_t>(st.st_dev);
  out.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool PosixEnv::writableByOthers(wstring_view path) {
  std::string p;
  if (!nativePath(path, p)) return false;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return fail();
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return true;
  // A file that belongs to another ordinary account is that account's to
  // write, whatever its bits say.
  return st.st_uid != ::geteuid() && st.st_uid != 0;
}

}  // namespace ym::os::posix
