/*
 * Starts this same program again with other arguments and hands back what it printed and whether
 * it succeeded. The child's output goes to two files in the scratch folder, which are read into
 * the result and then deleted.
 */
#include "process/child_process.h"

#include <fstream>
#include <iterator>

#include "process/addin_module.h"
#include "process/product_home.h"
#include "ym/platform/env.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a child that never started yields empty
// output and no exception.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ChildResult runSelf(const std::vector<std::string>& arguments, const fs::path& scratch) {
  static int serial = 0;
  std::error_code ec;
  createOwnFolders(scratch);
  // The counter keeps the files of successive calls apart: child-1.out and child-1.err, then
  // child-2.out and so on.
  const std::string name = "child-" + std::to_string(++serial);
  const fs::path out = scratch / (name + ".out");
  const fs::path err = scratch / (name + ".err");
  // "netflow-host" is found as netflow-host.exe on Windows.
  const ym::wstring program = programFolder() + ym::os::kPathSeparator + YM_W("netflow-host");
  std::vector<ym::wstring> wide;
  for (const std::string& a : arguments) wide.push_back(ym::os::fromUtf8(a));
  ChildResult result;
  int exitCode = -1;
  result.succeeded = ym::os::env().runProcess(program, wide, ym::os::fromUtf8(out.u8string()),
                                              ym::os::fromUtf8(err.u8string()), exitCode) &&
                     exitCode == 0;
  result.out = readWhole(out);
  result.err = readWhole(err);
  while (!result.err.empty() && (result.err.back() == '\n' || result.err.back() == '\r')) result.err.pop_back();
  fs::remove(out, ec);
  fs::remove(err, ec);
  return result;
}

}  // namespace netflowhost
