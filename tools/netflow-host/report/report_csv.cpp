/*
 * Flattens the report into one CSV text, each application's row followed directly by the rows of
 * its remote names, in the order the report holds them. Both kinds fill the same 22 columns, so a
 * figure that one kind lacks is an empty cell, not a zero. A new column has to go into the header
 * and both row lists at the same position.
 */
#include "report/report_csv.h"

#include "output/csv.h"

namespace netflowhost {

std::string reportCsv(const Report& report) {
  using N = CsvCell;
  const N user(report.user);
  const N start = N::number(report.start);
  const N end = N::number(report.end);
  std::string out = csvRow({"record", "app_id", "app_name", "domain", "zones", "ports", "send_flow", "recv_flow",
                            "duration", "count", "pass", "block", "file_count", "app_inc", "data_inc",
                            "sizes_from_zero", "unmerged_send_flow", "unmerged_recv_flow", "user", "range_start",
                            "range_end", "names"});
  for (const AppLine& app : report.apps) {
    const auto& s = app.summary;
    out += csvRow({N::figure("app"), app.id, app.name, "", "", "", N::number(s.send_flow), N::number(s.recv_flow),
                   N::number(s.duration), N::number(s.count), N::number(s.pass), N::number(s.block),
                   N::number(s.file_count), N::number(s.app_inc), N::number(s.data_inc),
                   N::figure(app.sizesFromZero ? "true" : "false"), N::number(app.unmerged.sendFlow),
                   N::number(app.unmerged.recvFlow), user, start, end, ""});
    for (const DomainLine& d : app.domains) {
      std::string zones;
      // The separator goes in only once the text is non-empty, so zones A and B give "A;B".
      for (const std::string& z : d.zones) zones += (zones.empty() ? "" : ";") + z;
      // Most recently seen first; a shown name has no blank (host_name.h).
      // Last, so that the columns before keep their places.
      std::string names;
      for (const std::string& n : d.names) names += (names.empty() ? "" : " ") + n;
      const auto& ds = d.summary;
      // The six empty cells stand under pass to sizes_from_zero, which are known per application
      // but not per remote name.
      out += csvRow({N::figure("domain"), app.id, app.name, d.domain, zones, ds.ports, N::number(ds.send_flow),
                     N::number(ds.recv_flow), N::number(ds.duration), N::number(ds.count), "", "", "", "", "", "",
                     N::number(d.unmerged.sendFlow), N::number(d.unmerged.recvFlow), user, start, end, names});
    }
  }
  return out;
}

}  // namespace netflowhost
