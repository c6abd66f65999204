// The stand-in's exports, declared once: the library defines them, and the
// tests and helper programs that link its objects call them directly. Each
// has exactly the pointer type the product's modules resolve it as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ym/platform/export.h"
#include "ymcore/ymcore.h"

#if defined(YMCORE_BUILDING)
#define YMCORE_API YM_EXPORT
#else
#define YMCORE_API
#endif

extern "C" {
YMCORE_API void writeLog(int level, const char* file, int line, const char* function, const char* message,
                         size_t length);
YMCORE_API Ym::TaskQueue* createTaskQueue(int kind);
YMCORE_API void* loadYmLibrary(const ym::wchar* moduleName, const ym::wchar* reserved, int flags, int* status);
YMCORE_API bool homeDirectory(int kind, ym::wchar* buffer, int capacity);
YMCORE_API void createDirectories(const ym::wchar* path);
YMCORE_API const char* getSecuritySeed();
YMCORE_API Ym::SharedMemory* openSharedMemory(const ym::wchar* name, uint32_t size);
YMCORE_API Ym::MmkvStore* mmkvWithID(const char* id, int mode, const char* cryptKey, const ym::wchar* rootDir);
YMCORE_API Ym::Buffer* generateUuid();
}

static_assert(std::is_same_v<decltype(&writeLog), YmWriteLogFn>);
static_assert(std::is_same_v<decltype(&createTaskQueue), YmCreateTaskQueueFn>);
static_assert(std::is_same_v<decltype(&loadYmLibrary), YmLoadYmLibraryFn>);
static_assert(std::is_same_v<decltype(&homeDirectory), YmHomeDirectoryFn>);
static_assert(std::is_same_v<decltype(&createDirectories), YmCreateDirectoriesFn>);
static_assert(std::is_same_v<decltype(&getSecuritySeed), YmGetSecuritySeedFn>);
static_assert(std::is_same_v<decltype(&openSharedMemory), YmOpenSharedMemoryFn>);
static_assert(std::is_same_v<decltype(&mmkvWithID), YmMmkvWithIdFn>);
static_assert(std::is_same_v<decltype(&generateUuid), YmGenerateUuidFn>);
