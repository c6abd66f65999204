#include "capture/owner_split.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

namespace capture {

namespace fs = std::filesystem;

namespace {

std::string errorText() { return std::strerror(errno); }

// The account entry of `uid`: its primary group and supplementary groups.
// An uid without an entry keeps `gid` and no supplementary group.
Account accountOf(uint32_t uid, uint32_t gid) {
  Account account;
  account.uid = uid;
  account.gid = gid;
  const passwd* entry = getpwuid(uid);
  if (!entry || !entry->pw_name) return account;
  account.name = entry->pw_name;
  account.gid = entry->pw_gid;
  int count = 64;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    int found = count;
    if (getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &found) >= 0) {
      account.groups.assign(groups.begin(), groups.begin() + found);
      break;
    }
    count = found > count ? found : count * 4;
  }
  return account;
}

Account ownAccount() {
  Account account;
  account.uid = getuid();
  account.gid = getgid();
  const passwd* entry = getpwuid(account.uid);
  if (entry && entry->pw_name) account.name = entry->pw_name;
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got > 0) account.groups.assign(groups.begin(), groups.begin() + got);
  }
  return account;
}

std::deque<std::string> componentsOf(const std::string& path) {
  std::deque<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

std::string parentOf(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// The effective, permitted and ambient sets, from /proc/self/status: all
// zero once the child has dropped them.
bool holdsNoCapability() {
  std::ifstream in("/proc/self/status");
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    for (const char* field : {"CapEff:", "CapPrm:", "CapAmb:"}) {
      if (line.rfind(field, 0) != 0) continue;
      ++seen;
      if (std::stoull(line.substr(std::strlen(field)), nullptr, 16) != 0) return false;
    }
  }
  return seen >= 2;  // kernels before 4.3 have no ambient set
}

// In the child: the account's identity and nothing more. Returns the step
// that failed, or null.
const char* becomeAccount(const Account& account) {
  // An ambient set would survive a change of uid; kernels without one
  // answer EINVAL, which is as good.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return "clearing ambient capabilities";
  if (geteuid() == 0) {
    std::vector<gid_t> groups(account.groups.begin(), account.groups.end());
    if (setgroups(groups.size(), groups.data()) != 0) return "setting the supplementary groups";
  }
  if (setresgid(account.gid, account.gid, account.gid) != 0) return "setting the group";
  if (setresuid(account.uid, account.uid, account.uid) != 0) return "setting the user";
  // Leaving uid 0 clears the sets already; staying root, or a program with
  // file capabilities, must drop them itself.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) return "dropping capabilities";
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "refusing new privileges";
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0 || ruid != account.uid || euid != account.uid || suid != account.uid) {
    return "checking the user";
  }
  if (getresgid(&rgid, &egid, &sgid) != 0 || rgid != account.gid || egid != account.gid || sgid != account.gid) {
    return "checking the group";
  }
  if (!holdsNoCapability()) return "checking that no capability is left";
  return nullptr;
}

}  // namespace

std::optional<Account> homeAccount(const fs::path& home, std::string& whyNot) {
  if (geteuid() != 0) return ownAccount();
  // Walks the path from the root as the kernel would, link by link, up to
  // the first entry that does not exist; `decider` is the last account
  // other than root that owns an entry on the way.
  std::deque<std::string> pending = componentsOf(fs::absolute(home).lexically_normal().string());
  std::string folder = "/";
  struct stat info{};
  if (lstat("/", &info) != 0) {
    whyNot = std::string("cannot examine /: ") + errorText();
    return std::nullopt;
  }
  uint32_t decider = info.st_uid, deciderGid = info.st_gid;
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      folder = parentOf(folder);
      continue;
    }
    const std::string entry = folder == "/" ? "/" + part : folder + "/" + part;
    if (lstat(entry.c_str(), &info) != 0) {
      if (errno == ENOENT) break;  // made from here on by the account chosen
      whyNot = "cannot examine " + entry + ": " + errorText();
      return std::nullopt;
    }
    if (info.st_uid != 0) {
      decider = info.st_uid;
      deciderGid = info.st_gid;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > 40) {
        whyNot = home.string() + ": too many links";
        return std::nullopt;
      }
      char target[4096];
      const ssize_t n = readlink(entry.c_str(), target, sizeof target - 1);
      if (n <= 0) {
        whyNot = "cannot read the link " + entry + ": " + errorText();
        return std::nullopt;
      }
      const std::string to(target, static_cast<size_t>(n));
      std::deque<std::string> inner = componentsOf(to);
      pending.insert(pending.begin(), inner.begin(), inner.end());
      if (to.front() == '/') folder = "/";
      continue;
    }
    folder = entry;
    if (!S_ISDIR(info.st_mode)) break;  // the home cannot be made below a file; the child says so
  }
  if (lstat(folder.c_str(), &info) != 0) {
    whyNot = "cannot examine " + folder + ": " + errorText();
    return std::nullopt;
  }
  if (info.st_uid != 0) return accountOf(info.st_uid, info.st_gid);
  return accountOf(decider, decider == 0 ? 0 : deciderGid);
}

std::optional<Split> splitAs(const Account& account, std::string& whyNot) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    whyNot = "cannot make a socket pair: " + errorText();
    return std::nullopt;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = fork();
  if (pid < 0) {
    whyNot = "cannot start the recording process: " + errorText();
    close(ends[0]);
    close(ends[1]);
    return std::nullopt;
  }
  Split split;
  if (pid == 0) {
    close(ends[0]);
    if (const char* failed = becomeAccount(account)) {
      const std::string text = "netflow-host: monitor: cannot become the home's owner (uid " +
                               std::to_string(account.uid) + "): " + failed + " failed: " + errorText() + "\n";
      (void)!write(STDERR_FILENO, text.data(), text.size());
      _exit(1);
    }
    split.inChild = true;
    split.channel = ends[1];
    return split;
  }
  close(ends[1]);
  split.channel = ends[0];
  split.child = pid;
  return split;
}

int waitForChild(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void closeChannel(int channel) {
  if (channel >= 0) close(channel);
}

}  // namespace capture
