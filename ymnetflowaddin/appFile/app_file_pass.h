// One application-file pass: a size snapshot row per application of
// interest, the installed ones and those with recorded traffic.
#pragma once

#include <string>

namespace ymnetflowaction {

class YmAppNetflowAction;

// Runs the pass for `userId` (nothing when it is empty) into the add-in's
// own facade (logged and skipped when null). A database error while
// inserting leaves as an exception; the remaining applications are then not
// measured.
void runAppFilePass(const std::string& userId, YmAppNetflowAction* facade);

}  // namespace ymnetflowaction
