// How much disk an application occupies: its install folder, its data
// folders, and the files in them.
#pragma once

#include <cstdint>
#include <string>

#include "ym/platform/text.h"

namespace ymnetflowaction {

class YmAppFileBuz {
 public:
  // The process's one instance; it holds no state.
  static YmAppFileBuz& instance();

  // Measures the application the centre knows by `appId`. The caller zeroes
  // the outputs: appSize is set from the install folder, dataSize grows by
  // every data folder, fileCount is set to the files of both. An application
  // the centre does not know leaves the outputs untouched.
  void getAppSize(const std::string& appId, uint64_t& appSize, uint64_t& dataSize, uint64_t& fileCount);

  // Bytes of every file below `directory`, adding the number of files to
  // fileCount. A folder that cannot be listed contributes nothing. A folder
  // reached twice through two paths is counted twice, but the walk never
  // descends into a folder that is already on its own path (a link to an
  // ancestor), which would otherwise never end.
  static uint64_t getDirSize(const ym::wstring& directory, uint64_t& fileCount);

 private:
  YmAppFileBuz() = default;
};

}  // namespace ymnetflowaction
