// Names of named kernel objects (mutexes, file mappings).
//
// A name the system accepts as it is goes to the system unchanged, so that
// other programs that know the name reach the same object. A name it would
// refuse (too long, or a backslash after the namespace prefix) keeps its
// namespace prefix and is otherwise replaced by a 128-bit hex digest of its
// UTF-16 units, which keeps names of every length apart.
#pragma once

#include <string>

#include "ym/platform/text.h"

namespace ym::os::win32 {

std::wstring kernelObjectName(wstring_view name);

}  // namespace ym::os::win32
