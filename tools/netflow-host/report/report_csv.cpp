/*
 * Flattens a report into CSV text, with each application row followed directly by the rows of its
 * remote names. Both kinds of row hold the same 18 cells as the header, so a new column has to be
 * added in three places, at the same position in each.
 */
#include "report/report_csv.h"

#include "output/csv.h"

namespace netflowhost {

std::string reportCsv(const Report& report) {
  std::string out = csvRow({"record", "app_id", "app_name", "domain", "zones", "ports", "send_flow", "recv_flow",
                            "duration", "count", "pass", "block", "file_count", "app_inc", "data_inc",
                            "sizes_from_zero", "unmerged_send_flow", "unmerged_recv_flow"});
  for (const AppLine& app : report.apps) {
    const auto& s = app.summary;
    out += csvRow({"app", app.id, app.name, "", "", "", std::to_string(s.send_flow), std::to_string(s.recv_flow),
                   std::to_string(s.duration), std::to_string(s.count), std::to_string(s.pass),
                   std::to_string(s.block), std::to_string(s.file_count), std::to_string(s.app_inc),
                   std::to_string(s.data_inc), app.sizesFromZero ? "true" : "false",
                   std::to_string(app.unmerged.sendFlow), std::to_string(app.unmerged.recvFlow)});
    for (const DomainLine& d : app.domains) {
      // Several zones share one cell, joined by semicolons: A and B give A;B.
      std::string zones;
      for (const std::string& z : d.zones) zones += (zones.empty() ? "" : ";") + z;
      const auto& ds = d.summary;
      // The six cells from pass to sizes_from_zero are filled on the app row only and stay empty
      // here to keep the later columns aligned.
      out += csvRow({"domain", app.id, app.name, d.domain, zones, ds.ports, std::to_string(ds.send_flow),
                     std::to_string(ds.recv_flow), std::to_string(ds.duration), std::to_string(ds.count), "", "", "",
                     "", "", "", std::to_string(d.unmerged.sendFlow), std::to_string(d.unmerged.recvFlow)});
    }
  }
  return out;
}

}  // namespace netflowhost
