// The ymcore stand-in loaded into this process, as the host has it loaded in
// the product: from the folder of this program.
#pragma once

#include <string>

#include "ym/platform/env.h"

namespace ymtest {

// Loads the stand-in (once) and returns an export of it; null when either
// is missing.
void* coreModuleExport(const char* name);

// A list of `count` increments as the producer publishes it; increment i
// goes to "10.0.<i / 250>.<i % 250>", port 1000 + i, from "app<i>".
std::string increments(int count);

}  // namespace ymtest
