/*
 * Creates and clears the folders that the benchmarks write in, all placed below one root.
 */
#include "support/bench_folder.h"

#include <cstdlib>

namespace ymbench {

std::filesystem::path benchRoot() {
  const char* dir = std::getenv("YM_BENCH_DIR");
  std::filesystem::path root = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  return root;
}

std::filesystem::path freshFolder(const std::string& name) {
  const std::filesystem::path folder = benchRoot() / name;
  removeFolder(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void removeFolder(const std::filesystem::path& folder) {
  // Passing an error code keeps a failed deletion from throwing, so destructors can call this.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace ymbench
