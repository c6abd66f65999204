// Where a user's database lives, the name of the lock that guards it, and
// the key it is encrypted with.
//
// Layout under the user's home folder (each folder created on demand):
//   home / "Documents" / security seed / user id / "netflowaction" / "netflow.dat"
// where a seed with separators nests folders (see seedFolderPath).
// An empty part swallows every part after it up to the folder's own name
// (see joinPath), so an empty seed or user id drops its level.
//
// The base library's calls (homeDirectory, createDirectories,
// getSecuritySeed) are looked up at each use; a missing one is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "ym/platform/text.h"

namespace ymnetflowaction {

// a + separator + b when both are non-empty; otherwise a unchanged.
ym::wstring joinPath(const ym::wstring& a, const ym::wstring& b);

// The security seed as the base library gives it ("" when unavailable).
std::string securitySeed();

// The seed's folder below "Documents": the seed's parts between '/' and
// '\\' nest as folders, each part named by os::entryNameFromBytes (its
// valid UTF-8 as it is, any other byte as a character of its own). Empty
// for an empty seed. False when the seed would leave its folder or reach
// another seed's or user's: an empty part (a leading separator, an absolute
// or network form, a doubled or trailing separator), "." or "..", a
// drive-qualified start ("C:"), a NUL, or a part no name on this OS can be.
bool seedFolderPath(const std::string& seed, ym::wstring& out);

// The base library's createDirectories: every missing folder of `path`, the
// last one included. Skipped when the base library is unavailable.
void createDirectories(const ym::wstring& path);

// Whether the path functions below create the folders they name (the
// add-in's own use) or only name them (a reader's).
enum class Folders { Make, Leave };

// home / "Documents", created.
ym::wstring getDocumentsDirectory(Folders folders = Folders::Make);
// getDocumentsDirectory() / the seed's folder, created; empty when the seed
// has no folder (seedFolderPath).
ym::wstring getSeedDirectory(Folders folders = Folders::Make);
// getSeedDirectory() / joinPath(userId, folderName); not created.
ym::wstring getUserFolder(const std::string& userId, const ym::wstring& folderName,
                          Folders folders = Folders::Make);
// The user folder "netflowaction", created, + separator + "netflow.dat".
ym::wstring getDatabasePath(const std::string& userId, Folders folders = Folders::Make);
// The user folder "netflowaction1", created.
ym::wstring getStaleFolderPath(const std::string& userId);

// True when `text` is well-formed UTF-8 (no stray, overlong or truncated
// sequences, no encoded surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string& text);

// True when `part` may go into a path as it is: empty (it is then dropped)
// or a single component that cannot climb or leave its folder (no '/',
// '\\', ':' or NUL, not "." or "..") and that names it exactly: valid UTF-8,
// since the folder's name is its UTF-16 form and ill-formed bytes would
// share one replacement character with other ids.
bool isSafePathPart(const std::string& part);

// True when the user folder of `userId` (seed folder / user id) exists
// under exactly that name. Where the file system matches names without
// regard to case, or knows a folder under a second name, another id's
// folder can answer to this id; it is not this id's to use. An empty id has
// no folder of its own and always passes.
bool ownsUserFolder(const std::string& userId, Folders folders = Folders::Make);

// Size in bytes, or -1 when the file cannot be examined.
int64_t getFileSize(const ym::wstring& path);

// Deletes every file directly in `folder`, then removes the folder itself
// when it has become empty. Links are never followed: a `folder` that is a
// link is removed as a link, and an entry that is a link is removed itself,
// whatever it leads to; sub-folders stay. All failures are ignored; nothing
// is touched when the folder cannot be listed. Throws std::out_of_range on
// an empty folder text.
void removeFolderFiles(const ym::wstring& folder);

// "Global\\VEL-LOCK-" + the digest of the path with A-Z lower-cased, so that
// every spelling of one file in letter case shares one lock. The digest is
// missing (the prefix alone) when the digest service is unavailable.
ym::wstring makeDatabaseLockName(const ym::wstring& databasePath);

// The user's database key (lower-case digest text); empty when no key can
// be derived because the digest service is unavailable or fails.
std::string makeDatabaseKey(const std::string& userId);

}  // namespace ymnetflowaction
