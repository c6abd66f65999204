/*
 * Opens a read-only query session in this process and turns both ways its first check can fail, a
 * thrown database error and a returned reason, into RunError.
 */
#include "query/reading_session.h"

#include <new>

#include "failure.h"
#include "query/ym_app_netflow_action.h"

namespace netflowhost {

Ym::RefPtr<ymnetflowaction::AppNetflowAction> openReadingSession(const std::string& userId,
                                                                const std::filesystem::path& file,
                                                                const std::string& command) {
  // The facade is given only the user; `file` serves the messages, so it must name that same
  // user's database.
  auto* facade = new ymnetflowaction::YmAppNetflowAction(userId, ymnetflowaction::DatabaseAccess::ReadOnly);
  facade->addRef();
  // From here the session owns the reference just added, so a throw below still releases the
  // facade.
  auto session = Ym::RefPtr<ymnetflowaction::AppNetflowAction>::adopt(facade);
  // The first look takes the database lock, which may fail as a read does.
  const std::string why = readOrFail(command, file, [&] { return facade->whyUnreadable(); });
  if (!why.empty()) throw RunError(command + ": " + file.u8string() + ": " + why);
  return session;
}

}  // namespace netflowhost
