// What the monitor's recording process exports besides the history: the
// Prometheus exposition at /metrics (--metrics ADDR:PORT) and IPFIX
// records to a collector (--ipfix HOST:PORT). Both run on threads of their
// own in the recording process, the home owner's without privileges;
// neither ever holds up the recording.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/flow_source.h"
#include "command_line/arguments.h"
#include "views/web_server.h"

namespace netflowhost {

class IpfixExporter;
class MonitorMetrics;
struct IpfixSettings;
class RunningServer;

struct MonitorExportOptions {
  std::optional<ServeSettings> metrics;
  std::optional<std::string> ipfixHost;
  uint16_t ipfixPort = 0;
  bool ipfixTcp = false;
  uint64_t templateRefreshSeconds = 600;
  uint64_t ownSeries = 1000;
};

// The options as given; UsageError naming the one at fault.
MonitorExportOptions exportOptions(const CommandLine& line);

// "HOST:PORT" or "[IPV6]:PORT" into its parts; false with the reason.
bool splitHostPort(const std::string& text, std::string& host, uint16_t& port, std::string& whyNot);

class MonitorExports {
 public:
  // Starts what the options ask for (reading the access files here, as the
  // home's owner). RunError when the server cannot listen.
  MonitorExports(const MonitorExportOptions& options, const std::string& source, std::ostream& notes);
  ~MonitorExports();

  bool any() const { return metrics_ || exporter_; }

  // One interval: `deltas` as the capture gave them, `kept[i]` the delta of
  // the increment `list[i]`.
  void interval(const std::vector<capture::FlowDelta>& deltas, const std::vector<size_t>& kept,
                const nlohmann::json& list, uint64_t intervalMs, uint64_t tracked, uint64_t unattributedBytes,
                int64_t nowMs);

 private:
  static void observeLog(int32_t level, const char* function, const char* message, void* context);
  std::unique_ptr<MonitorMetrics> metrics_;
  std::unique_ptr<RunningServer> server_;
  std::unique_ptr<IpfixExporter> exporter_;
  std::optional<double> mergeStarted_;
};

}  // namespace netflowhost
