// An address as text, in the form the capture gives a connection's peer
// (and so the add-in stores): dotted IPv4, an IPv4-mapped IPv6 address as
// plain IPv4, other IPv6 in the C library's short form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace netflowhost::names {

std::string addressText(uint8_t family, const std::array<uint8_t, 16>& address);

}  // namespace netflowhost::names
