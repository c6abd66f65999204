// Who the local web view answers: it listens on a loopback address only,
// and answers only requests addressed to a loopback name, so that a page
// of some other site whose name was pointed at 127.0.0.1 (DNS rebinding)
// cannot read it.
#pragma once

#include <string>

namespace netflowhost {

// "127.0.0.1" and "::1", the addresses the view may listen on.
bool isLoopbackBindAddress(const std::string& address);

// A Host header naming "localhost", "127.0.0.1" or "[::1]", with or
// without a port.
bool isLoopbackHostHeader(const std::string& host);

}  // namespace netflowhost
