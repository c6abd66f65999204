// The web view where no HTTP library was found at build time.
#include "failure.h"
#include "web_server.h"

namespace netflowhost {

bool webViewAvailable() { return false; }

const char* viewSecurityPolicy() { return ""; }

void serveViews(const ServeSettings&, const ReportReader&, std::ostream&, const PeriodPageReader&) {
  throw RunError("serve: this build has no web view (it was built without the HTTP library)");
}

}  // namespace netflowhost
