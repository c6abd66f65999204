/*
 * Turns the scenario's JSON arrays into calls on the control functions and into folders and files
 * on disk. An application passes through addApps, which brings its paths to their final form, then
 * installApp, which registers it, then remember, which merges it into a list in the host's folder.
 * restoreApps later replays that list through installApp with no further path work. Paths are
 * settled by underHome, asRegistered and onDisk before insideHome decides whether something may be
 * created there. Bad input ends in a RunError naming the array and index, and the items before it
 * stay applied.
 */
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

// Lies in hostFolder(home) and holds one JSON object, keyed by application id.
const char kAppsFile[] = "apps.json";
const char kAppData[] = "%appdata%";

// One percent sign anywhere is enough, so a relative name such as "50%/x" also stays as written.
bool isPlaceholderPath(const std::string& path) { return path.find('%') != std::string::npos; }

// A relative path under the home; absolute paths and those with a
// placeholder stay as written.
std::string underHome(const std::string& path, const fs::path& home) {
  // An empty path stays empty; joined to the home it would name the home itself.
  if (path.empty() || isPlaceholderPath(path) || fs::u8path(path).is_absolute()) return path;
  // With the home "/h", "a/../data" becomes "/h/data", and "../x" becomes "/x", which insideHome
  // then turns down.
  return (home / fs::u8path(path)).lexically_normal().u8string();
}

// Whether `path` (absolute) lies inside the home, also once the links of
// the part that exists are followed.
bool insideHome(const fs::path& path, const fs::path& home) {
  // Compares whole path components, not text. Against the folder "/h", "/h/a" gives "a" and
  // passes, "/h" gives "." and passes, and "/hx" gives "../hx" and fails. An empty result means
  // the two have no relative form, for instance one absolute and one relative path.
  auto within = [](const fs::path& p, const fs::path& folder) {
    const fs::path rest = p.lexically_normal().lexically_relative(folder.lexically_normal());
    return !rest.empty() && *rest.begin() != "..";
  };
  if (!within(path, home)) return false;
  std::error_code ec;
  // The home is resolved as well, because it may itself be reached through a link; comparing a
  // resolved path with an unresolved home would fail. An error on either side counts as outside.
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path realHome = fs::weakly_canonical(home, ec);
  return !ec && within(real, realHome);
}

// `location` with its "%appdata%" as the home's roaming folder.
std::string withRoamingFolder(const std::string& location, const fs::path& home) {
  const std::string placeholder = kAppData;
  std::string text = location;
  // The first occurrence is replaced, wherever in the text it stands.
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
  // A missing "install" reaches the centre as a null pointer, an empty one as an empty text.
  const std::optional<std::string> install = optionalString(app, "install", where);
  std::vector<std::string> data;
  if (const json* locations = optionalArray(app, "data", where)) {
    for (size_t i = 0; i < locations->size(); ++i) {
      const json& location = (*locations)[i];
      if (!location.is_string()) throw RunError(where + ".data[" + std::to_string(i) + "]: must be a string");
      data.push_back(location.get<std::string>());
    }
  }
  // These pointers borrow the strings in `data`, so they are collected once it has stopped
  // growing: a later push_back could move the strings.
  std::vector<const char*> pointers;
  for (const std::string& d : data) pointers.push_back(d.c_str());
  if (!ymapps_ctl_addApp(id.c_str(), name.c_str(), install ? install->c_str() : nullptr, pointers.data(),
                         static_cast<int32_t>(pointers.size()))) {
    throw RunError(where + ": the application centre refused application \"" + id + "\"");
  }
}

// A missing file, broken JSON and JSON that is not an object all read as an empty list. The final
// `false` makes the parser return a discarded value instead of throwing, and is_object() is false
// for that.
json readRemembered(const fs::path& home) {
  std::ifstream in(hostFolder(home) / kAppsFile, std::ios::binary);
  if (!in) return json::object();
  json all = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  return all.is_object() ? all : json::object();
}

// Reads the whole list, sets one entry and writes it all back, so adding an id again replaces its
// entry. `app` must hold a string "id": operator[] on a const object does not check for a missing
// key.
void remember(const fs::path& home, const json& app) {
  json all = readRemembered(home);
  all[app["id"].get<std::string>()] = app;
  createOwnFolders(hostFolder(home));
  const fs::path file = hostFolder(home) / kAppsFile;
  if (!prepareOwnFile(file)) throw RunError(file.u8string() + ": cannot write the application list");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << dumpJson(all) << "\n";
}

