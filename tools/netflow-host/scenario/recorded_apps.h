// The applications a recording knew, for whoever reads its home later.
//
// The monitor names applications through the centre's system source: this
// machine's desktop entries, and executables it sees. It remembers each
// executable in the home (scene.h) and notes there which data folders the
// desktop entries came from. A reader of the home lists the same again:
// the remembered applications, the desktop entries of those folders when
// the home was recorded on this machine, and any other application with
// rows under its bare id, so that no application with rows is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace netflowhost {

// The monitor's side: the applications remembered in the home, the
// desktop entries of this machine's data folders and of those earlier
// recordings of this machine read (noted in the home for its readers), and
// a bare record for any other id, so that the merge, which leaves out what
// the centre does not know, keeps every application. The number of desktop
// applications.
int32_t knowAppsForRecording(const std::filesystem::path& home);
// Remembers application `id` in the home as the centre lists it now (name
// and install location).
void rememberSeenApp(const std::filesystem::path& home, const std::string& id);

// The readers' side (report, serve): the centre as the recording knew it.
// Safe to call again (serve does, per request): what a monitor beside the
// reader remembered since is added.
void knowRecordedApps(const std::filesystem::path& home);

// This machine's identity as the system keeps it (machine-id); empty when
// it has none.
std::string machineIdentity();

}  // namespace netflowhost
