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

}  // namespace ym::siblings
