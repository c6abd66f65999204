/*
 * Measures an application by asking the application centre for its install and data locations and
 * adding up the files below each one. Locations arrive as UTF-8 and are widened, and a
 * roaming-folder placeholder in a data location is filled in before the walk. The recursive walk
 * returns bytes and adds to a file counter handed down by reference, while a list of folder
 * identities keeps it from looping through links.
 */
#include "appFile/ym_app_file_buz.h"

#include <vector>

#include "ym/platform/env.h"
#include "ymapps/ymapps.h"
#include "ymcore/siblings.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {
namespace {

using ym::log::kError;
using ym::log::kInfo;

const ym::wstring kAppDataPlaceholder = YM_W("%appdata%");
// The roaming folder is read into a buffer of this many units, terminator
// included; a longer path does not fit and counts as unavailable.
constexpr size_t kRoamingFolderCapacity = 256;

// A path of 255 units is returned; one of 256 gives an empty string, because the terminator needs
// the last place.
ym::wstring roamingFolder() {
  ym::wstring folder = ym::os::env().roamingAppDataFolder();
  if (folder.size() >= kRoamingFolderCapacity) return ym::wstring();
  return folder;
}

// The folders on the walk's current path, by identity.
using WalkPath = std::vector<ym::os::FolderIdentity>;

// The path holds only the folders between the start and the current one, not everything visited.
// With folders B and C both linking to D, D is walked and counted under each; a link inside D back
// to B's parent adds 0.
uint64_t walk(const ym::wstring& directory, uint64_t& fileCount, WalkPath& path) {
  auto& env = ym::os::env();
  ym::os::FolderIdentity self;
  // A folder whose identity cannot be read is still walked, but it is not put on the path and so
  // cannot be recognised as an ancestor.
  const bool known = env.folderIdentity(directory, self);
  if (known) {
    for (const auto& ancestor : path) {
      if (ancestor == self) return 0;  // a link back up the walk
    }
    path.push_back(self);
  }
  const ym::wstring prefix = directory + ym::os::kPathSeparator + ym::os::kPathSeparator;
  uint64_t total = 0;
  env.listDirectory(directory, [&](const ym::os::DirEntry& entry) {
    // Following ".." would carry the walk out of the starting folder into its parent, which is not
    // on the path.
    if (entry.name == YM_W(".") || entry.name == YM_W("..")) return;
    if (entry.isDirectory) {
      total += walk(prefix + entry.name, fileCount, path);
    } else {
      total += entry.size;
      ++fileCount;
    }
  });
  // Pops only what this call pushed, so the path is back to the caller's state before the next
  // sibling is walked.
  if (known) path.pop_back();
  return total;
}

}  // namespace

YmAppFileBuz& YmAppFileBuz::instance() {
  static YmAppFileBuz* buz = new YmAppFileBuz();  // never destroyed
  return *buz;
}

uint64_t YmAppFileBuz::getDirSize(const ym::wstring& directory, uint64_t& fileCount) {
  WalkPath path;
  return walk(directory, fileCount, path);
}

void YmAppFileBuz::getAppSize(const std::string& appId, uint64_t& appSize, uint64_t& dataSize,
                              uint64_t& fileCount) {
  YM_LOG(kInfo, "appFileBuz, getAppSize, appId", appId);
  auto getCenter = ym::siblingFunction<YmGetLocalAppCenterExFn>(YMAPPS_MODULE, "GetLocalAppCenterEx");
  ymapps::LocalAppCenterEx* center = getCenter ? getCenter() : nullptr;
  ymapps::LocalAppInfo* info = center ? center->findApp(appId.c_str()) : nullptr;
  if (!info) {
    YM_LOG(kError, "appFileBuz, getAppSize, spAppInfo is nil");
    return;
  }
  // The single release is at the end of the function, so a new early return below this line would
  // have to release as well.
  info->addRef();  // our own reference for this measurement

  // Install and data files are counted apart and joined at the end: 3 install files and data
  // folders of 10 and 5 give a fileCount of 18.
  uint64_t installFiles = 0;
  if (const char* install = info->installLocation()) {
    appSize = getDirSize(ym::os::fromUtf8(install), installFiles);
    YM_LOG(kInfo, "appFileBuz, getAppSize, instPath:", ym::log::path(install));
  } else {
    YM_LOG(kError, "appFileBuz, getAppSize, install location is nil");
  }

  uint64_t dataFiles = 0;
  const int32_t locations = info->dataLocationCount();
  for (int32_t i = 0; i < locations; ++i) {
    const char* location = info->dataLocation(i);
    if (!location) continue;
    ym::wstring path = ym::os::fromUtf8(location);
    // Only the first occurrence is replaced, and the match is case-sensitive.
    const size_t at = path.find(kAppDataPlaceholder);
    if (at != ym::wstring::npos) path.replace(at, kAppDataPlaceholder.size(), roamingFolder());
    YM_LOG(kInfo, "appFileBuz, getAppSize, data location path:", ym::log::path(path));
    dataSize += getDirSize(path, dataFiles);
  }
  fileCount = installFiles + dataFiles;

  const char* name = info->name();
  YM_LOG(kInfo, "appFileBuz, getAppSize, end, appName:", name ? name : "", ", appSize:", appSize,
         ", dataSize:", dataSize, ", fileCount:", fileCount);
  info->release();
}

}  // namespace ymnetflowaction
