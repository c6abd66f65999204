// One operation of a query session by name, with its arguments by name
// ("appId", "domain", "start", "end", "cutoff"), and its result as JSON.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

// `args` holds the arguments (times already resolved). RunError naming
// `where` for an unknown operation or a missing or mistyped argument; a
// database error leaves as the facade raised it.
nlohmann::json runQueryOperation(ymnetflowaction::AppNetflowAction& facade, const std::string& op,
                                 const nlohmann::json& args, const std::string& where);

}  // namespace netflowhost
