// Small helpers that lay out folder trees for the file-statistics tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ym/platform/text.h"

namespace ymtest {

// A file of `size` bytes, its folders created.
inline void writeFile(const std::filesystem::path& path, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

inline ym::wstring wide(const std::filesystem::path& path) { return ym::os::fromUtf8(path.u8string()); }

// The platform's separator as UTF-8.
inline std::string separator() { return ym::os::toUtf8(ym::wstring(1, ym::os::kPathSeparator)); }

}  // namespace ymtest