// An application's folder is made when the scenario placed it in the home;
// one named by an absolute path or another placeholder is only registered
// (it is measured as it is), and a relative one or one in "%appdata%" that
// leads out of the home is refused.
void makeAppFolder(const std::string& written, const fs::path& onDiskPath, const fs::path& home,
                   const std::string& where) {
  if (written.empty()) return;
  // Asked before looking at how the path was written, so an absolute path that points into the
  // home gets its folder too.
  if (insideHome(onDiskPath, home)) {
    if (!createOwnFolders(onDiskPath)) throw RunError(where + ": cannot create " + onDiskPath.u8string());
    return;
  }
  // A starts-with test. "%appdata%/../../x" that ends outside the home falls through to the error,
  // while "%temp%/x" is only registered.
  const bool roaming = written.rfind(kAppData, 0) == 0;
  if (fs::u8path(written).is_absolute() || (isPlaceholderPath(written) && !roaming)) return;
  throw RunError(where + ": \"" + written + "\" leads out of the home");
}

}  // namespace

void addApps(const json& apps, const fs::path& home, const std::string& where) {
  if (!apps.is_array()) throw RunError(where + ": must be an array");
  for (size_t i = 0; i < apps.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    // A copy, because its paths are rewritten below; the centre and the remembered list both
    // receive the final ones.
    json app = apps[i];
    requireString(app, "id", at);
    if (auto install = optionalString(app, "install", at)) {
      app["install"] = underHome(*install, home);
      makeAppFolder(*install, onDisk(app["install"].get<std::string>(), home), home, at + ": field \"install\"");
    }
    if (const json* locations = optionalArray(app, "data", at)) {
      json resolved = json::array();
      for (size_t d = 0; d < locations->size(); ++d) {
        const std::string dat = at + ".data[" + std::to_string(d) + "]";
        const json& location = (*locations)[d];
        if (!location.is_string()) throw RunError(dat + ": must be a string");
        const std::string written = location.get<std::string>();
        // installApp passes locations as C strings, which end at the first NUL: the centre would
        // get a shorter path than the one checked here.
        if (written.find('\0') != std::string::npos) throw RunError(dat + ": must not hold a NUL character");
        const std::string path = asRegistered(underHome(written, home), home);
        if (!path.empty()) makeAppFolder(written, onDisk(path, home), home, dat);
        resolved.push_back(path);
      }
      app["data"] = resolved;
    }
    // Registered first, so an application the centre refuses never enters the remembered list.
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
  // nlohmann::json keeps an object's keys sorted, so the ids come in key order, not in the order
  // they were added.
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
    // The entries share one `moment`, so distances between them are exact: with utcMs 10000,
    // "@now-4000" becomes 6000 and "@now" 10000. The texts must be numbers before requireInteger
    // reads "time".
    const json event = resolveTimes(events[i], moment, at);
    const std::string user = optionalString(event, "user", at).value_or(defaultUser);
    // Also reached when the event itself gives "user" as an empty text.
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
    const std::string written = requireString(files[i], "path", at);
    // Files are written: only inside the home, relative to it (or to
    // "%appdata%", the home's roaming folder).
    const fs::path named = fs::u8path(written);
    // On Windows "C:x" and "\x" are not absolute, yet joining them to the home would drop all or
    // part of it, so root name and root directory are tested too.
    if (!isPlaceholderPath(written) && (named.is_absolute() || named.has_root_name() || named.has_root_directory())) {
      throw RunError(at + ": field \"path\": \"" + written + "\" is absolute; a file's path is relative to the home");
    }
    if (written.empty()) throw RunError(at + ": field \"path\" is empty");
    const fs::path path = onDisk(underHome(written, home), home);
    // Catches "../x" and links leading outside, and also an unknown placeholder: "%temp%/x" is
    // still a relative path here, which never lies within an absolute home.
    if (!insideHome(path, home)) {
      throw RunError(at + ": field \"path\": \"" + written + "\" leads out of the home");
    }
    // Read before anything is created, so a bad size leaves no folder or file behind.
    const uint64_t size = requireUnsigned(files[i], "size", at);
    std::error_code ec;
    if (!createOwnFolders(path.parent_path())) throw RunError(at + ": cannot create " + path.parent_path().u8string());
    if (!prepareOwnFile(path)) throw RunError(at + ": cannot create " + path.u8string());
    // resize_file needs an existing file, hence the step before it; the added length reads as
    // zeros.
    fs::resize_file(path, size, ec);
    if (ec) throw RunError(at + ": cannot create " + path.u8string() + ": " + ec.message());
  }
}

}  // namespace netflowhost
