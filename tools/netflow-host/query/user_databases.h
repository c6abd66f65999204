// The user databases a product home holds, found without opening or
// creating anything: home / "Documents" / seed / user / "netflowaction" /
// "netflow.dat".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace netflowhost {

struct UserDatabase {
  std::string seed;
  std::string user;
  std::filesystem::path file;
};

std::filesystem::path databaseFile(const std::filesystem::path& home, const std::string& seed,
                                   const std::string& user);

// Every database of the home, by seed and then user. Folders on the way
// that this account may not read go into `unreadable` (path and reason),
// when given: their databases, if any, are not listed.
std::vector<UserDatabase> findUserDatabases(const std::filesystem::path& home,
                                            std::vector<std::string>* unreadable = nullptr);

// RunError naming `command` and the folders of the home this account
// cannot read, when there are any; a home that only looks empty to this
// account is not called empty.
void refuseUnreadableHome(const std::vector<std::string>& unreadable, const std::string& command);

// The one database that `user` and `seed` (either may be left out) pick.
// RunError naming `command`, what was looked for and what the home holds
// when none or several match.
UserDatabase chooseUserDatabase(const std::filesystem::path& home, const std::optional<std::string>& user,
                                const std::optional<std::string>& seed, const std::string& command);

}  // namespace netflowhost
