/*
 * Adds learnt host names to a report's peers, formats them for display and filters peers by a
 * pattern. attachNames must run before keepHosts, because hostMatches also looks at the names:
 * without them, a peer that fits by name alone would be dropped. Both change the report in place
 * and keep the order of what stays.
 */
#include "report/peer_names.h"

#include <algorithm>
#include <map>
#include <utility>

namespace netflowhost {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Glob matching with one step back to the last '*': linear in practice,
// never worse than the product of the two lengths.
bool globMatches(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      // The pattern after the last '*' did not fit here, so that '*' takes one more character and
      // the rest is tried again. For a*bc on abbc, c meets the b at position 2, so the rest
      // restarts there and matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string namesShown(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  return names.size() == 1 ? names.front() : names.front() + " +" + std::to_string(names.size() - 1);
}

std::string peerLabel(const DomainLine& peer) {
  const std::string address = peer.domain.empty() ? "(no name)" : peer.domain;
  const std::string shown = namesShown(peer.names);
  return shown.empty() ? address : address + " (" + shown + ")";
}

void attachNames(Report& report, const std::vector<StoredName>& stored) {
  // Keyed by application and address, so a name one application saw is not shown for another's
  // peer at the same address.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> byPeer;
  for (const StoredName& row : stored) {
    std::vector<std::string>& names = byPeer[{row.application, row.address}];
    if (std::find(names.begin(), names.end(), row.name) == names.end()) names.push_back(row.name);
  }
  for (AppLine& app : report.apps) {
    for (DomainLine& peer : app.domains) {
      const auto found = byPeer.find({app.id, peer.domain});
      if (found != byPeer.end()) peer.names = found->second;
    }
  }
}

bool hostMatches(const std::string& pattern, const DomainLine& peer) {
  if (globMatches(pattern, peer.domain)) return true;
  return std::any_of(peer.names.begin(), peer.names.end(),
                     [&](const std::string& name) { return globMatches(pattern, name); });
}

void keepHosts(Report& report, const std::string& pattern) {
  for (AppLine& app : report.apps) {
    app.domains.erase(std::remove_if(app.domains.begin(), app.domains.end(),
                                     [&](const DomainLine& peer) { return !hostMatches(pattern, peer); }),
                      app.domains.end());
  }
  // Must follow the loop above, which is what empties the applications without a matching peer.
  report.apps.erase(std::remove_if(report.apps.begin(), report.apps.end(),
                                   [](const AppLine& app) { return app.domains.empty(); }),
                    report.apps.end());
}

}  // namespace netflowhost
