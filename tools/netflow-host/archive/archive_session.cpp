/*
 * Opens a user's store, records how that went in a note, and fills the archive before handing it
 * out. An unavailable store is replaced by an archive in memory, so the fill that follows is the
 * same for both.
 */
#include "archive/archive_session.h"

namespace netflowhost {

ArchiveSession openFilledArchive(const std::filesystem::path& databaseFile, const std::string& userId,
                                 ymnetflowaction::AppNetflowAction& facade, uint64_t now) {
  ArchiveSession session;
  ZoneCache zones;
  try {
    auto store = HostStore::open(databaseFile, userId, archiveSchema());
    switch (store->opening()) {
      case StoreOpening::upgraded:
        session.note = "upgraded from version " + std::to_string(store->foundVersion());
        break;
      case StoreOpening::rebuilt: session.note = "rebuilt: " + store->note(); break;
      default: session.note = storeOpeningName(store->opening());
    }
    session.archive = Archive::inStore(std::move(store));
  } catch (const StoreUnavailable& e) {
    session.note = std::string("unavailable: ") + e.what() + " (only what the add-in's database holds is shown)";
    session.archive = Archive::inMemory();
  }
  try {
    session.fill = fillArchive(*session.archive, facade, now, zones);
  } catch (const StoreRebuilt& e) {
    // The rebuild replaces the note made at opening. A second StoreRebuilt, from the refill, is
    // not caught here and reaches the caller.
    session.note = std::string("rebuilt: ") + e.what();
    session.fill = fillArchive(*session.archive, facade, now, zones);
  }
  return session;
}

}  // namespace netflowhost
