// `netflow-host users`: the users and seeds that have a database in a home.
#include <iostream>

#include "commands.h"
#include "failure.h"
#include "query/user_databases.h"

namespace netflowhost {

int usersCommand(const CommandLine& line) {
  const auto home = existingHome(line);
  std::vector<std::string> unreadable;
  const std::vector<UserDatabase> all = findUserDatabases(home, &unreadable);
  if (all.empty()) refuseUnreadableHome(unreadable, "users");
  if (all.empty()) {
    throw RunError("users: " + home.u8string() + " holds no user database (none under " +
                   (home / "Documents").u8string() + ")");
  }
  for (const UserDatabase& d : all) std::cout << "--user " << d.user << " --seed " << d.seed << "\n";
  std::cout << std::flush;
  return kExitOk;
}

}  // namespace netflowhost
