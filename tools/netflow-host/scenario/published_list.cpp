/*
 * Writes and clears the increment list under one store and key, so both calls address the same
 * entry.
 */
#include "scenario/published_list.h"

#include "ymcore_control.h"

namespace netflowhost {

bool publishList(const std::string& text) {
  return ymcore_ctl_publish(kNetflowStore, kNetflowListKey, text.data(), text.size());
}

void clearPublishedList() { ymcore_ctl_clear_store(kNetflowStore, kNetflowListKey); }

}  // namespace netflowhost
