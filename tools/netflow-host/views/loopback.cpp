/*
 * Decides by comparing text, with no name lookup, which address may be bound and which Host values
 * are answered.
 */
#include "loopback.h"

#include <algorithm>
#include <cctype>

namespace netflowhost {

bool isLoopbackBindAddress(const std::string& address) { return address == "127.0.0.1" || address == "::1"; }

bool isLoopbackHostHeader(const std::string& host) {
  std::string name = host;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // A port, when there is one, follows the last colon after any bracket.
  const size_t bracket = name.rfind(']');
  const size_t colon = name.rfind(':');
  // In "[::1]:8470" the last colon lies after the bracket, so the port is cut off. A bare "::1" is
  // cut to ":" and refused.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string port = name.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    name.resize(colon);
  }
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

}  // namespace netflowhost
