#include "storage/database_location.h"

#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/object_factory.h"
#include "ym/platform/env.h"
#include "ymcore/siblings.h"
#include "ymcore/ymcore.h"
#include "ymcore/ymlog.h"

#ifndef YM_KEY_GUID
#error "YM_KEY_GUID (the GUID-form text of the key derivation) comes from the build"
#endif

namespace ymnetflowaction {

namespace {

// Five groups of 8, 4, 4, 4 and 12 upper-case hexadecimal digits joined by
// hyphens.
constexpr bool isGuidForm(const char* text) {
  for (int i = 0; i < 36; ++i) {
    const char ch = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? ch != '-' : !((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) return false;
  }
  return text[36] == '\0';
}

constexpr char kKeyGuid[] = YM_KEY_GUID;
static_assert(sizeof(kKeyGuid) == 37 && isGuidForm(kKeyGuid),
              "YM_KEY_GUID must be 36 characters in GUID form with upper-case digits");

// Between the pieces of the key text; must never change, or every existing
// database stops opening.
constexpr char kKeySeparator = '|';

constexpr int kHomeUnits = 260;

ym::wstring homeDirectory() {
  auto home = ym::coreFunction<YmHomeDirectoryFn>("homeDirectory");
  if (!home) return ym::wstring();
  ym::wchar buffer[kHomeUnits] = {};
  if (!home(1, buffer, kHomeUnits)) return ym::wstring();
  buffer[kHomeUnits - 1] = 0;
  return ym::wstring(buffer);
}

// The digest service's text of `bytes`, as UTF-8 with every byte lower-cased;
// false when there is no digest.
bool lowerCaseDigest(const std::string& bytes, std::string& out) {
  ym::wstring text;
  if (!ObjectFactory::instance().makeDigest(bytes.data(), bytes.size(), text) || text.empty()) return false;
  out = ym::os::toUtf8(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return true;
}

}  // namespace

ym::wstring joinPath(const ym::wstring& a, const ym::wstring& b) {
  if (a.empty() || b.empty()) return a;
  return a + ym::os::kPathSeparator + b;
}

std::string securitySeed() {
  auto seed = ym::coreFunction<YmGetSecuritySeedFn>("getSecuritySeed");
  const char* text = seed ? seed() : nullptr;
  return text ? std::string(text) : std::string();
}

void createDirectories(const ym::wstring& path) {
  if (auto create = ym::coreFunction<YmCreateDirectoriesFn>("createDirectories")) create(path.c_str());
}

ym::wstring getDocumentsDirectory(Folders folders) {
  const ym::wstring documents = joinPath(homeDirectory(), YM_W("Documents"));
  if (folders == Folders::Make) createDirectories(documents);
  return documents;
}

bool seedFolderPath(const std::string& seed, ym::wstring& out) {
  out.clear();
  if (seed.empty()) return true;
  // "C:" alone or before a part would name a drive, wherever it stands.
  const auto first = static_cast<unsigned char>(seed[0]);
  if (seed.size() >= 2 && seed[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = seed.find_first_of("/\\", start);
    const std::string_view part(seed.data() + start, (end == std::string::npos ? seed.size() : end) - start);
    ym::wstring name;
    if (!ym::os::entryNameFromBytes(part, name)) return false;
    if (!out.empty()) out += ym::os::kPathSeparator;
    out += name;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

ym::wstring getSeedDirectory(Folders folders) {
  const ym::wstring documents = getDocumentsDirectory(folders);
  ym::wstring seed;
  if (!seedFolderPath(securitySeed(), seed)) return ym::wstring();
  // The key is derived from the seed: the paths that the log shows carry
  // this folder as "***".
  ym::log::addSecretFolder(documents, seed);
  const ym::wstring seedFolder = joinPath(documents, seed);
  if (folders == Folders::Make) createDirectories(seedFolder);
  return seedFolder;
}

ym::wstring getUserFolder(const std::string& userId, const ym::wstring& folderName, Folders folders) {
  return joinPath(getSeedDirectory(folders), joinPath(ym::os::fromUtf8(userId), folderName));
}

ym::wstring getDatabasePath(const std::string& userId, Folders folders) {
  const ym::wstring folder = getUserFolder(userId, YM_W("netflowaction"), folders);
  if (folders == Folders::Make) createDirectories(folder);
  return folder + ym::os::kPathSeparator + YM_W("netflow.dat");
}

ym::wstring getStaleFolderPath(const std::string& userId) {
  const ym::wstring folder = getUserFolder(userId, YM_W("netflowaction1"));
  createDirectories(folder);
  return folder;
}

bool isValidUtf8(const std::string& text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) continue;
    // The first continuation byte's range rules out overlong forms, encoded
    // surrogates and code points above U+10FFFF.
    int continuations;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuations = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuations = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (int k = 0; k < continuations; ++k, ++i) {
      if (i >= n) return false;
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < low || c > high) return false;
      low = 0x80;
      high = 0xBF;
    }
  }
  return true;
}

bool isSafePathPart(const std::string& part) {
  if (part.empty()) return true;
  if (part == "." || part == "..") return false;
  for (char ch : part) {
    if (ch == '/' || ch == '\\' || ch == ':' || ch == '\0') return false;
  }
  return isValidUtf8(part);
}

bool ownsUserFolder(const std::string& userId, Folders folders) {
  if (userId.empty()) return true;
  const ym::wstring name = ym::os::fromUtf8(userId);
  ym::wstring stored;
  return ym::os::env().storedName(getUserFolder(userId, ym::wstring(), folders), stored) && stored == name;
}

int64_t getFileSize(const ym::wstring& path) { return ym::os::env().fileSize(path); }

void removeFolderFiles(const ym::wstring& folder) {
  if (folder.empty()) throw std::out_of_range("removeFolderFiles: empty folder");
  ym::wstring own = folder;
  while (own.size() > 1 && own.back() == ym::os::kPathSeparator) own.pop_back();
  ym::os::Env& env = ym::os::env();
  // A folder that is a link leads out of the user's folder: only the link
  // itself goes.
  ym::os::DirEntry self{};
  if (env.describeEntry(own, self) && self.isLink) {
    env.removeLink(own);
    return;
  }
  // Held while its entries go, so that nothing can put a link in its place.
  std::unique_ptr<ym::os::HeldFolder> held = env.holdFolder(own);
  if (!held) return;
  // Listed first, removed after: the listing never sees its own changes.
  std::vector<ym::wstring> names;
  const bool listed = held->list([&](const ym::os::DirEntry& entry) {
    if (entry.isLink || !entry.isDirectory) names.push_back(entry.name);
  });
  if (!listed) return;
  for (const ym::wstring& name : names) held->removeEntry(name);
  held.reset();
  env.removeDirectory(own);
}

ym::wstring makeDatabaseLockName(const ym::wstring& databasePath) {
  ym::wstring lowered = databasePath;
  for (ym::wchar& unit : lowered) {
    if (unit >= 'A' && unit <= 'Z') unit = static_cast<ym::wchar>(unit - 'A' + 'a');
  }
  YM_LOG_AS(ym::log::kInfo, "makeDatabaseLockName", "makeDatabaseLockName pathFile[", ym::log::path(lowered), "]");
  // The digest is taken over the UTF-16 text as it lies in memory on the
  // product's platform: two bytes per unit, low byte first, no terminator.
  std::vector<unsigned char> bytes;
  bytes.reserve(lowered.size() * 2);
  for (ym::wchar unit : lowered) {
    const auto value = static_cast<uint16_t>(unit);
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
  }
  ym::wstring digest;
  ObjectFactory::instance().makeDigest(bytes.data(), bytes.size(), digest);
  return ym::wstring(YM_W("Global\\VEL-LOCK-")) + digest;
}

std::string makeDatabaseKey(const std::string& userId) {
  std::string inner;
  if (!lowerCaseDigest(std::string(kKeyGuid, 36), inner)) return std::string();
  std::string text = securitySeed() + kKeySeparator + inner;
  if (!userId.empty()) text += kKeySeparator + userId;
  std::string key;
  if (!lowerCaseDigest(text, key)) return std::string();
  return key;
}

}  // namespace ymnetflowaction
