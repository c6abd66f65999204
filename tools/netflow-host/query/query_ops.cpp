/*
 * Runs one query operation chosen by its name. A table maps each name to a lambda that reads the
 * arguments it needs from the JSON object, calls the facade and turns the outcome into JSON. Array
 * results are owned here and released after conversion, summaries are filled into a local struct,
 * and the clearing operations give null.
 */
#include "query/query_ops.h"

#include <functional>
#include <map>

#include "failure.h"
#include "query/result_json.h"
#include "scenario/json_fields.h"
#include "ym/refptr.h"

namespace netflowhost {

using nlohmann::json;
using ymnetflowaction::AppNetflowAction;

namespace {

// The arguments of one call, read on demand so that each operation names
// only what it needs.
struct Args {
  // Both members are references, so an Args must not outlive the JSON object and the text it was
  // built from.
  const json& object;
  const std::string& where;
  std::string appId() const { return requireString(object, "appId", where); }
  std::string domain() const { return requireString(object, "domain", where); }
  uint64_t start() const { return requireUnsigned(object, "start", where); }
  uint64_t end() const { return requireUnsigned(object, "end", where); }
  uint64_t cutoff() const { return requireUnsigned(object, "cutoff", where); }
};

// Converts a new result and releases it, also when conversion throws.
template <class Array>
json adoptArray(Array* array) {
  // The holder takes over the reference that came with the array, so there is no extra addRef to
  // balance. A null array passes through and becomes JSON null.
  auto owned = Ym::RefPtr<Array>::adopt(array);
  return arrayJson(owned.get());
}

using Operation = std::function<json(AppNetflowAction&, const Args&)>;

const std::map<std::string, Operation>& operations() {
  // Built on the first call and shared by later ones. Within a lambda C++ leaves the order in
  // which call arguments are evaluated open, so when two fields are missing, which one the error
  // names is not fixed.
  static const std::map<std::string, Operation> table{
      {"getNetflowApps", [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getNetflowApps(a.start(), a.end())); }},
      {"getNetflowDomains",
       [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getNetflowDomains(a.appId(), a.start(), a.end())); }},
      {"getActionApps", [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getActionApps(a.start(), a.end())); }},
      {"getActionDomains",
       [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getActionDomains(a.appId(), a.start(), a.end())); }},
      {"getDomainActions",
       [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getDomainActions(a.appId(), a.start(), a.end())); }},
      {"getDomainZones",
       [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getDomainZones(a.appId(), a.domain(), a.start())); }},
      {"getDomainPorts",
       [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getDomainPorts(a.appId(), a.domain(), a.start())); }},
      {"getAppFlowTrend",
       [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getAppFlowTrend(a.appId(), a.start(), a.end())); }},
      {"getNetflows",
       [](AppNetflowAction& f, const Args& a) { return adoptArray(f.getNetflows(a.appId(), a.start(), a.end())); }},
      {"getAppSummary",
       [](AppNetflowAction& f, const Args& a) {
         // The braces zero the struct, so a field the facade leaves untouched reads as 0 and not
         // as garbage.
         ymnetflowaction::AppActionSummary summary{};
         f.getAppSummary(a.appId(), a.start(), a.end(), summary);
         return toJson(summary);
       }},
      {"getDomainSummary",
       [](AppNetflowAction& f, const Args& a) {
         ymnetflowaction::DomainActionSummary summary{};
         f.getDomainSummary(a.appId(), a.domain(), a.start(), a.end(), summary);
         return toJson(summary);
       }},
      {"clearNetflowsBefore",
       [](AppNetflowAction& f, const Args& a) {
         // The cutoff is read before the facade is entered, so a missing or mistyped one throws
         // with nothing cleared.
         f.clearNetflowsBefore(a.cutoff());
         return json(nullptr);
       }},
      {"clearAllBefore",
       [](AppNetflowAction& f, const Args& a) {
         f.clearAllBefore(a.cutoff());
         return json(nullptr);
       }},
  };
  return table;
}

}  // namespace

json runQueryOperation(AppNetflowAction& facade, const std::string& op, const json& args, const std::string& where) {
  auto it = operations().find(op);
  if (it == operations().end()) throw RunError(where + ": field \"op\": unknown operation \"" + op + "\"");
  // The temporary Args lives until this full expression ends, which covers the whole operation.
  return it->second(facade, Args{args, where});
}

}  // namespace netflowhost
