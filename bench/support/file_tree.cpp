/*
 * Builds the tree of generated files once and reuses it while its marker exists. Sizes and folders
 * follow from the file number alone, so the byte total is computed without reading the disk.
 */
#include "support/file_tree.h"

#include <fstream>
#include <string>

#include "support/bench_folder.h"

namespace ymbench {
namespace {

constexpr size_t kFilesPerFolder = 100;
constexpr size_t kFoldersPerParent = 10;

uint64_t sizeOf(size_t file) { return (file * 2654435761u) % 8192; }

std::filesystem::path folderOf(const std::filesystem::path& root, size_t file) {
  // File 1234 is in folder 12 of parent 1, so it goes to p1/f12.
  const size_t folder = file / kFilesPerFolder;
  return root / ("p" + std::to_string(folder / kFoldersPerParent)) / ("f" + std::to_string(folder));
}

}  // namespace

FileTree generatedTree(size_t files) {
  FileTree tree;
  tree.root = benchRoot() / ("ym-bench-tree-" + std::to_string(files));
  tree.files = files;
  for (size_t i = 0; i < files; ++i) tree.bytes += sizeOf(i);

  const std::filesystem::path marker = tree.root.string() + ".complete";
  if (std::filesystem::exists(marker)) return tree;
  removeFolder(tree.root);
  for (size_t i = 0; i < files; ++i) {
    const std::filesystem::path folder = folderOf(tree.root, i);
    if (i % kFilesPerFolder == 0) std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / ("file" + std::to_string(i) + ".bin");
    std::ofstream(file, std::ios::binary).close();
    std::filesystem::resize_file(file, sizeOf(i));
  }
  // Written last: an interrupted build leaves no marker, and the next call removes the partial
  // tree and starts again.
  std::ofstream(marker).close();
  return tree;
}

}  // namespace ymbench
