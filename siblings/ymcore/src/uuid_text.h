// Random unique texts in the 8-4-4-4-12 form (version 4, lower-case hex).
#pragma once

#include <string>

namespace ymcore {

// 36 characters; safe from any thread.
std::string randomUuidText();

}  // namespace ymcore
