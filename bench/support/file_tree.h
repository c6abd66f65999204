// A generated tree of files for the file pass: `files` files in folders of
// 100, ten folders to a parent, sizes from 0 to 8191 bytes (sparse, so the
// tree costs no disk blocks). Made once under benchRoot() and kept for later
// runs; a marker beside the tree says it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace ymbench {

struct FileTree {
  std::filesystem::path root;
  uint64_t files = 0;
  uint64_t bytes = 0;  // the sum of the file sizes
};

FileTree generatedTree(size_t files);

}  // namespace ymbench
