// Environment variables of this process, set before any library reads them.
#pragma once

#include <string>

namespace netflowhost {

// False when the variable could not be set.
bool setProcessVariable(const std::string& name, const std::string& value);

}  // namespace netflowhost
