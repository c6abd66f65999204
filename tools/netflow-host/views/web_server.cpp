#include "web_server.h"

#include <httplib.h>

#include <mutex>

#include "failure.h"
#include "html_page.h"
#include "loopback.h"
#include "page_range.h"
#include "ym/clock.h"

namespace netflowhost {

namespace {

// Enough workers that a browser's parallel connections do not wait for
// one another's keep-alive to run out.
constexpr size_t kWorkers = 4;

void answerText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

bool webViewAvailable() { return true; }

const char* viewSecurityPolicy() {
  return "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
         "base-uri 'none'";
}

void serveViews(const ServeSettings& settings, const ReportReader& read, std::ostream& out) {
  if (!isLoopbackBindAddress(settings.address)) {
    throw UsageError("serve: listens on 127.0.0.1 or ::1 only, not \"" + settings.address + "\"");
  }
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_payload_max_length(64 * 1024);
  server.set_default_headers({{"Content-Security-Policy", viewSecurityPolicy()},
                              {"X-Content-Type-Options", "nosniff"},
                              {"X-Frame-Options", "DENY"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cross-Origin-Resource-Policy", "same-origin"},
                              {"Cache-Control", "no-store"}});
  // A page of another site that got its name pointed at this address
  // sends that name as Host.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (isLoopbackHostHeader(request.get_header_value("Host"))) return httplib::Server::HandlerResponse::Unhandled;
    answerText(response, 403, "This view answers only requests addressed to localhost, 127.0.0.1 or [::1].");
    return httplib::Server::HandlerResponse::Handled;
  });

  // One report at a time: requests are rare, and the application centre's
  // records are read one after another.
  auto readMutex = std::make_shared<std::mutex>();
  server.Get("/", [&read, readMutex, settings](const httplib::Request& request, httplib::Response& response) {
    std::string error;
    const auto range = pageRange(request.params, static_cast<uint64_t>(ym::nowMs()), error);
    if (!range) return answerText(response, 400, "Bad range: " + error);
    PageOptions options;
    options.language = settings.language;
    if (request.has_param("lang")) {
      const auto language = languageNamed(request.get_param_value("lang"));
      if (!language) return answerText(response, 400, "lang must be en or zh");
      options.language = *language;
    }
    options.served = true;
    options.range = range->key;
    options.endIsNow = range->endIsNow;
    try {
      std::lock_guard<std::mutex> lock(*readMutex);
      response.set_content(renderHtmlPage(read(range->start, range->end), options), "text/html; charset=utf-8");
    } catch (const std::exception& e) {
      answerText(response, 500, std::string("The history could not be read: ") + e.what());
    }
  });
  // Browsers ask for an icon by themselves; the view has none.
  server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(pageStylesheet(), "text/css; charset=utf-8");
  });

  int port = settings.port;
  if (port == 0) {
    port = server.bind_to_any_port(settings.address);
    if (port < 0) throw RunError("serve: cannot listen on " + settings.address);
  } else if (!server.bind_to_port(settings.address, port)) {
    throw RunError("serve: cannot listen on " + settings.address + " port " + std::to_string(port));
  }
  const std::string host = settings.address.find(':') == std::string::npos ? settings.address : "[" + settings.address + "]";
  out << "netflow-host serve: http://" << host << ":" << port << "/" << std::endl;
  if (!server.listen_after_bind()) throw RunError("serve: the server stopped listening");
}

}  // namespace netflowhost
