// This machine's own sources (Linux): the applications of the desktop
// entries plus the executables a producer reports, and IP geolocation from
// a packaged country database. Off until the host switches them on.
#pragma once

#include <string>

#include "ymapps/ymapps.h"

namespace ym::siblings {

// The system geolocation service when it is on, else null.
ipgeo::IYmIPGeo* systemGeo();

// Opens the country database and the country names; false with the reason.
bool startSystemGeo(const std::string& databasePath, const std::string& isoCodesFolder, std::string& whyNot);
// Lists the desktop applications in the catalogue; their number.
int loadDesktopApps();
// The id of the application an executable belongs to (a desktop entry id,
// else the path itself), adding the executable to the catalogue when new.
std::string noteExecutable(const std::string& path);

}  // namespace ym::siblings
