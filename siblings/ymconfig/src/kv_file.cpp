#include "kv_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ym/platform/owner_only_file.h"

namespace ym::siblings {

namespace fs = std::filesystem;

namespace {

std::mutex observerLock;
SaveObserver observer = nullptr;
void* observerContext = nullptr;

void notifySave(int32_t stage) {
  SaveObserver call;
  void* context;
  {
    // Copying both under the lock means a function is never paired with another's context. The
    // call happens after the lock is released, so an observer may itself call setSaveObserver
    // without deadlock.
    std::lock_guard<std::mutex> hold(observerLock);
    call = observer;
    context = observerContext;
  }
  if (call) call(stage, context);
}

}  // namespace

void setSaveObserver(SaveObserver newObserver, void* context) {
  std::lock_guard<std::mutex> hold(observerLock);
  observer = newObserver;
  observerContext = context;
}

LoadResult loadKVFile(const std::string& path, KVMap& out) {
  out.clear();
  const fs::path file = fs::u8path(path);
  std::error_code ec;
  if (!fs::exists(file, ec)) return LoadResult::missing;
  std::ifstream in(file, std::ios::binary);
  if (!in) return LoadResult::unreadable;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions off, malformed or empty content yields a discarded value, which fails the
  // object test below and gives unreadable.
  const nlohmann::json doc = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return LoadResult::unreadable;
  if (auto strings = doc.find("strings"); strings != doc.end() && strings->is_object()) {
    for (auto it = strings->begin(); it != strings->end(); ++it) {
      if (it.value().is_string()) out[it.key()] = KVValue{false, 0, it.value().get<std::string>()};
    }
  }
  if (auto ints = doc.find("ints"); ints != doc.end() && ints->is_object()) {
    for (auto it = ints->begin(); it != ints->end(); ++it) {
      // This section is read second, so a key present in both ends up as an integer. Values of
      // another type are skipped: 1.5 under "ints" is dropped.
      if (it.value().is_number_integer()) out[it.key()] = KVValue{true, it.value().get<int64_t>(), {}};
    }
  }
  return LoadResult::loaded;
}

bool saveKVFile(const std::string& path, const KVMap& values) {
  nlohmann::json strings = nlohmann::json::object();
  nlohmann::json ints = nlohmann::json::object();
  for (const auto& [key, value] : values) {
    if (value.isInt) {
      ints[key] = value.number;
    } else {
      strings[key] = value.text;
    }
  }
  const nlohmann::json doc = {{"strings", strings}, {"ints", ints}};
  // Text that is not UTF-8 is written with replacement characters rather
  // than failing the whole file.
  const std::string content = doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);

  const fs::path file = fs::u8path(path);
  fs::path temporary = file;
  temporary += ".tmp";
  {
    // The settings hold the merge watermark: the account's own file (0600),
    // whatever the umask, and the rename below keeps that mode.
    if (!ym::os::prepareOwnerOnlyFile(ym::os::fromUtf8(temporary.u8string()))) return false;
    std::ofstream outFile(temporary, std::ios::binary | std::ios::trunc);
    if (!outFile) return false;
    outFile.write(content.data(), static_cast<std::streamsize>(content.size()));
    outFile.flush();
    if (!outFile) return false;
  }
  notifySave(kSaveWritten);
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) {
    // Some runtimes refuse to rename over an existing file; replacing it in
    // two steps loses atomicity but not the settings.
    ec.clear();
    fs::remove(file, ec);
    fs::rename(temporary, file, ec);
  }
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  notifySave(kSaveReplaced);
  return true;
}

}  // namespace ym::siblings
