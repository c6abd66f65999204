// The process's environment variables and the programs it runs.
#include <windows.h>

#include <cstdlib>
#include <memory>

#include "win32_env.h"

namespace ym::os {

wstring_view homeVariable() { return L"USERPROFILE"; }

wstring_view roamingFolderVariable() { return wstring_view(); }

namespace win32 {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A name the environment block can hold: not empty, no '=' and no NUL.
bool variableName(wstring_view name, std::wstring& out) {
  if (name.empty() || name.find(L'=') != wstring_view::npos || name.find(L'\0') != wstring_view::npos) {
    return failWith(ERROR_INVALID_NAME);
  }
  out.assign(name.data(), name.size());
  return true;
}

// One argument as the C runtime of the started program splits the command
// line again: quoted, with the backslashes before a quote doubled.
void appendArgument(std::wstring& line, wstring_view argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A file the started program inherits as its standard output or error.
Handle inheritableOutput(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return Handle();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace

bool Win32Env::variable(wstring_view name, wstring& value) {
  std::wstring n;
  if (!variableName(name, n)) return false;
  std::wstring buffer(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n2 = ::GetEnvironmentVariableW(n.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n2 == 0) {
      // An empty value is a set variable.
      if (::GetLastError() != ERROR_SUCCESS) return false;
      value.clear();
      return true;
    }
    if (n2 < buffer.size()) {
      value.assign(buffer.data(), n2);
      return true;
    }
    buffer.resize(n2);
  }
}

bool Win32Env::setVariable(wstring_view name, wstring_view value) {
  std::wstring n;
  if (!variableName(name, n)) return false;
  if (value.find(L'\0') != wstring_view::npos) return failWith(ERROR_INVALID_NAME);
  const std::wstring v(value);
  // The C runtime keeps a copy of its own for getenv; both must agree.
  if (::_wputenv_s(n.c_str(), v.c_str()) != 0) return failWith(ERROR_INVALID_PARAMETER);
  return ::SetEnvironmentVariableW(n.c_str(), v.empty() ? nullptr : v.c_str()) != FALSE;
}

bool Win32Env::unsetVariable(wstring_view name) {
  std::wstring n;
  if (!variableName(name, n)) return false;
  if (::_wputenv_s(n.c_str(), L"") != 0) return failWith(ERROR_INVALID_PARAMETER);
  if (!::SetEnvironmentVariableW(n.c_str(), nullptr) && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) return false;
  return true;
}

bool Win32Env::runProcess(wstring_view program, const std::vector<wstring>& arguments, wstring_view outFile,
                          wstring_view errFile, int& exitCode) {
  std::wstring path;
  if (!terminated(program, path)) return false;
  // No application name: the system then finds "name" as "name.exe" too.
  std::wstring line;
  appendArgument(line, path);
  for (const wstring& a : arguments) {
    if (a.find(L'\0') != wstring::npos) return failWith(ERROR_INVALID_NAME);
    appendArgument(line, a);
  }
  Handle out = inheritableOutput(outFile);
  if (!out) return false;
  Handle err = inheritableOutput(errFile);
  if (!err) return false;

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
    return false;
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  DWORD code = 0;
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.get(), &code)) {
    return false;
  }
  exitCode = static_cast<int>(code);
  return true;
}

}  // namespace win32
}  // namespace ym::os
