/*
 * Rebuilds a report from its JSON form and reads whole files for the tests. The report's own
 * fields are filled first, then each application with its summary, its remote names and its trend,
 * in the order of the JSON arrays. Fields read with at() are required and throw when missing, so a
 * stale fixture fails at once; those read with value() or behind contains() may be absent.
 */
#include "report_fixture.h"

#include <fstream>
#include <iterator>

namespace ymtest {

using nlohmann::json;

netflowhost::Report reportFromJson(const json& value) {
  netflowhost::Report report;
  report.user = value.at("user").get<std::string>();
  report.start = value.at("start").get<uint64_t>();
  report.end = value.at("end").get<uint64_t>();
  report.trendNote = value.value("trendNote", "");
  for (netflowhost::BucketSize size :
       {netflowhost::BucketSize::Second, netflowhost::BucketSize::TenSeconds, netflowhost::BucketSize::Minute,
        netflowhost::BucketSize::FiveMinutes, netflowhost::BucketSize::FifteenMinutes, netflowhost::BucketSize::Hour,
        netflowhost::BucketSize::Day, netflowhost::BucketSize::Even}) {
    // The name is matched against the program's own names for the sizes, so there is no second
    // table to keep in step. A missing or unknown name matches none of them and leaves the size
    // that Report starts with. A new BucketSize has to be added to this list to be read back.
    if (netflowhost::bucketSizeName(size) == value.value("bucket", "")) report.bucketSize = size;
  }
  for (const json& a : value.at("apps")) {
    netflowhost::AppLine app;
    app.id = a.at("id").get<std::string>();
    app.name = a.at("name").get<std::string>();
    const json& s = a.at("summary");
    app.summary.send_flow = s.at("send_flow").get<uint64_t>();
    app.summary.recv_flow = s.at("recv_flow").get<uint64_t>();
    app.summary.duration = s.at("duration").get<uint64_t>();
    app.summary.count = s.at("count").get<uint64_t>();
    // decltype follows the type of the field, so a change of its width in the summary needs no
    // edit here.
    app.summary.block = s.at("block").get<decltype(app.summary.block)>();
    app.summary.pass = s.at("pass").get<decltype(app.summary.pass)>();
    app.summary.file_count = s.at("file_count").get<decltype(app.summary.file_count)>();
    app.summary.app_inc = s.at("app_inc").get<int64_t>();
    app.summary.data_inc = s.at("data_inc").get<int64_t>();
    app.sizesFromZero = a.value("sizesFromZero", false);
    app.trendFromMerges = a.value("trendFromMerges", false);
    app.trendFromDetail = a.value("trendFromDetail", false);
    // Without this object the unmerged figures keep the values AppLine starts with.
    if (a.contains("unmerged")) {
      const json& u = a.at("unmerged");
      app.unmerged.rows = u.at("rows").get<uint64_t>();
      app.unmerged.sendFlow = u.at("send_flow").get<uint64_t>();
      app.unmerged.recvFlow = u.at("recv_flow").get<uint64_t>();
    }
    for (const json& d : a.at("domains")) {
      netflowhost::DomainLine line;
      line.domain = d.at("domain").get<std::string>();
      line.zones = d.at("zones").get<std::vector<std::string>>();
      if (d.contains("names")) line.names = d.at("names").get<std::vector<std::string>>();
      const json& ds = d.at("summary");
      line.summary.send_flow = ds.at("send_flow").get<uint64_t>();
      line.summary.recv_flow = ds.at("recv_flow").get<uint64_t>();
      line.summary.duration = ds.at("duration").get<uint64_t>();
      line.summary.count = ds.at("count").get<uint64_t>();
      line.summary.ports = ds.at("ports").get<std::string>();
      app.domains.push_back(std::move(line));
    }
    for (const json& p : a.at("trend")) {
      app.trend.push_back({p.at("start").get<uint64_t>(), p.at("time").get<uint64_t>(), p.at("flow").get<uint64_t>()});
    }
    report.apps.push_back(std::move(app));
  }
  return report;
}

// Binary mode keeps line ends as they are on disk, which matters when bytes are compared. A file
// that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ymtest
