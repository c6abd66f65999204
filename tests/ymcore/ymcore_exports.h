// The stand-in's exports as the tests call them directly, checked against
// the pointer types the product's modules resolve them as.
#pragma once

#include <type_traits>

#include "ymcore/ymcore.h"

extern "C" {
// C linkage keeps parameter types out of the symbol names, so the linker would not notice a
// declaration here that differs from the definition.
void writeLog(int level, const char* file, int line, const char* function, const char* message, size_t length);
Ym::TaskQueue* createTaskQueue(int kind);
void* loadYmLibrary(const ym::wchar* moduleName, const ym::wchar* reserved, int flags, int* status);
bool homeDirectory(int kind, ym::wchar* buffer, int capacity);
void createDirectories(const ym::wchar* path);
const char* getSecuritySeed();
Ym::SharedMemory* openSharedMemory(const ym::wchar* name, uint32_t size);
Ym::MmkvStore* mmkvWithID(const char* id, int mode, const char* cryptKey, const ym::wchar* rootDir);
Ym::Buffer* generateUuid();
}

// is_same_v accepts no conversion: a changed parameter, return type or const on either side stops
// the build here instead of upsetting a call at run time. A function added above needs its own
// line here to be covered.
static_assert(std::is_same_v<decltype(&writeLog), YmWriteLogFn>);
static_assert(std::is_same_v<decltype(&createTaskQueue), YmCreateTaskQueueFn>);
static_assert(std::is_same_v<decltype(&loadYmLibrary), YmLoadYmLibraryFn>);
static_assert(std::is_same_v<decltype(&homeDirectory), YmHomeDirectoryFn>);
static_assert(std::is_same_v<decltype(&createDirectories), YmCreateDirectoriesFn>);
static_assert(std::is_same_v<decltype(&getSecuritySeed), YmGetSecuritySeedFn>);
static_assert(std::is_same_v<decltype(&openSharedMemory), YmOpenSharedMemoryFn>);
static_assert(std::is_same_v<decltype(&mmkvWithID), YmMmkvWithIdFn>);
static_assert(std::is_same_v<decltype(&generateUuid), YmGenerateUuidFn>);
