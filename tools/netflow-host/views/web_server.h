// The local web view: the report's page over HTTP on a loopback address,
// each request read afresh, so a reload shows what arrived since.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "report/report.h"
#include "zone_names.h"

namespace netflowhost {

struct ServeSettings {
  std::string address = "127.0.0.1";  // one of isLoopbackBindAddress
  uint16_t port = 0;                  // 0: any free port
  Language language = Language::English;
};

// Reads the report of [start, end) through a new query session.
using ReportReader = std::function<Report(uint64_t start, uint64_t end)>;

// The page of the history by period ("/periods"), read afresh.
using PeriodPageReader = std::function<std::string()>;

// Whether this build has the web view (it needs the HTTP library).
bool webViewAvailable();

// Listens and answers until the process ends; prints the address it
// listens on to `out` first. RunError when it cannot listen.
// `periods`, when given, answers "/periods".
void serveViews(const ServeSettings& settings, const ReportReader& read, std::ostream& out,
                const PeriodPageReader& periods = nullptr);

// The content security policy of every answer.
const char* viewSecurityPolicy();

}  // namespace netflowhost
