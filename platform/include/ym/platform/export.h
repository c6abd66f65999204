// Marks a function as part of a module's public surface.
//
// Everything else in our modules is hidden (hidden visibility by default on
// ELF, no dllexport on PE), so the add-in leaves exactly the functions that
// carry YM_EXPORT visible.
#pragma once

#if defined(_WIN32)
#define YM_EXPORT __declspec(dllexport)
#else
#define YM_EXPORT __attribute__((visibility("default")))
#endif
