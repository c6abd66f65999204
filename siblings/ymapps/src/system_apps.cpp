// Linux only. The applications of this machine: desktop entries under the XDG data
// folders, matched to executables by their Exec (or TryExec) line, and the
// executables a producer reports that no entry names. An application's
// install location is a folder of its own, never one that unrelated
// programs share.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "app_catalog.h"
#include "records.h"
#include "system_sources.h"

namespace ym::siblings {

namespace fs = std::filesystem;

namespace {

// Guards both maps below. It is held while the catalogue takes its own lock, so the order is this
// mutex first, then the catalogue's.
std::mutex mutex;
std::map<std::string, std::string> idByExecutable;  // canonical path -> app id
// Keyed by the path as the producer gave it, not the canonical path.
std::map<std::string, bool> noted;                  // ids added for executables

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string homeFolder() { return environment("HOME"); }

std::string configHome() {
  // An empty variable counts as unset, as the environment helper returns "" for both.
  const std::string set = environment("XDG_CONFIG_HOME");
  return !set.empty() ? set : homeFolder() + "/.config";
}

std::string dataHome() {
  const std::string set = environment("XDG_DATA_HOME");
  return !set.empty() ? set : homeFolder() + "/.local/share";
}

std::vector<std::string> splitPath(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream split(text);
  for (std::string folder; std::getline(split, folder, ':');) {
    if (!folder.empty()) out.push_back(folder);
  }
  return out;
}

std::string searchPath() {
  const std::string set = environment("PATH");
  return !set.empty() ? set : "/usr/local/bin:/usr/bin:/bin";
}

// Folders that hold the files of many unrelated programs: measuring one as
// an application's install location would count all of them. Each is kept
// as written and resolved (on this system /bin may lead to /usr/bin).
const std::set<fs::path>& sharedFolders() {
  static const std::set<fs::path> folders = [] {
    std::vector<fs::path> named{
        "/", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/usr", "/usr/bin", "/usr/sbin", "/usr/lib",
        "/usr/lib32", "/usr/lib64", "/usr/libexec", "/usr/games", "/usr/share", "/usr/local", "/usr/local/bin",
        "/usr/local/sbin", "/usr/local/lib", "/usr/local/libexec", "/usr/local/games", "/usr/local/share", "/opt",
        "/snap/bin", "/var/lib/flatpak/exports/bin", "/tmp", "/var/tmp", "/dev/shm"};
    // Every folder of the search path, the user's own bin folders too.
    for (const std::string& onPath : splitPath(searchPath())) named.emplace_back(onPath);
    if (!homeFolder().empty()) {
      named.push_back(fs::path(homeFolder()) / ".local" / "bin");
      named.push_back(fs::path(homeFolder()) / "bin");
    }
    std::set<fs::path> out;
    for (const fs::path& folder : named) {
      out.insert(folder.lexically_normal());
      std::error_code error;
      const fs::path resolved = fs::weakly_canonical(folder, error);
      if (!error) out.insert(resolved.lexically_normal());
    }
    return out;
  }();
  return folders;
}

bool isSharedFolder(const fs::path& folder) {
  const fs::path normal = folder.lexically_normal();
  if (sharedFolders().count(normal)) return true;
  // A multiarch library folder (/usr/lib/x86_64-linux-gnu and the like).
  const fs::path parent = normal.parent_path();
  return (parent == "/usr/lib" || parent == "/lib" || parent == "/usr/local/lib") &&
         normal.filename().string().find("-linux-") != std::string::npos;
}

}  // namespace

std::optional<std::string> installFolderOf(const std::string& executable) {
  if (executable.empty()) return std::nullopt;
  std::error_code error;
  const fs::path canonical = fs::canonical(executable, error);
  const fs::path program = error ? fs::path(executable).lexically_normal() : canonical;
  // A program unpacked under /opt keeps everything of its own in /opt/NAME.
  auto part = program.begin();
  if (program.is_absolute() && ++part != program.end() && *part == "opt" && ++part != program.end()) {
    const fs::path own = fs::path("/opt") / *part;
    if (own != program) return own.string();
  }
  const fs::path folder = program.parent_path();
  if (folder.empty() || isSharedFolder(folder)) return std::nullopt;
  return folder.string();
}

std::vector<std::string> desktopDataFolders() {
  std::vector<std::string> folders{dataHome()};
  std::string dirs = environment("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  for (const std::string& folder : splitPath(dirs)) folders.push_back(folder);
  return folders;
}

namespace {

// The program an Exec line starts: its first word, unquoted, looked up on
// PATH when it has no slash, with links resolved.
std::string programOf(const std::string& exec) {
  std::string word;
  size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  if (i < exec.size() && exec[i] == '"') {
    const size_t close = exec.find('"', i + 1);
    word = exec.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
  } else {
    const size_t space = exec.find(' ', i);
    word = exec.substr(i, space == std::string::npos ? std::string::npos : space - i);
  }
  if (word.empty() || word.find('%') != std::string::npos || word == "env") return {};
  std::error_code error;
  if (word.find('/') == std::string::npos) {
    for (const std::string& folder : splitPath(searchPath())) {
      const fs::path candidate = fs::path(folder) / word;
      if (access(candidate.c_str(), X_OK) == 0) return fs::canonical(candidate, error).string();
    }
    return {};
  }
  const fs::path resolved = fs::canonical(word, error);
  return error ? std::string() : resolved.string();
}

struct DesktopEntry {
  std::string name;
  std::string exec;
  std::string tryExec;
  bool hidden = false;
  bool application = false;
};

DesktopEntry readEntry(const fs::path& file) {
  DesktopEntry entry;
  std::ifstream in(file);
  bool inMain = false;
  for (std::string line; std::getline(in, line);) {
    // Other groups, such as those for desktop actions, may have their own Name and Exec keys;
    // leaving inMain there keeps them from overwriting the application's.
    if (!line.empty() && line[0] == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Split at the first '=', so a value may contain more of them. Keys must match exactly, so a
    // localized Name[de] is ignored.
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "Name") entry.name = value;
    else if (key == "Exec") entry.exec = value;
    else if (key == "TryExec") entry.tryExec = value;
    else if (key == "Type") entry.application = value == "Application";
    else if ((key == "Hidden" || key == "NoDisplay") && value == "true") entry.hidden = key == "Hidden";
  }
  return entry;
}

// The application's own folders: "%appdata%/X" for $XDG_CONFIG_HOME/X and
// the absolute path of $XDG_DATA_HOME/X, where they exist.
std::vector<std::string> dataLocationsOf(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  // The error_code overload makes a missing or unreadable folder count as absent instead of
  // throwing.
  std::error_code error;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // Kept in the symbolic form without checking that it expands, while the data folder below is
    // stored as a real path. A name found in both places gives two locations.
    if (fs::is_directory(fs::path(configHome()) / name, error)) out.push_back("%appdata%/" + name);
    if (fs::is_directory(fs::path(dataHome()) / name, error)) out.push_back((fs::path(dataHome()) / name).string());
  }
  return out;
}

}  // namespace

int loadDesktopApps(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> lock(mutex);
  int count = 0;
  std::map<std::string, bool> seenIds;  // an earlier folder hides a later one
  for (const std::string& folder : folders) {
    const fs::path root = fs::path(folder) / "applications";
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
      // The desktop file id: the path below applications/ with '-' for '/'.
      std::string id = it->path().lexically_relative(root).string();
      for (char& c : id) c = c == '/' ? '-' : c;
      if (!seenIds.emplace(id, true).second) continue;
      const DesktopEntry entry = readEntry(it->path());
      if (!entry.application || entry.hidden) continue;
      const std::string program = programOf(!entry.tryExec.empty() ? entry.tryExec : entry.exec);
      if (program.empty()) continue;
      idByExecutable.emplace(program, id);
      const std::string stem = it->path().stem().string();
      YmAppCatalog::instance().add(new YmLocalAppInfo(id, entry.name, installFolderOf(program),
                                                      dataLocationsOf({stem, fs::path(program).filename().string()})));
      ++count;
    }
  }
  return count;
}

std::string noteExecutable(const std::string& path) {
  if (path.empty()) return {};
  std::lock_guard<std::mutex> lock(mutex);
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  const std::string key = error ? path : canonical.string();
  auto known = idByExecutable.find(key);
  if (known != idByExecutable.end()) return known->second;
  if (!noted.count(path)) {
    noted[path] = true;
    const fs::path file(path);
    YmAppCatalog::instance().add(new YmLocalAppInfo(path, file.filename().string(), installFolderOf(path),
                                                    dataLocationsOf({file.filename().string()})));
  }
  return path;
}

}  // namespace ym::siblings
