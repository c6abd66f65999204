// What the producer's list should look like, checked before it is
// published. The add-in has rules of its own for whatever arrives, so a
// doubtful field is only reported (one line per field); the caller decides
// whether a report is an error (--strict).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace netflowhost {

// The list's text as JSON; RunError naming `where` with the line and
// column of the first error, or when the text is not a JSON array.
nlohmann::json parseIncrementList(const std::string& text, const std::string& where);

// One line per doubtful field: "increment 2: field \"remotePort\": 70000 is
// not an unsigned 16-bit number".
std::vector<std::string> checkIncrements(const nlohmann::json& list);

}  // namespace netflowhost
