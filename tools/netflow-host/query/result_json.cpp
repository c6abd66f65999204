/*
 * Turns the facade's rows and summaries into JSON objects, with one overload per type so that
 * arrayJson can convert any element by the same call. A null row becomes JSON null, so a missing
 * array element still keeps its position.
 */
#include "query/result_json.h"

namespace netflowhost {

using nlohmann::json;

json toJson(const ymnetflowaction::AppNetflow* row) {
  if (!row) return nullptr;
  return json{{"timestamp", row->timestamp()}, {"endTime", row->endTime()},       {"duration", row->duration()},
              {"sendFlow", row->sendFlow()},   {"recvFlow", row->recvFlow()},     {"pid", row->pid()},
              {"family", row->family()},       {"prot", row->prot()},             {"appId", row->appId()},
              {"localIp", row->localIp()},     {"localPort", row->localPort()},   {"remoteIp", row->remoteIp()},
              {"remotePort", row->remotePort()}, {"domain", row->domain()},       {"zone", row->zone()},
              {"remoteIpType", row->remoteIpType()}};
}

json toJson(const ymnetflowaction::DomainAction* row) {
  if (!row) return nullptr;
  return json{{"duration", row->duration()}, {"sendFlow", row->sendFlow()}, {"recvFlow", row->recvFlow()},
              {"count", row->count()},       {"domain", row->domain()}};
}

json toJson(const ymnetflowaction::AppFlow* point) {
  if (!point) return nullptr;
  return json{{"flow", point->flow()}, {"time", point->time()}};
}

json toJson(const ymnetflowaction::AppData* app) {
  if (!app) return nullptr;
  // The info object comes with a reference that has to be given back, hence the release below on
  // the path where it is not null.
  ymapps::LocalAppInfo* info = app->appInfo();
  // An application without info stays an object, which tells it apart from a null row.
  if (!info) return json{{"appInfo", nullptr}};
  const char* id = info->id();
  const char* name = info->name();
  // A null text has to be mapped to JSON null by hand, as a JSON string cannot be built from a
  // null pointer. The texts are copied here, before info is released.
  json out{{"appInfo", {{"id", id ? json(id) : json(nullptr)}, {"name", name ? json(name) : json(nullptr)}}}};
  info->release();
  return out;
}

json toJson(const ymnetflowaction::AppString* text) {
  if (!text) return nullptr;
  return json{{"value", text->value()}};
}

// Summaries come by reference, so there is no null case; their keys follow the struct's field
// names.
json toJson(const ymnetflowaction::AppActionSummary& s) {
  return json{{"send_flow", s.send_flow}, {"recv_flow", s.recv_flow},   {"duration", s.duration},
              {"count", s.count},         {"block", s.block},           {"pass", s.pass},
              {"file_count", s.file_count}, {"app_inc", s.app_inc},     {"data_inc", s.data_inc}};
}

json toJson(const ymnetflowaction::DomainActionSummary& s) {
  return json{{"send_flow", s.send_flow}, {"recv_flow", s.recv_flow}, {"duration", s.duration},
              {"count", s.count},         {"ports", s.ports}};
}

}  // namespace netflowhost
