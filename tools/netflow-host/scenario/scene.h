// The product around the add-in: installed applications, the geolocation
// table, privacy events and files on disk, set through the stand-ins'
// control functions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/time_values.h"

namespace netflowhost {

// Relative install and data paths are taken under `home`; "%appdata%" is
// left for the add-in to expand where its roaming folder follows the home
// (POSIX), and is the home's roaming folder already elsewhere (Windows). The folders are created. Every
// application added is also remembered in the home, so that a later report
// in another process knows the same names.
void addApps(const nlohmann::json& apps, const std::filesystem::path& home, const std::string& where);
// Remembers one application the centre lists already (its paths final,
// as the centre gives them) in `home`, for a later process; creates no
// folder but the host's own.
void rememberListedApp(const nlohmann::json& app, const std::filesystem::path& home);
// Brings back the applications remembered in `home` (none when missing).
void restoreApps(const std::filesystem::path& home);
// The ids of the applications remembered in `home`.
std::vector<std::string> rememberedAppIds(const std::filesystem::path& home);

void addGeo(const nlohmann::json& entries, const std::string& where);

// Events need "source", "status", "time"; "user" defaults to `defaultUser`
// and "detail" to no text. Times may be written as "@now-N".
void addEvents(const nlohmann::json& events, const std::string& defaultUser, const Moment& moment,
               const std::string& where);

// Creates each file (its folders too) with the given size, sparse.
void createFiles(const nlohmann::json& files, const std::filesystem::path& home, const std::string& where);

}  // namespace netflowhost
