// One record of the base library's log, as every test sees it: read back
// from the ymcore stand-in, or captured by an in-process fake of it.
#pragma once

#include <string>

namespace ymtest {

struct LogRecord {
  int level = 0;
  std::string function;
  std::string message;  // as written: the parts, their blanks and the line feed
};

}  // namespace ymtest
