// Where the benchmarks keep their files: YM_BENCH_DIR when set, otherwise
// the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace ymbench {

std::filesystem::path benchRoot();
// benchRoot() / name, emptied and created.
std::filesystem::path freshFolder(const std::string& name);
void removeFolder(const std::filesystem::path& folder);

}  // namespace ymbench
