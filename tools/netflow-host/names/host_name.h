// Host names as this program shows and stores them: lower-case ASCII, one
// label after another joined by dots, every byte outside letters, digits,
// '-' and '_' written as \DDD (its decimal value), so that a name taken
// from the wire is never markup, a control character or a line break.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netflowhost::names {

// The longest name kept, in shown characters: the longest name DNS can
// carry (255 bytes on the wire) with room for a few escapes.
inline constexpr size_t kMaxShownName = 320;

// Appends one label to `shown` (a dot first when `shown` is not empty).
void appendLabel(std::string& shown, std::string_view label);

// A name given as text (TLS server name, HTTP Host): split on dots, each
// label shown as appendLabel does; one trailing dot dropped. Empty when
// the text is empty, has an empty label or is longer than DNS allows.
std::string shownName(std::string_view text);

// True when `shown` is a host name by the usual rules: labels of 1 to 63
// letters, digits and hyphens, not starting or ending with a hyphen, at
// most 253 characters, not all digits and dots (an address, not a name).
bool isHostName(std::string_view shown);

}  // namespace netflowhost::names
