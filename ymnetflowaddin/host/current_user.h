// The user whose history the add-in keeps: the user centre's current user.
#pragma once

#include <string>

namespace ymnetflowaction {

// The current user's identifier; empty when nobody is signed in, the user
// gives no identifier, or the user centre is unavailable. Asks the user
// centre anew on every call; holds no state.
std::string currentUserId();

}  // namespace ymnetflowaction
