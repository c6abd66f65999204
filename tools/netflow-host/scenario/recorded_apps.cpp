#include "scenario/recorded_apps.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "failure.h"
#include "process/product_home.h"
#include "scenario/json_fields.h"
#include "scenario/scene.h"
#include "ymapps_control.h"

namespace netflowhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What the home's recording took its desktop applications from.
const char kSystemAppsFile[] = "system-apps.json";

std::string firstLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::vector<std::string> currentDataFolders() {
  std::vector<std::string> folders;
  const int32_t length = ymapps_ctl_systemAppFolders(nullptr, 0);
  if (length <= 0) return folders;
  std::string joined(static_cast<size_t>(length) + 1, '\0');
  ymapps_ctl_systemAppFolders(joined.data(), length + 1);
  joined.resize(static_cast<size_t>(length));
  size_t begin = 0;
  for (size_t end; (end = joined.find('\n', begin)) != std::string::npos; begin = end + 1) {
    folders.push_back(joined.substr(begin, end - begin));
  }
  return folders;
}

// The data folders of a recording made on this machine; none otherwise.
std::optional<std::vector<std::string>> recordedDataFolders(const fs::path& home) {
  std::ifstream in(hostFolder(home) / kSystemAppsFile, std::ios::binary);
  if (!in) return std::nullopt;
  const json note = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  if (!note.is_object() || !note.contains("machine") || !note["machine"].is_string() ||
      note["machine"].get<std::string>() != machineIdentity() || !note.contains("dataFolders") ||
      !note["dataFolders"].is_array()) {
    return std::nullopt;
  }
  std::vector<std::string> folders;
  for (const json& folder : note["dataFolders"]) {
    if (folder.is_string()) folders.push_back(folder.get<std::string>());
  }
  return folders;
}

}  // namespace

std::string machineIdentity() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::string id = firstLine(file);
    if (!id.empty()) return id;
  }
  return "";
}

int32_t knowAppsForRecording(const fs::path& home) {
  restoreApps(home);
  // Executables remembered before get the centre's install location of today.
  for (const std::string& id : rememberedAppIds(home)) {
    if (id.rfind('/', 0) != 0) continue;
    char answer[16];
    ymapps_ctl_noteExecutable(id.c_str(), answer, sizeof answer);
  }
  // The data folders of now, then those of earlier recordings of this
  // machine: every desktop entry the history was named from stays known.
  std::vector<std::string> folders = currentDataFolders();
  if (const auto earlier = recordedDataFolders(home)) {
    for (const std::string& folder : *earlier) {
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
  }
  std::vector<const char*> pointers;
  for (const std::string& f : folders) pointers.push_back(f.c_str());
  const int32_t count = ymapps_ctl_useSystemAppsFrom(pointers.data(), static_cast<int32_t>(pointers.size()));
  // The owner's alone, as every file of the home.
  const fs::path note = hostFolder(home) / kSystemAppsFile;
  createOwnFolders(hostFolder(home));
  if (!prepareOwnFile(note)) throw RunError(note.u8string() + ": cannot write the desktop folders recorded from");
  std::ofstream out(note, std::ios::binary | std::ios::trunc);
  out << dumpJson(json{{"machine", machineIdentity()}, {"dataFolders", folders}}) << "\n";
  // The merge leaves out, and then deletes, the detail of an application
  // the centre does not know: every id the history holds must be known.
  ymapps_ctl_setBareRecordsForUnknownApps(1);
  return count;
}

void rememberSeenApp(const fs::path& home, const std::string& id) {
  json app{{"id", id}, {"name", fs::u8path(id).filename().u8string()}};
  if (ymapps::LocalAppCenterEx* center = GetLocalAppCenterEx()) {
    if (ymapps::LocalAppInfo* info = center->findApp(id.c_str())) {
      info->addRef();
      if (info->name() && *info->name()) app["name"] = info->name();
      if (info->installLocation()) app["install"] = info->installLocation();
      json data = json::array();
      for (int32_t i = 0; i < info->dataLocationCount(); ++i) {
        if (const char* location = info->dataLocation(i)) data.push_back(location);
      }
      if (!data.empty()) app["data"] = data;
      info->release();
    }
  }
  rememberListedApp(app, home);
}

void knowRecordedApps(const fs::path& home) {
  static std::mutex mutex;
  static bool systemListed = false;
  std::lock_guard<std::mutex> lock(mutex);
  restoreApps(home);
  if (!systemListed) {
    if (const auto folders = recordedDataFolders(home)) {
      std::vector<const char*> pointers;
      for (const std::string& f : *folders) pointers.push_back(f.c_str());
      ymapps_ctl_useSystemAppsFrom(pointers.data(), static_cast<int32_t>(pointers.size()));
      systemListed = true;
    }
  }
  ymapps_ctl_setBareRecordsForUnknownApps(1);
}

}  // namespace netflowhost
