#include "peer_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ymtest {

namespace fs = std::filesystem;

namespace {

std::string located(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  path += ":/usr/sbin:/sbin";
  std::stringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

pid_t spawn(const std::vector<std::string>& words, int out, int err) {
  const std::string program = located(words.front());
  if (program.empty()) return -1;
  const pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(out, 1);
  dup2(err, 2);
  const int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Waits for `pid` within `within`; SIGKILL after. Its exit code, or -1.
int reap(pid_t pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    struct timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& words, const fs::path& log) : log_(log) {
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return;
  pid_ = spawn(words, out, out);
  close(out);
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) stop();
}

bool PeerProcess::running() const {
  if (pid_ <= 0) return false;
  int status = 0;
  return waitpid(pid_, &status, WNOHANG) == 0;
}

int PeerProcess::stop(std::chrono::milliseconds within) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int code = reap(pid_, within);
  pid_ = -1;
  return code;
}

std::string PeerProcess::log() const { return readAll(log_); }

uint16_t freeLoopbackPort(bool stream) {
  const int fd = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool programAvailable(const std::string& name) { return !located(name).empty(); }

std::string outputOf(const std::vector<std::string>& words, int& code, std::string& errors,
                     std::chrono::milliseconds within) {
  char outName[] = "/tmp/peer-out-XXXXXX";
  char errName[] = "/tmp/peer-err-XXXXXX";
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  const pid_t pid = spawn(words, out, err);
  close(out);
  close(err);
  code = pid > 0 ? reap(pid, within) : 127;
  errors = readAll(errName);
  std::string text = readAll(outName);
  unlink(outName);
  unlink(errName);
  return text;
}

}  // namespace ymtest
