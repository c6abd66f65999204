// A home folder of the test's own for the ymcore stand-in.
#pragma once

#include <filesystem>
#include <string>

namespace ymtest {

// Makes a new folder in the temporary folder, named `prefix` and two random
// numbers (CTest runs suites side by side), and sets it as the stand-in's
// home.
std::filesystem::path freshStandInHome(const std::string& prefix);

}  // namespace ymtest
