// The names of a report's peers: host names the monitor learnt from each
// application's own traffic (names/), shown beside the address the add-in
// stores, never instead of it; and which peers a --host pattern keeps.
#pragma once

#include <string>
#include <vector>

#include "names/names_store.h"
#include "report/report.h"

namespace netflowhost {

// "api.example.com", "api.example.com +2" when more were seen; "" for none.
std::string namesShown(const std::vector<std::string>& names);

// The address and its names: "203.0.113.7 (api.example.com +2)"; the
// address alone without names; "(no name)" for an empty address.
std::string peerLabel(const DomainLine& peer);

// Gives every peer of `report` the names its application saw for its
// address among `stored` (most recently seen first, as standingIn lists
// them), each once.
void attachNames(Report& report, const std::vector<StoredName>& stored);

// True when `pattern` matches the address or one of the names, whole and
// without regard to case; '*' stands for any run of characters, '?' for
// one.
bool hostMatches(const std::string& pattern, const DomainLine& peer);

// Keeps only the peers `pattern` matches, and the applications that still
// have one. The applications' totals stay those of all their peers.
void keepHosts(Report& report, const std::string& pattern);

}  // namespace netflowhost
