// Files the calling account keeps for itself: its settings, its log, the
// lists it remembers. Whatever the umask, nobody else may read them.
#pragma once

#include "ym/platform/text.h"

namespace ym::os {

// Makes `path` a regular file only the calling account may read and write,
// its content left as it is: created empty when missing (mode 0600 on POSIX
// whatever the umask; on Windows with the access list its folder hands
// down), and an existing file of the caller's with wider rights narrowed to
// 0600. A link at `path` is refused, not followed. Open the file for
// writing afterwards. False (last error set) when it cannot be made so.
bool prepareOwnerOnlyFile(wstring_view path);

// True when the file or folder `path` (links followed) belongs to the
// calling account: on POSIX its owner is the effective user; on Windows its
// owner is the process's user or the owner the process gives new objects
// (the administrators, for an elevated process). A process with more rights
// than the owner's (root over another account's home) is not the owner.
// False (last error set) when it cannot be examined.
bool ownedByCaller(wstring_view path);

}  // namespace ym::os
