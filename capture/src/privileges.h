// What this process may do, from its effective capabilities.
#pragma once

#include <string>

namespace capture {

inline constexpr int kCapSysAdmin = 21;

// Whether `capability` (a CAP_ number) is in the effective set.
bool hasCapability(int capability);

// Whether the BPF programs may read the creating process's command name.
bool mayReadCommandNames();

// Why a source may fail to name some sockets' owners, "" when nothing is
// known to be missing.
std::string ownerLimits();

}  // namespace capture
