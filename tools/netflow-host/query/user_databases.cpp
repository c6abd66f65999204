/*
 * Finds the databases under a home by walking its seed and user folders, and picks the one that
 * the given user and seed single out. Folders that cannot be read are collected during the walk,
 * so that a failed choice can tell an empty home from one this account cannot see into.
 */
#include "query/user_databases.h"

#include <algorithm>

#include "failure.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

// A missing path, or a file where a folder was expected, is normal in this walk and stays
// unreported; other errors, such as a denied permission, are noted.
void noteUnreadable(const fs::path& path, const std::error_code& ec, std::vector<std::string>* unreadable) {
  if (unreadable && ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    unreadable->push_back(path.u8string() + " (" + ec.message() + ")");
  }
}

// Sorted because a directory iterator gives no fixed order. A folder that cannot be opened gives
// an empty list.
std::vector<fs::path> subfolders(const fs::path& folder, std::vector<std::string>* unreadable) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  noteUnreadable(folder, ec, unreadable);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // An error here only skips this entry, since increment sets ec anew before the loop tests it.
    if (it->is_directory(ec)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string listing(const std::vector<UserDatabase>& all) {
  std::string out;
  for (const UserDatabase& d : all) out += "\n  --user " + d.user + " --seed " + d.seed;
  return out;
}

}  // namespace

// Seed "s" and user "u" give home/Documents/s/u/netflowaction/netflow.dat. findUserDatabases walks
// the same layout, so the two must change together.
fs::path databaseFile(const fs::path& home, const std::string& seed, const std::string& user) {
  return home / "Documents" / fs::u8path(seed) / fs::u8path(user) / "netflowaction" / "netflow.dat";
}

std::vector<UserDatabase> findUserDatabases(const fs::path& home, std::vector<std::string>* unreadable) {
  std::vector<UserDatabase> out;
  for (const fs::path& seed : subfolders(home / "Documents", unreadable)) {
    for (const fs::path& user : subfolders(seed, unreadable)) {
      const fs::path file = user / "netflowaction" / "netflow.dat";
      std::error_code ec;
      if (fs::is_regular_file(file, ec)) out.push_back({seed.filename().u8string(), user.filename().u8string(), file});
      noteUnreadable(file, ec, unreadable);
    }
  }
  return out;
}

void refuseUnreadableHome(const std::vector<std::string>& unreadable, const std::string& command) {
  if (unreadable.empty()) return;
  std::string list;
  for (const std::string& folder : unreadable) list += "\n  " + folder;
  throw RunError(command + ": this account cannot read every folder of the home, so databases may be hidden from it:" +
                 list);
}

UserDatabase chooseUserDatabase(const fs::path& home, const std::optional<std::string>& user,
                                const std::optional<std::string>& seed, const std::string& command) {
  std::vector<std::string> unreadable;
  const std::vector<UserDatabase> all = findUserDatabases(home, &unreadable);
  std::vector<UserDatabase> matching;
  for (const UserDatabase& d : all) {
    // A part left open matches everything. With databases s1/a and s2/a, user "a" alone matches
    // both and ends in the error at the bottom; adding seed "s2" leaves one.
    if ((!user || d.user == *user) && (!seed || d.seed == *seed)) matching.push_back(d);
  }
  if (matching.size() == 1) return matching.front();
  // What was looked for, in words where a part was left open.
  std::string looked;
  if (user && seed) {
    looked = "no database at " + databaseFile(home, *seed, *user).u8string();
  } else if (user) {
    looked = "no database of user \"" + *user + "\" (under any seed)";
  } else if (seed) {
    looked = "no database with seed \"" + *seed + "\" (of any user)";
  }
  // The order of these checks matters: unreadable folders come first, because with them neither
  // "holds no user database" nor "no database of user" would be certain.
  if (matching.empty()) refuseUnreadableHome(unreadable, command);
  if (all.empty()) {
    throw RunError(command + ": " + home.u8string() + " holds no user database (none in " +
                   (home / "Documents").u8string() + "); make one with 'netflow-host demo --home " + home.u8string() +
                   "' or 'netflow-host run'");
  }
  // `looked` is filled here: with user and seed both open, everything matches, so an empty match
  // means an empty home, which has already thrown.
  if (matching.empty()) {
    throw RunError(command + ": " + looked + "; this home holds:" + listing(all));
  }
  // Only two or more matches get this far.
  throw RunError(command + ": this home holds several databases; name one with --user (and --seed):" +
                 listing(matching));
}

}  // namespace netflowhost
