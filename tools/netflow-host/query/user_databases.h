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

// Every database of the home, by seed and then user.
std::vector<UserDatabase> findUserDatabases(const std::filesystem::path& home);

// The one database that `user` and `seed` (either may be left out) pick.
// RunError naming `command`, what was looked for and what the home holds
// when none or several match.
UserDatabase chooseUserDatabase(const std::filesystem::path& home, const std::optional<std::string>& user,
                                const std::optional<std::string>& seed, const std::string& command);

}  // namespace netflowhost
