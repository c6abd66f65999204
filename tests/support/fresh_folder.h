// A folder of the test's own in the temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace ymtest {

// Makes a new empty folder named `prefix` and two random numbers: tests of
// other programs, and other runs of this one, use the temporary folder at
// the same time. Slashes in `prefix` become dashes.
std::filesystem::path freshFolder(const std::string& prefix);

}  // namespace ymtest
