#include "scenario/input_file.h"

#include <system_error>

#include "failure.h"
#include "ym/platform/bounded_read.h"

namespace netflowhost {

namespace fs = std::filesystem;

std::string readInputFile(const fs::path& file, size_t limit, const std::string& what) {
  std::string text;
  const std::string name = file.u8string();
  switch (ym::os::readRegularFile(ym::os::fromUtf8(name), limit, text)) {
    case ym::os::BoundedRead::read:
      return text;
    case ym::os::BoundedRead::tooLarge:
      throw RunError(name + ": " + what + " holds more than " + std::to_string(limit) + " bytes, the most it may hold");
    case ym::os::BoundedRead::notRegular:
      throw RunError(name + ": not a regular file (a folder, FIFO or device); " + what + " is read from a file");
    case ym::os::BoundedRead::failed:
      break;
  }
  std::error_code ec;
  (void)fs::status(file, ec);
  throw RunError(name + ": cannot read " + what + ": " + (ec ? ec.message() : "it cannot be opened for reading"));
}

}  // namespace netflowhost
