// The calling thread's last OS error, in the Windows numbering callers
// compare against.
#pragma once

#include <cstdint>

namespace ym::os::posix {

// Maps an errno value onto the Windows code a caller would see for the same
// failure; values without a counterpart pass through unchanged.
uint32_t windowsErrorFromErrno(int error);

// Records `error` (an errno value) as the calling thread's last error.
void failWithErrno(int error);

// Records a code that is already in Windows numbering.
void failWithCode(uint32_t code);

uint32_t lastErrorOfThisThread();

}  // namespace ym::os::posix
