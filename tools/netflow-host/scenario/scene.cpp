#include "scenario/scene.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "failure.h"
#include "process/product_home.h"
#include "scenario/json_fields.h"
#include "ymapps_control.h"
#include "ymevents_control.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

const char kAppsFile[] = "apps.json";

bool isPlaceholderPath(const std::string& path) { return path.find('%') != std::string::npos; }

// A relative path under the home; absolute paths and those with a
// placeholder stay as written.
std::string underHome(const std::string& path, const fs::path& home) {
  if (path.empty() || isPlaceholderPath(path) || fs::u8path(path).is_absolute()) return path;
  return (home / fs::u8path(path)).lexically_normal().u8string();
}

// `location` with its "%appdata%" as the home's roaming folder.
std::string withRoamingFolder(const std::string& location, const fs::path& home) {
  const std::string placeholder = "%appdata%";
  std::string text = location;
  if (auto at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), roamingFolder(home).u8string());
  }
  return text;
}

// The folder a data location names on disk, for creating it.
fs::path onDisk(const std::string& location, const fs::path& home) {
  return fs::u8path(withRoamingFolder(location, home));
}

// A data location as the application centre gives it to the add-in: with
// "%appdata%" for the add-in to expand, or, where the add-in's roaming
// folder cannot be the home's, already expanded, so that every file the
// session measures stays inside its home.
std::string asRegistered(const std::string& location, const fs::path& home) {
  return addinFindsRoamingFolderInHome() ? location : withRoamingFolder(location, home);
}

// Installs one application already resolved to absolute paths.
void installApp(const json& app, const std::string& where) {
  const std::string id = requireString(app, "id", where);
  const std::string name = optionalString(app, "name", where).value_or("");
  const std::optional<std::string> install = optionalString(app, "install", where);
  std::vector<std::string> data;
  if (const json* locations = optionalArray(app, "data", where)) {
    for (size_t i = 0; i < locations->size(); ++i) {
      const json& location = (*locations)[i];
      if (!location.is_string()) throw RunError(where + ".data[" + std::to_string(i) + "]: must be a string");
      data.push_back(location.get<std::string>());
    }
  }
  std::vector<const char*> pointers;
  for (const std::string& d : data) pointers.push_back(d.c_str());
  if (!ymapps_ctl_addApp(id.c_str(), name.c_str(), install ? install->c_str() : nullptr, pointers.data(),
                         static_cast<int32_t>(pointers.size()))) {
    throw RunError(where + ": the application centre refused application \"" + id + "\"");
  }
}

json readRemembered(const fs::path& home) {
  std::ifstream in(hostFolder(home) / kAppsFile, std::ios::binary);
  if (!in) return json::object();
  json all = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  return all.is_object() ? all : json::object();
}

void remember(const fs::path& home, const json& app) {
  json all = readRemembered(home);
  all[app["id"].get<std::string>()] = app;
  std::error_code ec;
  fs::create_directories(hostFolder(home), ec);
  std::ofstream out(hostFolder(home) / kAppsFile, std::ios::binary | std::ios::trunc);
  out << dumpJson(all) << "\n";
}

}  // namespace

void addApps(const json& apps, const fs::path& home, const std::string& where) {
  if (!apps.is_array()) throw RunError(where + ": must be an array");
  for (size_t i = 0; i < apps.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    json app = apps[i];
    requireString(app, "id", at);
    if (auto install = optionalString(app, "install", at)) {
      app["install"] = underHome(*install, home);
      std::error_code ec;
      fs::create_directories(fs::u8path(app["install"].get<std::string>()), ec);
    }
    if (const json* locations = optionalArray(app, "data", at)) {
      json resolved = json::array();
      for (size_t d = 0; d < locations->size(); ++d) {
        const json& location = (*locations)[d];
        if (!location.is_string()) throw RunError(at + ".data[" + std::to_string(d) + "]: must be a string");
        const std::string path = asRegistered(underHome(location.get<std::string>(), home), home);
        std::error_code ec;
        if (!path.empty()) fs::create_directories(onDisk(path, home), ec);
        resolved.push_back(path);
      }
      app["data"] = resolved;
    }
    installApp(app, at);
    remember(home, app);
  }
}

void rememberListedApp(const json& app, const fs::path& home) { remember(home, app); }

void restoreApps(const fs::path& home) {
  const json all = readRemembered(home);
  for (auto it = all.begin(); it != all.end(); ++it) {
    try {
      installApp(it.value(), "remembered application " + it.key());
    } catch (const RunError&) {
      // A damaged entry only costs its name in the report.
    }
  }
}

std::vector<std::string> rememberedAppIds(const fs::path& home) {
  std::vector<std::string> ids;
  const json all = readRemembered(home);
  for (auto it = all.begin(); it != all.end(); ++it) ids.push_back(it.key());
  return ids;
}

void addGeo(const json& entries, const std::string& where) {
  if (!entries.is_array()) throw RunError(where + ": must be an array");
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const json& entry = entries[i];
    const std::string prefix = requireString(entry, "prefix", at);
    const bool isPublic = optionalBool(entry, "public", false, at);
    const std::string country = optionalString(entry, "country", at).value_or("");
    const std::string region = optionalString(entry, "region", at).value_or("");
    if (!ymapps_ctl_addGeo(prefix.c_str(), isPublic ? 1 : 0, country.c_str(), region.c_str())) {
      throw RunError(at + ": the geolocation table refused prefix \"" + prefix + "\"");
    }
  }
}

void addEvents(const json& events, const std::string& defaultUser, const Moment& moment, const std::string& where) {
  if (!events.is_array()) throw RunError(where + ": must be an array");
  for (size_t i = 0; i < events.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const json event = resolveTimes(events[i], moment, at);
    const std::string user = optionalString(event, "user", at).value_or(defaultUser);
    if (user.empty()) throw RunError(at + ": field \"user\" is missing and nobody is signed in");
    const int64_t source = requireInteger(event, "source", at);
    const int64_t status = requireInteger(event, "status", at);
    const int64_t time = requireInteger(event, "time", at);
    const std::optional<std::string> detail = optionalString(event, "detail", at);
    if (!ymevents_ctl_addEvent(user.c_str(), static_cast<int32_t>(source), static_cast<int32_t>(status), time,
                               detail ? detail->c_str() : nullptr)) {
      throw RunError(at + ": the event log refused the event");
    }
  }
}

void createFiles(const json& files, const fs::path& home, const std::string& where) {
  if (!files.is_array()) throw RunError(where + ": must be an array");
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const fs::path path = onDisk(underHome(requireString(files[i], "path", at), home), home);
    const uint64_t size = requireUnsigned(files[i], "size", at);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    { std::ofstream touch(path, std::ios::binary | std::ios::app); }
    fs::resize_file(path, size, ec);
    if (ec) throw RunError(at + ": cannot create " + path.u8string() + ": " + ec.message());
  }
}

}  // namespace netflowhost
