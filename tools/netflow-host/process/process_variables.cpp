/*
 * Converts a UTF-8 name and value to platform strings and sets the variable through the platform
 * layer.
 */
#include "process/process_variables.h"

#include "ym/platform/env.h"

namespace netflowhost {

bool setProcessVariable(const std::string& name, const std::string& value) {
  return ym::os::env().setVariable(ym::os::fromUtf8(name), ym::os::fromUtf8(value));
}

}  // namespace netflowhost
