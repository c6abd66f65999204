#include "host_process.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "ym/platform/env.h"

namespace ymtest {

namespace fs = std::filesystem;

namespace {

// The program's output with plain line feeds: a Windows program's standard
// streams end their lines with CR LF.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), (std::istreambuf_iterator<char>()));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a carriage return only directly before a line feed; one elsewhere is part of the
    // output and stays.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::vector<nlohmann::json> HostRun::lines() const {
  std::vector<nlohmann::json> values;
  std::istringstream text(out);
  std::string line;
  while (std::getline(text, line)) {
    // A line that is not JSON becomes a discarded value rather than an exception, so the number of
    // values still matches the non-empty lines.
    if (!line.empty()) values.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return values;
}

HostRun runHost(const std::vector<std::string>& arguments) { return runProgram(NETFLOW_HOST_PROGRAM, arguments); }

HostRun runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  TemporaryFolder capture;
  const fs::path out = capture.path() / "out", err = capture.path() / "err";
  std::vector<ym::wstring> wide;
  for (const std::string& a : arguments) wide.push_back(ym::os::fromUtf8(a));
  HostRun run;
  int exitCode = -1;
  if (!ym::os::env().runProcess(ym::os::fromUtf8(program), wide, ym::os::fromUtf8(out.u8string()),
                                ym::os::fromUtf8(err.u8string()), exitCode)) {
    return run;
  }
  run.out = readText(out);
  run.err = readText(err);
  run.exitCode = exitCode;
  return run;
}

fs::path scenarioPath(const std::string& name) { return fs::path(NETFLOW_HOST_SCENARIOS) / name; }

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace ymtest
