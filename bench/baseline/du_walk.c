#include "baseline/du_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

enum { kPathCapacity = 4096 };

/* `path` holds the folder's path, `length` characters long; entries are
 * appended in place and cut off again. Each entry is described as the
 * add-in's listing describes it: fstatat on the open folder without
 * following, and once more following when it is a link. */
static uint64_t walk(char* path, size_t length, uint64_t* fileCount) {
  DIR* dir = opendir(path);
  if (!dir) return 0;
  uint64_t total = 0;
  const struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    const size_t nameLength = strlen(name);
    if (length + 1 + nameLength + 1 > kPathCapacity) continue;
    path[length] = '/';
    memcpy(path + length + 1, name, nameLength + 1);
    struct stat own, st;
    if (fstatat(dirfd(dir), name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
      /* A link counts as what it leads to, a dangling one as itself. */
      if (!S_ISLNK(own.st_mode) || fstatat(dirfd(dir), name, &st, 0) != 0) st = own;
      if (S_ISDIR(st.st_mode)) {
        total += walk(path, length + 1 + nameLength, fileCount);
      } else {
        if (S_ISREG(st.st_mode)) total += (uint64_t)st.st_size;
        ++*fileCount;
      }
    }
    path[length] = '\0';
  }
  closedir(dir);
  return total;
}

uint64_t du_walk(const char* directory, uint64_t* fileCount) {
  char path[kPathCapacity];
  const size_t length = strlen(directory);
  if (length + 1 > kPathCapacity) return 0;
  memcpy(path, directory, length + 1);
  return walk(path, length, fileCount);
}
