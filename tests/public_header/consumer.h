// A product host's use of a query session, written against the public
// header only.
#pragma once

#include <cstdint>

#include "ymnetflowaction/appnetflowaction.h"

// Reads a week of one application's history through `openQuerySession` and
// returns the bytes it sent and received, or -1 when no session was given.
int64_t weekOfTraffic(YmNetflowOpenQuerySessionFn openQuerySession, uint64_t now);
