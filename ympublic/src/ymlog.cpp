/*
 * Hides the names of registered folders in paths meant for the log, and looks up the core's log
 * writer. addSecretFolder keeps each folder in a process-wide list, in both string forms, so
 * either maskSecretFolder overload compares text without converting it. Both go through mask,
 * which returns the first match with the name replaced, or an unchanged copy. The list's mutex
 * guards adding and masking alike, and a folder must be added before paths in it can be masked.
 */
#include "ymcore/ymlog.h"

#include <mutex>
#include <type_traits>
#include <vector>

#include "ymcore/siblings.h"

namespace ym::log {
namespace {

constexpr size_t kMostSecretFolders = 16;  // a few seeds over a process's life

// One folder in both of the forms that paths are logged in.
struct SecretFolder {
  ym::wstring parent;
  ym::wstring name;
  std::string parentUtf8;
  std::string nameUtf8;
};

struct SecretFolders {
  std::mutex mutex;
  std::vector<SecretFolder> folders;
};

SecretFolders& secretFolders() {
  static SecretFolders* registry = new SecretFolders;  // outlives every static that logs
  return *registry;
}

// Folds A to Z only, independent of locale; other characters must match exactly.
template <class Char>
Char lowerAscii(Char unit) {
  return unit >= 'A' && unit <= 'Z' ? static_cast<Char>(unit - 'A' + 'a') : unit;
}

template <class Char>
bool sameIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// `path` with the folder's name written as "***" when the path lies in the
// folder (its parent, a separator, its name, then the end or a separator).
template <class Char>
bool maskIn(std::basic_string_view<Char> path, const std::basic_string<Char>& parent,
            const std::basic_string<Char>& name, std::basic_string<Char>& out) {
  using View = std::basic_string_view<Char>;
  const Char separator = static_cast<Char>(ym::os::kPathSeparator);
  const size_t nameAt = parent.size() + 1;
  const size_t end = nameAt + name.size();
  // The length test comes first because it keeps the indexing and substr calls below in range.
  if (path.size() < end || path[parent.size()] != separator) return false;
  if (!sameIgnoringAsciiCase(path.substr(0, parent.size()), View(parent)) ||
      !sameIgnoringAsciiCase(path.substr(nameAt, name.size()), View(name))) {
    return false;
  }
  if (end != path.size() && path[end] != separator) return false;
  out.assign(path.substr(0, nameAt));
  // Three stars whatever the name's length, so the length doesn't show either.
  out.append(3, static_cast<Char>('*'));
  out.append(path.substr(end));
  return true;
}

template <class Char>
std::basic_string<Char> mask(std::basic_string_view<Char> path) {
  SecretFolders& all = secretFolders();
  std::lock_guard<std::mutex> hold(all.mutex);
  std::basic_string<Char> out;
  for (const SecretFolder& folder : all.folders) {
    bool masked = false;
    if constexpr (std::is_same_v<Char, char>) {
      masked = maskIn(path, folder.parentUtf8, folder.nameUtf8, out);
    } else {
      masked = maskIn(path, folder.parent, folder.name, out);
    }
    if (masked) return out;
  }
  return std::basic_string<Char>(path);
}

}  // namespace

WriteFn resolveWriteLog() { return coreFunction<WriteFn>("writeLog"); }

void addSecretFolder(ym::wstring_view parent, ym::wstring_view name) {
  // An empty parent or name would make maskIn match paths outside any real folder.
  if (parent.empty() || name.empty()) return;
  SecretFolders& all = secretFolders();
  std::lock_guard<std::mutex> hold(all.mutex);
  for (const SecretFolder& known : all.folders) {
    if (known.parent == parent && known.name == name) return;
  }
  // When the list is full the oldest entry makes room: a 17th folder pushes out the first, whose
  // name is no longer masked from then on.
  if (all.folders.size() == kMostSecretFolders) all.folders.erase(all.folders.begin());
  all.folders.push_back({ym::wstring(parent), ym::wstring(name), ym::os::toUtf8(parent), ym::os::toUtf8(name)});
}

ym::wstring maskSecretFolder(ym::wstring_view text) { return mask(text); }

std::string maskSecretFolder(std::string_view utf8) { return mask(utf8); }

}  // namespace ym::log
