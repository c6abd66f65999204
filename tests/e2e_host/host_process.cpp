#include "host_process.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace hosttest {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<nlohmann::json> HostRun::lines() const {
  std::vector<nlohmann::json> values;
  std::istringstream text(out);
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty()) values.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return values;
}

HostRun runHost(const std::vector<std::string>& arguments) {
  TemporaryFolder capture;
  std::string command = quoted(NETFLOW_HOST_PROGRAM);
  for (const std::string& a : arguments) command += " " + quoted(a);
  // The shell reports the exit code in a file: no wait-status decoding here.
  const fs::path out = capture.path() / "out", err = capture.path() / "err", rc = capture.path() / "rc";
  const std::string script = command + " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + "; echo $? >" +
                             quoted(rc.string());
  HostRun run;
  if (std::system(("sh -c " + quoted(script)).c_str()) != 0) return run;
  run.out = readText(out);
  run.err = readText(err);
  const std::string code = readText(rc);
  if (!code.empty()) run.exitCode = std::stoi(code);
  return run;
}

TemporaryFolder::TemporaryFolder() {
  std::random_device random;
  path_ = fs::temp_directory_path() / ("netflow-host-test-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path scenarioPath(const std::string& name) { return fs::path(NETFLOW_HOST_SCENARIOS) / name; }

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace hosttest
