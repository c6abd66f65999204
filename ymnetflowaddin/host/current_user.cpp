/*
 * Follows the chain from the user centre's export to the current user's id, stopping at the first
 * null, and copies the id into a string of its own.
 */
#include "host/current_user.h"

#include "ymcore/siblings.h"
#include "ymusers/usercenter.h"

namespace ymnetflowaction {

std::string currentUserId() {
  auto getCenter = ym::siblingFunction<UcGetUserCenterFn>(YMUSERS_MODULE, "GetUserCenter");
  uc::UserCenter* center = getCenter ? getCenter() : nullptr;
  uc::IUser* user = center ? center->currentUser() : nullptr;
  const char* id = user ? user->userId() : nullptr;
  return id ? std::string(id) : std::string();
}

}  // namespace ymnetflowaction
