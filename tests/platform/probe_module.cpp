// A module with one export, for the loader tests.
#include "ym/platform/export.h"

extern "C" YM_EXPORT int ymPlatformProbe() { return 42; }
