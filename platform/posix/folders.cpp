// Folders: listing, links, creation, removal, identity and who may write.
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

constexpr uint32_t kErrorNotALink = 4390;  // ERROR_NOT_A_REPARSE_POINT

bool fail() {
  failWithErrno(errno);
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows reports a link to a folder (a junction) with the directory
// attribute, so a link's attributes come from what it leads to; a dangling
// link is reported as itself. `path` is relative to `dirFd`.
DirEntry describe(int dirFd, const char* path, const std::string& name) {
  DirEntry entry{fromUtf8(name), false, 0};
  struct stat own;
  if (::fstatat(dirFd, path, &own, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.isLink = S_ISLNK(own.st_mode);
  struct stat st;
  if (!entry.isLink || ::fstatat(dirFd, path, &st, 0) != 0) st = own;
  entry.isDirectory = S_ISDIR(st.st_mode);
  if (S_ISREG(st.st_mode)) entry.size = static_cast<uint64_t>(st.st_size);
  return entry;
}

// The path without the separators after its last component ("/" stays), so
// that a trailing separator never resolves a link that the call is about.
bool entryPath(wstring_view path, std::string& out) {
  if (!nativePath(path, out)) return false;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return true;
}

// Splits a path into its folder and its last component.
void splitLast(const std::string& path, std::string& folder, std::string& last) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    last = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    last = path.substr(slash + 1);
  }
}

bool oneEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

using DirCloser = int (*)(DIR*);

// A listing of its own over the open folder `fd`, from the first entry.
bool listOpenFolder(int fd, const std::function<void(const DirEntry&)>& onEntry) {
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return fail();
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own), ::closedir);  // closed if onEntry throws
  if (!dir) {
    const int error = errno;
    ::close(own);
    failWithErrno(error);
    return false;
  }
  const int listed = ::dirfd(dir.get());
  while (const dirent* d = ::readdir(dir.get())) onEntry(describe(listed, d->d_name, d->d_name));
  return true;
}

class PosixHeldFolder final : public HeldFolder {
 public:
  explicit PosixHeldFolder(int fd) : fd_(fd) {}
  ~PosixHeldFolder() override { ::close(fd_); }
  PosixHeldFolder(const PosixHeldFolder&) = delete;
  PosixHeldFolder& operator=(const PosixHeldFolder&) = delete;

  bool list(const std::function<void(const DirEntry&)>& onEntry) override { return listOpenFolder(fd_, onEntry); }

  bool removeEntry(wstring_view name) override {
    std::string n;
    if (!nativePath(name, n)) return false;
    if (!oneEntryName(n)) {
      failWithErrno(EINVAL);
      return false;
    }
    // unlink never follows a link and never removes a folder.
    if (::unlinkat(fd_, n.c_str(), 0) != 0) return fail();
    return true;
  }

 private:
  int fd_;
};

}  // namespace

bool PosixEnv::listDirectory(wstring_view folder, const std::function<void(const DirEntry&)>& onEntry) {
  std::string p;
  if (!nativePath(folder, p)) return false;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(p.c_str()), ::closedir);  // closed if onEntry throws
  if (!dir) return fail();
  const int fd = ::dirfd(dir.get());
  while (const dirent* d = ::readdir(dir.get())) onEntry(describe(fd, d->d_name, d->d_name));
  return true;
}

bool PosixEnv::describeEntry(wstring_view path, DirEntry& out) {
  std::string p, folder, last;
  if (!entryPath(path, p)) return false;
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return fail();
  splitLast(p, folder, last);
  out = describe(AT_FDCWD, p.c_str(), last);
  return true;
}

bool PosixEnv::storedName(wstring_view path, wstring& out) {
  std::string p, folder, last;
  if (!entryPath(path, p)) return false;
  struct stat self;
  if (::lstat(p.c_str(), &self) != 0) return fail();
  splitLast(p, folder, last);
  // The folder's own entry of that name, or else the entry that is the same
  // file under another name (a file system that folds letter case).
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return fail();
  const int fd = ::dirfd(dir.get());
  std::string same;
  bool found = false;
  while (const dirent* d = ::readdir(dir.get())) {
    if (last == d->d_name) {
      out = fromUtf8(last);
      return true;
    }
    struct stat st;
    if (!found && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == self.st_dev &&
        st.st_ino == self.st_ino) {
      same = d->d_name;
      found = true;
    }
  }
  if (!found) {
    failWithErrno(ENOENT);
    return false;
  }
  out = fromUtf8(same);
  return true;
}

bool PosixEnv::removeLink(wstring_view path) {
  std::string p;
  if (!entryPath(path, p)) return false;
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return fail();
  if (!S_ISLNK(st.st_mode)) {
    failWithCode(kErrorNotALink);
    return false;
  }
  if (::unlink(p.c_str()) != 0) return fail();
  return true;
}

std::unique_ptr<HeldFolder> PosixEnv::holdFolder(wstring_view path) {
  std::string p;
  if (!entryPath(path, p)) return nullptr;
  // O_NOFOLLOW refuses a link as the last component (ELOOP).
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fail();
    return nullptr;
  }
  return std::make_unique<PosixHeldFolder>(fd);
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
  // Each prefix that ends before a separator, then the whole path. A new
  // folder is the owner's alone; the umask can only narrow that further.
  for (size_t end = p.find('/', 1);; end = p.find('/', end + 1)) {
    const std::string prefix = p.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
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
