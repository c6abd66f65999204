// The readers' side of the names store: a report's peers get the names
// their applications' traffic gave them in the report's range.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <string>
#include <utility>

#include "report/report.h"

namespace netflowhost {

// Why a reader shows addresses without names, said on `notes` once: a
// serve asked again and again says it again only when the reason changes.
class NamesNotice {
 public:
  NamesNotice(std::string command, std::ostream& notes) : command_(std::move(command)), notes_(notes) {}
  // `why` empty: the names were read.
  void say(const std::string& why);

 private:
  std::mutex mutex_;
  std::string command_;
  std::ostream& notes_;
  std::string said_;
};

// Reads the names standing in the report's range from the user's names
// store beside `databaseFile` and gives them to the report's peers. The
// store is only read: a user without one, or with one that cannot be read
// (damaged, of another build, another account's), gets addresses alone,
// which `notice` says.
void addLearntNames(Report& report, const std::filesystem::path& databaseFile, const std::string& user,
                    NamesNotice& notice);

}  // namespace netflowhost
