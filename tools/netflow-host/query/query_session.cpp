/*
 * Opens a query session through the add-in's export and wraps it in an owning pointer, or throws
 * when none comes back.
 */
#include "query/query_session.h"

#include "failure.h"

namespace netflowhost {

Ym::RefPtr<ymnetflowaction::AppNetflowAction> openSession(const AddinExports& addin, const std::string& where) {
  ymnetflowaction::AppNetflowAction* facade = addin.openQuerySession();
  if (!facade) throw RunError(where + ": openQuerySession gave no query session");
  // Adds the reference that adopt then takes over; without it the holder would later release one
  // it never took.
  facade->addRef();
  return Ym::RefPtr<ymnetflowaction::AppNetflowAction>::adopt(facade);
}

}  // namespace netflowhost
