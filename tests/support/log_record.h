// One record of the base library's log, as every test sees it: read back
// from the ymcore stand-in, or captured by an in-process fake of it.
#pragma once

#include <ostream>
#include <string>

namespace ymtest {

struct LogRecord {
  int level = 0;
  std::string function;
  std::string message;  // as written: the parts, their blanks and the line feed
};

inline bool operator==(const LogRecord& a, const LogRecord& b) {
  return a.level == b.level && a.function == b.function && a.message == b.message;
}

inline std::ostream& operator<<(std::ostream& out, const LogRecord& r) {
  return out << r.level << " " << r.function << " [" << r.message << "]";
}

}  // namespace ymtest
