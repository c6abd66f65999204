#include "process_variables.h"

#include <cstdlib>

namespace netflowhost {

bool setProcessVariable(const std::string& name, const std::string& value) {
  // The host is a POSIX development tool; the platform seam offers no
  // setter, and only the roaming folder and the home need moving.
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace netflowhost
