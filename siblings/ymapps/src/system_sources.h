// This machine's own sources (Linux): the applications of the desktop
// entries plus the executables a producer reports, and IP geolocation from
// a packaged country database. Off until the host switches them on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ymapps/ymapps.h"

namespace ym::siblings {

// The system geolocation service when it is on, else null.
ipgeo::IYmIPGeo* systemGeo();

// Opens the country database and the country names; false with the reason.
bool startSystemGeo(const std::string& databasePath, const std::string& isoCodesFolder, std::string& whyNot);
// The data folders whose "applications" folders hold the desktop entries:
// $XDG_DATA_HOME, then each of $XDG_DATA_DIRS (or their defaults).
std::vector<std::string> desktopDataFolders();
// Lists the desktop applications of `folders` in the catalogue (an
// earlier folder's entry hides a later one's); their number.
int loadDesktopApps(const std::vector<std::string>& folders);
// The install location of the program `executable`: its own folder (the
// one a link resolves into, /opt/NAME for a program under /opt), none when
// that folder is shared by unrelated programs (/usr/bin, a folder of PATH).
std::optional<std::string> installFolderOf(const std::string& executable);
// The id of the application an executable belongs to (a desktop entry id,
// else the path itself), adding the executable to the catalogue when new.
std::string noteExecutable(const std::string& path);

}  // namespace ym::siblings
