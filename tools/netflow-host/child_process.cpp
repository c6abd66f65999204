/*
 * Runs this same program again through the shell and returns whether it succeeded and what it
 * wrote. runSelf quotes every word, sends the two output streams to files in the scratch folder,
 * waits, then reads and removes them.
 */
#include "child_process.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "addin_module.h"
#include "ym/platform/text.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

// Text safe inside single quotes of the shell.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the string, adds \' and
  // reopens it: a'b becomes 'a'\''b'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ChildResult runSelf(const std::vector<std::string>& arguments, const fs::path& scratch) {
  static int serial = 0;
  std::error_code ec;
  fs::create_directories(scratch, ec);
  // The serial number gives each call in this process its own pair of files.
  const std::string name = "child-" + std::to_string(++serial);
  const fs::path out = scratch / (name + ".out");
  const fs::path err = scratch / (name + ".err");
  std::string command = shellQuoted(ym::os::toUtf8(programFolder()) + "/netflow-host");
  for (const std::string& a : arguments) command += " " + shellQuoted(a);
  command += " >" + shellQuoted(out.u8string()) + " 2>" + shellQuoted(err.u8string());
  ChildResult result;
  result.succeeded = std::system(command.c_str()) == 0;
  result.out = readWhole(out);
  result.err = readWhole(err);
  while (!result.err.empty() && (result.err.back() == '\n' || result.err.back() == '\r')) result.err.pop_back();
  fs::remove(out, ec);
  fs::remove(err, ec);
  return result;
}

}  // namespace netflowhost
