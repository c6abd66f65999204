// The product's home folder of one session: every file the stand-ins and
// the add-in write (database, log, settings, event logs, "%appdata%")
// stays inside it.
#pragma once

#include <filesystem>
#include <string>

namespace netflowhost {

struct ProductHome {
  std::filesystem::path home;  // absolute
  std::string seed;            // the security seed the base library answers
  // Only read what the home holds: no folder, log, event folder or
  // settings file is created (the report and the dump).
  bool readOnly = false;
};

// Creates the folder (unless read-only) and points HOME, the roaming
// application-data folder (where the OS lets a process do that), the base
// library's home, seed and log file, the settings store and the event-log
// folder inside it. Call before the add-in is loaded.
void enterProductHome(const ProductHome& where);

// True where the add-in's own roaming folder can be pointed at the home's
// (POSIX, through XDG_CONFIG_HOME). On Windows the add-in asks the system
// for the account's folder and nothing moves it.
bool addinFindsRoamingFolderInHome();

// Closes what the stand-ins keep open inside the home (log file, event
// databases, settings file), so that the folder can be removed.
void leaveProductHome();

// Where the host keeps its own files inside a home: the application list
// it set up (so a later report can show the same names) and dump output.
std::filesystem::path hostFolder(const std::filesystem::path& home);

// The roaming application-data folder that "%appdata%" stands for.
std::filesystem::path roamingFolder(const std::filesystem::path& home);

// Creates `folder` and every missing parent as this account's alone (0700
// whatever the umask); false when it cannot.
bool createOwnFolders(const std::filesystem::path& folder);

// Creates or narrows `file` to this account's alone (0600) before it is
// written; false when it cannot (or is a link).
bool prepareOwnFile(const std::filesystem::path& file);

// A fresh folder under the system's temporary folder, named by `prefix`
// and a unique part.
std::filesystem::path makeTemporaryHome(const std::string& prefix);

// `text` as an absolute path (relative to the working folder).
std::filesystem::path absoluteFolder(const std::string& text);

}  // namespace netflowhost
