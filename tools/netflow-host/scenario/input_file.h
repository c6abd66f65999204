// Files the host is told to read (a scenario, a list to publish): read
// whole, but never more than a bound, and never waiting on a FIFO or a
// device in place of a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace netflowhost {

// The most a scenario file may hold. Its raw lists are published whole, each
// at most the store's bound.
inline constexpr size_t kMaxScenarioBytes = 64u * 1024 * 1024;

// The content of the regular file `file`. RunError naming the file and
// `what` it was to be ("the list", "the scenario") when it is missing,
// unreadable, not a regular file, or larger than `limit` bytes.
std::string readInputFile(const std::filesystem::path& file, size_t limit, const std::string& what);

}  // namespace netflowhost
