// The host program's HTTP server: the report's page and the history by
// period over HTTP (serve), and the Prometheus exposition at /metrics
// (serve --metrics, monitor --metrics). Each request is read afresh, so a
// reload shows what arrived since.
//
// It listens on a loopback address and answers only requests addressed to
// a loopback name, unless told to listen further; then only over TLS and
// only to clients that show a bearer token or a client certificate, both
// read from files (never from the command line).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "report/report.h"
#include "zone_names.h"

namespace netflowhost {

// Files that secure a server, each read once at start.
struct AccessFiles {
  std::string tlsCertificate;  // PEM chain; with tlsKey, TLS on every connection
  std::string tlsKey;          // PEM private key, not readable by others
  std::string token;           // a bearer token on its first line, not readable by others
  std::string clientCa;        // PEM certificates a client's certificate must chain to
  bool any() const { return !tlsCertificate.empty() || !tlsKey.empty() || !token.empty() || !clientCa.empty(); }
};

struct ServeSettings {
  std::string address = "127.0.0.1";  // loopback unless `access` has TLS and a token or client CA
  uint16_t port = 0;                  // 0: any free port
  Language language = Language::English;
  AccessFiles access;
  bool page = true;                   // the report's page at /
  // When set (and `page`), /periods answers the page of the history by
  // period it gives, read afresh.
  std::function<std::string()> periods;
  // When set, /metrics answers what it gives (the exposition's text).
  std::function<std::string()> metrics;
  std::string command = "serve";      // names the command in messages
};

// Reads the report of [start, end) through a new query session.
using ReportReader = std::function<Report(uint64_t start, uint64_t end)>;

// Whether this build has the web view (it needs the HTTP library).
bool webViewAvailable();

// Why `settings` cannot be served as they are, naming the option at fault
// ("" when they can): a bind beyond loopback without TLS and a token or
// client certificates, half a TLS pair, a client CA without TLS.
std::string accessProblem(const ServeSettings& settings, const std::string& bindOption);

// A server running on a thread of its own until it is destroyed.
class RunningServer {
 public:
  virtual ~RunningServer() = default;
  virtual uint16_t port() const = 0;
  // Blocks until the server stops listening (for good, as in serve).
  virtual void wait() = 0;
};

// Listens (reading the access files first) and starts answering; prints
// the address it listens on to `out`. UsageError for a setting that cannot
// be used, RunError when it cannot listen or a file cannot be read.
std::unique_ptr<RunningServer> startServer(const ServeSettings& settings, const ReportReader& read,
                                           std::ostream& out);

// Listens and answers until the process ends.
void serveViews(const ServeSettings& settings, const ReportReader& read, std::ostream& out);

// The content security policy of every answer.
const char* viewSecurityPolicy();

}  // namespace netflowhost
