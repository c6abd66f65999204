// Test support for the Win32 backend: the access list of a named mutex as
// the system keeps it. Not part of the backend; only tests link it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ym/platform/text.h"

namespace ym::os::testing {

// One entry of an access list: whose (a SID in its "S-1-..." text form),
// of which kind (0 allows, 1 denies), and the rights it covers.
struct AccessEntry {
  std::string sid;
  uint32_t kind = 0;
  uint32_t rights = 0;
  bool operator==(const AccessEntry& o) const { return sid == o.sid && kind == o.kind && rights == o.rights; }
};

struct AccessList {
  bool present = false;  // false: the object has no access list at all
  bool null = false;     // a null list, which lets everybody do everything
  std::vector<AccessEntry> entries;
};

// The access list of the named mutex `name` (the name as the Env takes
// it), read back from the system through a handle of its own opened for
// reading it. False when it cannot be read.
bool namedMutexAccessList(wstring_view name, AccessList& out);

// The SID text of the account the process runs as.
std::string currentAccountSid();

}  // namespace ym::os::testing
