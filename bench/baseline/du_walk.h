/* The file pass's baseline: a du-style walk with plain readdir and fstatat.
 * This is the one place of the project outside the platform layer that
 * calls the POSIX file API directly; it is the yardstick, not the product. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of every regular file below `directory`; adds the number of files
 * to *fileCount. Folders that cannot be opened contribute nothing. */
uint64_t du_walk(const char* directory, uint64_t* fileCount);

#ifdef __cplusplus
}
#endif
