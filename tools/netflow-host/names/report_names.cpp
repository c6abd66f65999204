#include "names/report_names.h"

#include <ostream>

#include "names/names_store.h"
#include "report/peer_names.h"

namespace netflowhost {

void addLearntNames(Report& report, const std::filesystem::path& databaseFile, const std::string& user,
                    const std::string& command, std::ostream& notes) {
  try {
    const std::unique_ptr<NamesStore> store = NamesStore::openForReading(databaseFile, user);
    if (!store) return;
    attachNames(report, store->standingIn(static_cast<int64_t>(report.start), static_cast<int64_t>(report.end)));
  } catch (const std::exception& e) {
    notes << command << ": the names of peers cannot be read, addresses are shown alone: " << e.what() << "\n";
  }
}

}  // namespace netflowhost
