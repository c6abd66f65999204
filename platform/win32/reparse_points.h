// Which Windows entries are links. Kept apart from <windows.h> so that the
// tests of the Win32 backend can check the rule with plain numbers.
#pragma once

#include <cstdint>

namespace ym::os::win32 {

// True for an entry that leads to another one: a reparse point whose tag is
// a name surrogate (a symbolic link, a junction). Other reparse points, such
// as cloud placeholders or deduplicated files, are the entry itself.
// `reparseTag` is only read when the attributes carry the reparse point.
bool isLinkEntry(uint32_t attributes, uint32_t reparseTag);

}  // namespace ym::os::win32
