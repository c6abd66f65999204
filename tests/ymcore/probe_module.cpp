// A module with one export, for the verified loader to load.
#include "ym/platform/export.h"

extern "C" YM_EXPORT int ymcoreProbeAnswer() { return 42; }
