// The store file: a JSON object {"strings": {key: text}, "ints": {key: n}}.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ym::siblings {

struct KVValue {
  bool isInt = false;
  int64_t number = 0;
  std::string text;
};

using KVMap = std::map<std::string, KVValue>;

enum class LoadResult { loaded, missing, unreadable };

// Reads the file at the UTF-8 `path` into `out` (emptied first).
LoadResult loadKVFile(const std::string& path, KVMap& out);

// Writes `values` to a temporary file beside `path` and renames it over
// `path`, so a reader sees the old file or the new one, never a part.
bool saveKVFile(const std::string& path, const KVMap& values);

// Called by saveKVFile with kSaveWritten once the temporary file is
// complete and before it replaces the store file, and with kSaveReplaced
// once it has; null stops the calls.
using SaveObserver = void (*)(int32_t stage, void* context);
inline constexpr int32_t kSaveWritten = 1;
inline constexpr int32_t kSaveReplaced = 2;
void setSaveObserver(SaveObserver observer, void* context);

}  // namespace ym::siblings
