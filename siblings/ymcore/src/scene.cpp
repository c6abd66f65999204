/*
 * Keeps one set of process-wide settings behind plain getter and setter functions. The two on/off
 * flags are atomics and need no lock, while the home folder, the seed and the refused names share
 * one mutex. Getters return copies, apart from the seed, which goes out as a bare pointer and so
 * depends on its text never being freed.
 */
#include "scene.h"

#include <atomic>
#include <mutex>
#include <set>

#include "ym/platform/env.h"
#include "ymcore_control.h"

namespace ymcore {
namespace {

// Windows module names compare without regard to ASCII case.
std::string foldedName(std::string name) {
  for (char& c : name) {
    // Bytes outside A to Z, multi-byte UTF-8 included, pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

struct Scene {
  std::mutex mutex;
  std::atomic<bool> silent{false};
  std::atomic<bool> verification{true};
  bool homeSet = false;
  ym::wstring home;
  // Every seed ever set, so that a pointer handed out stays valid.
  std::set<std::string> seeds{YMCORE_DEFAULT_SEED};
  // Points into a set node. Inserting never moves nodes and nothing erases from seeds, so the
  // pointer holds. It must stay declared after seeds, which its initializer reads.
  const char* seed = seeds.begin()->c_str();
  std::set<std::string> refused;  // folded names
};

Scene& scene() {
  static Scene* instance = new Scene();  // never destroyed, see scene.h
  return *instance;
}

// The account's home as the OS keeps it: HOME on POSIX, USERPROFILE on
// Windows.
ym::wstring environmentHome() {
  ym::wstring value;
  if (!ym::os::env().variable(ym::os::homeVariable(), value)) return {};
  return value;
}

}  // namespace

bool silent() { return scene().silent.load(std::memory_order_acquire); }
void setSilent(bool on) { scene().silent.store(on, std::memory_order_release); }

ym::wstring homeFolder() {
  Scene& s = scene();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.homeSet) return s.home;
  }
  return environmentHome();
}

void setHomeFolder(const char* utf8Path) {
  Scene& s = scene();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Null or empty drops the override, so homeFolder goes back to the environment instead of
  // answering an empty path.
  s.homeSet = utf8Path && *utf8Path;
  s.home = s.homeSet ? ym::os::fromUtf8(utf8Path) : ym::wstring();
}

const char* securitySeed() {
  Scene& s = scene();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.seed;
}

void setSecuritySeed(const char* seed) {
  Scene& s = scene();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Setting a seed already in the set adds nothing and yields the earlier pointer; null keeps the
  // set and only makes securitySeed answer null.
  s.seed = seed ? s.seeds.insert(seed).first->c_str() : nullptr;
}

bool moduleRefused(ym::wstring_view windowsName) {
  // Both this lookup and setModuleRefused fold the name, so refusing "YmApps.DLL" also matches
  // "ymapps.dll".
  const std::string name = foldedName(ym::os::toUtf8(windowsName));
  Scene& s = scene();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.refused.count(name) != 0;
}

void setModuleRefused(const char* utf8Name, bool refused) {
  if (!utf8Name || !*utf8Name) return;
  const std::string name = foldedName(utf8Name);
  Scene& s = scene();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (refused) {
    s.refused.insert(name);
  } else {
    s.refused.erase(name);
  }
}

bool verificationOn() { return scene().verification.load(std::memory_order_acquire); }
void setVerification(bool on) { scene().verification.store(on, std::memory_order_release); }

void resetScene() {
  Scene& s = scene();
  s.silent.store(false, std::memory_order_release);
  s.verification.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.homeSet = false;
  s.home.clear();
  // The set itself is not cleared, since callers may still hold pointers into it.
  s.seed = s.seeds.insert(YMCORE_DEFAULT_SEED).first->c_str();
  s.refused.clear();
}

}  // namespace ymcore
