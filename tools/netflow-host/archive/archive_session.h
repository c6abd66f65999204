// The archive as a command finds it: the user's archive store, filled from
// the add-in's aggregates before it is read, or, where the store may not be
// had (another account's home, a newer build's file, no key), an archive in
// memory filled from the database alone, with the reason.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/archive_fill.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

struct ArchiveSession {
  std::unique_ptr<Archive> archive;
  // How it went, for the views: "opened", "created", "upgraded from version 1",
  // "rebuilt: ...", "unavailable: ... (the database alone is shown)".
  std::string note;
  FillResult fill;
};

// Opens the archive of `userId` beside `databaseFile` and fills it through
// `facade` as of `now`. A damaged store met while filling is set aside,
// made anew and filled again from what the add-in still holds.
ArchiveSession openFilledArchive(const std::filesystem::path& databaseFile, const std::string& userId,
                                 ymnetflowaction::AppNetflowAction& facade, uint64_t now);

}  // namespace netflowhost
