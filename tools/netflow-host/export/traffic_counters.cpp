/*
 * Sums traffic per application and zone under a bounded number of application labels, and writes
 * the sums as metric families. Both ways of adding go through placeOf, which finds or assigns an
 * application's series; write then walks the same sorted map once per family. Nothing here locks,
 * so the caller must keep adding and writing apart.
 */
#include "export/traffic_counters.h"

namespace netflowhost {

namespace {

// Ids remembered for the lookup beyond which every new id is escaped
// anew: the map of ids stays bounded whatever the applications seen.
constexpr size_t kMostRememberedIds = 65536;

}  // namespace

TrafficCounters::TrafficCounters(size_t ownSeries) : ownSeries_(ownSeries) {}

TrafficCounters::Application& TrafficCounters::placeOf(std::string_view application) {
  const std::string id(application);
  if (auto known = byId_.find(id); known != byId_.end()) return *known->second;
  std::string label = escapeLabelValue(application);
  auto found = applications_.find(label);
  if (found == applications_.end()) {
    // With ownSeries_ at 2, ids A and B take the two places and C goes to "other", while A still
    // finds its own series later. An application really called "other" joins the shared series
    // without using up a place.
    const bool own = placed_ < ownSeries_ && application != kOtherApplication;
    if (own) ++placed_;
    if (!own) label = kOtherApplication;
    found = applications_.try_emplace(label).first;
    found->second.escaped = label;
  }
  // The pointer stays valid because std::map nodes do not move as the map grows and none is erased
  // here. Once the lookup is full, a new id is escaped on each call and still reaches the same
  // series.
  if (byId_.size() < kMostRememberedIds) byId_.emplace(id, &found->second);
  return found->second;
}

void TrafficCounters::add(std::string_view application, std::string_view zone, ByteCounts bytes,
                          uint64_t connections) {
  Application& app = placeOf(application);
  app.bytes.sent += bytes.sent;
  app.bytes.received += bytes.received;
  app.connections += connections;
  // Bytes without a zone are in the totals alone, so an application's zones can sum to less than
  // its total.
  if (zone.empty()) return;
  ByteCounts& inZone = app.zones[escapeLabelValue(zone)];
  inZone.sent += bytes.sent;
  inZone.received += bytes.received;
}

void TrafficCounters::addZoneOnly(std::string_view application, std::string_view zone, ByteCounts bytes) {
  if (zone.empty()) return;
  ByteCounts& inZone = placeOf(application).zones[escapeLabelValue(zone)];
  inZone.sent += bytes.sent;
  inZone.received += bytes.received;
}

void TrafficCounters::write(ExpositionWriter& out) const {
  const std::string bound = " The first " + std::to_string(ownSeries_) +
                            " applications seen have series of their own; later ones are summed under "
                            "application=\"other\".";
  out.reserve(out.text().size() + applications_.size() * 400);
  out.family("netflow_application_sent_bytes_total", MetricType::counter,
             "Payload bytes the application sent (TCP and UDP, headers not counted)." + bound);
  for (const auto& [label, app] : applications_) {
    // Labels were escaped when stored, hence sampleEscaped; escaping again would double the
    // backslashes.
    out.sampleEscaped("netflow_application_sent_bytes_total", {{"application", label}}, app.bytes.sent);
  }
  out.family("netflow_application_received_bytes_total", MetricType::counter,
             "Payload bytes the application received (TCP and UDP, headers not counted)." + bound);
  for (const auto& [label, app] : applications_) {
    out.sampleEscaped("netflow_application_received_bytes_total", {{"application", label}}, app.bytes.received);
  }
  out.family("netflow_application_connections_total", MetricType::counter,
             "Connections of the application that carried bytes." + bound);
  for (const auto& [label, app] : applications_) {
    out.sampleEscaped("netflow_application_connections_total", {{"application", label}}, app.connections);
  }
  // Direction is the outer loop because the text format wants a family's samples together, not
  // interleaved with another's.
  for (const char* direction : {"sent", "received"}) {
    const std::string name = std::string("netflow_application_zone_") + direction + "_bytes_total";
    out.family(name, MetricType::counter,
               std::string("Payload bytes the application ") +
                   (direction[0] == 's' ? "sent to" : "received from") + " remote addresses of the zone." + bound);
    for (const auto& [label, app] : applications_) {
      for (const auto& [zone, bytes] : app.zones) {
        const uint64_t value = direction[0] == 's' ? bytes.sent : bytes.received;
        out.sampleEscaped(name, {{"application", label}, {"zone", zone}}, value);
      }
    }
  }
}

}  // namespace netflowhost
