// Linux only. The applications of this machine: desktop entries under the XDG data
// folders, matched to executables by their Exec (or TryExec) line, and the
// executables a producer reports that no entry names.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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

std::vector<std::string> dataFolders() {
  // The user's folder goes first because loadDesktopApps lets the first file with a given id win.
  std::vector<std::string> folders{dataHome()};
  std::string dirs = environment("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::stringstream split(dirs);
  for (std::string folder; std::getline(split, folder, ':');) {
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

// The program an Exec line starts: its first word, unquoted, looked up on
// PATH when it has no slash, with links resolved.
std::string programOf(const std::string& exec) {
  std::string word;
  size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  // A quoted first word may contain spaces: "/opt/My App/run" --new gives /opt/My App/run. With no
  // closing quote the rest of the line is taken. Backslash escapes are not interpreted.
  if (i < exec.size() && exec[i] == '"') {
    const size_t close = exec.find('"', i + 1);
    word = exec.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
  } else {
    const size_t space = exec.find(' ', i);
    word = exec.substr(i, space == std::string::npos ? std::string::npos : space - i);
  }
  // A word with a % holds a field code rather than a program, and a bare env would name the
  // launcher instead of the application; both give no program.
  if (word.empty() || word.find('%') != std::string::npos || word == "env") return {};
  std::error_code error;
  if (word.find('/') == std::string::npos) {
    std::stringstream path(environment("PATH").empty() ? "/usr/local/bin:/usr/bin:/bin" : environment("PATH"));
    for (std::string folder; std::getline(path, folder, ':');) {
      const fs::path candidate = fs::path(folder) / word;
      // The first executable match on PATH decides. If its links cannot be resolved the path comes
      // back empty, which the caller treats as no program.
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

int loadDesktopApps() {
  std::lock_guard<std::mutex> lock(mutex);
  int count = 0;
  std::map<std::string, bool> seenIds;  // an earlier folder hides a later one
  for (const std::string& folder : dataFolders()) {
    const fs::path root = fs::path(folder) / "applications";
    std::error_code error;
    // A data folder without applications/ sets error at once and is skipped without an exception.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
      // The desktop file id: the path below applications/ with '-' for '/'.
      std::string id = it->path().lexically_relative(root).string();
      // Turns kde/viewer.desktop into kde-viewer.desktop, so the id no longer depends on the
      // subfolder separator.
      for (char& c : id) c = c == '/' ? '-' : c;
      // The id is claimed before the file is read, so a user's entry marked Hidden also suppresses
      // the system entry with the same id.
      if (!seenIds.emplace(id, true).second) continue;
      const DesktopEntry entry = readEntry(it->path());
      if (!entry.application || entry.hidden) continue;
      // TryExec is preferred because it names the program alone, without arguments.
      const std::string program = programOf(!entry.tryExec.empty() ? entry.tryExec : entry.exec);
      if (program.empty()) continue;
      // emplace keeps the first id when several entries start the same program, so noteExecutable
      // answers with the earliest; every one of them is still listed in the catalogue.
      idByExecutable.emplace(program, id);
      const std::string stem = it->path().stem().string();
      // Data folders are looked for under both the entry's file name and the program's, since
      // applications use either.
      YmAppCatalog::instance().add(new YmLocalAppInfo(id, entry.name, fs::path(program).parent_path().string(),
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
  // A path that cannot be resolved, for instance because the file is gone, is looked up as given.
  const std::string key = error ? path : canonical.string();
  auto known = idByExecutable.find(key);
  // Searched before the noted paths, so once desktop entries are loaded, a path noted earlier
  // starts to answer with its entry id.
  if (known != idByExecutable.end()) return known->second;
  // Adds a path to the catalogue just once; repeated reports return the same id without building a
  // new record.
  if (!noted.count(path)) {
    noted[path] = true;
    const fs::path file(path);
    YmAppCatalog::instance().add(new YmLocalAppInfo(path, file.filename().string(), file.parent_path().string(),
                                                    dataLocationsOf({file.filename().string()})));
  }
  return path;
}

}  // namespace ym::siblings
