/*
 * Draws random names in the temporary folder until one of them is new.
 */
#include "fresh_folder.h"

#include <random>

namespace ymtest {

std::filesystem::path freshFolder(const std::string& prefix) {
  std::string leaf = prefix;
  for (char& ch : leaf) {
    if (ch == '/' || ch == '\\') ch = '-';
  }
  std::random_device random;
  for (;;) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (leaf + std::to_string(random()) + "-" + std::to_string(random()));
    // False means the folder already existed, so two new numbers are drawn; a real failure throws
    // and ends the loop.
    if (std::filesystem::create_directories(folder)) return folder;
  }
}

}  // namespace ymtest
