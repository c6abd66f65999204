// The remote addresses the add-in never stores: loopback and the
// unspecified address. The ingestion skips them; the host program's live
// monitor asks the same rule when it counts the rows an update stores.
#pragma once

#include <cstdint>
#include <string>

namespace ymnetflowaction {

// True for remote addresses that are never stored: loopback and the
// unspecified address in every written form. IPv4 text by leading match
// ("127.", "0.0.0.0"), IPv4-mapped loopback likewise ("::ffff:127.", in any
// case), and any IPv6 text that reads as ::1, ::, or ::ffff:0.0.0.0 or
// ::ffff:127.x.x.x ("0:0:0:0:0:0:0:1", "::FFFF:7f00:1", "::1%lo", ...).
bool isSkippedRemote(const std::string& remoteIp);

// The 16 bytes of an IPv6 address text: hexadecimal groups with at most one
// "::", optionally a dotted IPv4 ending and a "%zone" suffix. False for
// anything else.
bool parseIpv6(const std::string& text, uint8_t (&bytes)[16]);

}  // namespace ymnetflowaction
