// Host names as this program shows and stores them: lower-case ASCII, one
// label after another joined by dots, every byte outside letters, digits,
// '-' and '_' written as \DDD (its decimal value), so that a name taken
// from the wire is never markup, a control character or a line break.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netflowhost::names {

// Appends one label to `shown` (a dot first when `shown` is not empty).
void appendLabel(std::string& shown, std::string_view label);

// A name given as text (TLS server name, HTTP Host): split on dots, each
// label shown as appendLabel does; one trailing dot dropped. Empty when
// the text is empty, has an empty label or is longer than DNS allows.
std::string shownName(std::string_view text);

}  // namespace netflowhost::names
