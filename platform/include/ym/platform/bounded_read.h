// Reading a file someone else named (a list to publish, a scenario): at most
// a bound, and never waiting on something that is not a file, such as a
// FIFO without a writer or a device that never ends.
#pragma once

#include <cstddef>
#include <string>

#include "ym/platform/text.h"

namespace ym::os {

enum class BoundedRead {
  read,        // `out` holds the whole file
  tooLarge,    // the file holds more than `limit` bytes; `out` is empty
  notRegular,  // a folder, FIFO, device or socket; nothing was read
  failed,      // it cannot be opened or read (last error set)
};

// Reads the regular file `path` whole when it holds at most `limit` bytes.
// It is opened without waiting (a FIFO does not block the open) and refused
// unless it is a regular file; at most `limit` + 1 bytes are read, so a file
// that grows meanwhile is still bounded.
BoundedRead readRegularFile(wstring_view path, size_t limit, std::string& out);

}  // namespace ym::os
