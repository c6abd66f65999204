// The web view where no HTTP library was found at build time.
#include "failure.h"
#include "web_server.h"

namespace netflowhost {

bool webViewAvailable() { return false; }

const char* viewSecurityPolicy() { return ""; }

std::string accessProblem(const ServeSettings&, const std::string&) { return ""; }

std::unique_ptr<RunningServer> startServer(const ServeSettings& settings, const ReportReader&, std::ostream&) {
  throw RunError(settings.command + ": this build has no web view (it was built without the HTTP library)");
}

void serveViews(const ServeSettings& settings, const ReportReader& read, std::ostream& out) {
  startServer(settings, read, out);
}

}  // namespace netflowhost
