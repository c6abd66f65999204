// Creating a storage facade over the current user's database.
#pragma once

namespace ymnetflowaction {

class YmAppNetflowAction;

// A new facade for the signed-in user with its count at INITIAL_REF, or null
// when it cannot be made (no memory, or its constructor failed: logged).
YmAppNetflowAction* newAppNetflowAction() noexcept;

// Ends a facade directly, without going through its count.
void destroyAppNetflowAction(YmAppNetflowAction* facade) noexcept;

}  // namespace ymnetflowaction
