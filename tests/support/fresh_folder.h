// Folders of the test's own in the temporary folder. Tests of other
// programs, and other runs of this one, use the temporary folder at the
// same time, so every name carries two random numbers. Header only: the
// platform's and the stand-ins' suites use it without the rest of the
// support.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace ymtest {

// Makes a new empty folder named `prefix` and two random numbers. Slashes
// in `prefix` become dashes.
inline std::filesystem::path freshFolder(const std::string& prefix) {
  std::string leaf = prefix;
  for (char& ch : leaf) {
    if (ch == '/' || ch == '\\') ch = '-';
  }
  std::random_device random;
  for (;;) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (leaf + std::to_string(random()) + "-" + std::to_string(random()));
    if (std::filesystem::create_directories(folder)) return folder;
  }
}

// A fresh folder removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix = "ym-test-") : path_(freshFolder(prefix)) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& leaf) const { return path_ / leaf; }
  // A file's path inside the folder, as UTF-8.
  std::string file(const std::string& name) const { return (path_ / name).u8string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace ymtest
