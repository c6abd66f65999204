// The process's environment variables and the programs it runs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "errors.h"
#include "posix_env.h"

namespace ym::os {

wstring_view homeVariable() { return u"HOME"; }

wstring_view roamingFolderVariable() { return u"XDG_CONFIG_HOME"; }

namespace posix {
namespace {

constexpr uint32_t kErrorInvalidName = 123;     // ERROR_INVALID_NAME
constexpr uint32_t kErrorEnvVarNotFound = 203;  // ERROR_ENVVAR_NOT_FOUND

// A name setenv accepts: not empty, no '=' and no NUL.
bool variableName(wstring_view name, std::string& out) {
  if (name.empty() || name.find(u'=') != wstring_view::npos || name.find(u'\0') != wstring_view::npos) {
    failWithCode(kErrorInvalidName);
    return false;
  }
  out = toUtf8(name);
  return true;
}

// The child's half between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(const char* program, char* const* argv, const char* out, const char* err) {
  const int o = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int e = ::open(err, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed step here ends the child with 127, as does an execv that returns; runProcess sees an
  // ordinary exit code and still returns true. _exit skips the exit handlers and stdio buffers
  // copied from the parent.
  if (o < 0 || e < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(e, STDERR_FILENO) < 0) ::_exit(127);
  ::execv(program, argv);
  ::_exit(127);
}

}  // namespace

bool PosixEnv::variable(wstring_view name, wstring& value) {
  std::string n;
  if (!variableName(name, n)) return false;
  const char* text = std::getenv(n.c_str());
  // A variable set to the empty string counts as found and gives an empty value; only an unset one
  // fails here, leaving `value` as it was.
  if (!text) {
    failWithCode(kErrorEnvVarNotFound);
    return false;
  }
  value = fromUtf8(text);
  return true;
}

bool PosixEnv::setVariable(wstring_view name, wstring_view value) {
  std::string n;
  if (!variableName(name, n)) return false;
  // setenv takes a C string, so an embedded NUL would silently cut the value short.
  if (value.find(u'\0') != wstring_view::npos) {
    failWithCode(kErrorInvalidName);
    return false;
  }
  if (::setenv(n.c_str(), toUtf8(value).c_str(), 1) != 0) {
    failWithErrno(errno);
    return false;
  }
  return true;
}

bool PosixEnv::unsetVariable(wstring_view name) {
  std::string n;
  if (!variableName(name, n)) return false;
  // unsetenv also succeeds for a name that is not set, so removing a variable twice is no error.
  if (::unsetenv(n.c_str()) != 0) {
    failWithErrno(errno);
    return false;
  }
  return true;
}

bool PosixEnv::runProcess(wstring_view program, const std::vector<wstring>& arguments, wstring_view outFile,
                          wstring_view errFile, int& exitCode) {
  std::string path, out, err;
  if (!nativePath(program, path) || !nativePath(outFile, out) || !nativePath(errFile, err)) return false;
  // Everything the child needs is prepared before the fork.
  std::vector<std::string> texts{path};
  for (const wstring& a : arguments) {
    if (a.find(u'\0') != wstring::npos) {
      failWithCode(kErrorInvalidName);
      return false;
    }
    texts.push_back(toUtf8(a));
  }
  std::vector<char*> argv;
  // The pointers borrow the buffers of `texts`, so it must be complete first: a later push_back
  // could move the strings. The path doubles as argv[0]: program /bin/a with argument x gives
  // {"/bin/a", "x", nullptr}.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    failWithErrno(errno);
    return false;
  }
  if (pid == 0) becomeProgram(path.c_str(), argv.data(), out.c_str(), err.c_str());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      failWithErrno(errno);
      return false;
    }
  }
  // Without wait flags only a child that has ended is reported, so one that did not exit was ended
  // by a signal: exit(3) gives 3, SIGKILL (9) gives 137.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace posix
}  // namespace ym::os
