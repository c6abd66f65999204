/*
 * Translates errno values into Windows codes and keeps each thread's latest failure for callers to
 * read back.
 */
#include "errors.h"

#include <cerrno>

#include "ym/platform/env.h"

namespace ym::os::posix {
namespace {

constexpr uint32_t kErrorPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
constexpr uint32_t kErrorDirNotEmpty = 145;  // ERROR_DIR_NOT_EMPTY

// Successful calls don't reset this, so it means something only right after a failure.
thread_local uint32_t lastError = 0;

}  // namespace

uint32_t windowsErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    // deleteFile raises EISDIR itself when given a folder, which callers then see as access
    // denied.
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return kErrorAlreadyExists;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    // For example, EINVAL stays 22 on Linux.
    default: return static_cast<uint32_t>(error);
  }
}

void failWithErrno(int error) { lastError = windowsErrorFromErrno(error); }

void failWithCode(uint32_t code) { lastError = code; }

uint32_t lastErrorOfThisThread() { return lastError; }

}  // namespace ym::os::posix
