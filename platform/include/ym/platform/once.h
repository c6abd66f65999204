// One-time initialisation that is safe against concurrent first calls.
#pragma once

#include <functional>

namespace ym::os {

// Opaque storage for the OS's one-time primitive; zero-initialised statics
// are ready to use.
struct OnceFlag {
  alignas(void*) unsigned char storage[sizeof(void*) * 2] = {};
};

// Runs `body` exactly once per flag, however many threads call at the same
// time; the others wait until it has run. Aborts the process when the OS
// primitive itself fails.
void runOnce(OnceFlag& flag, const std::function<void()>& body);

}  // namespace ym::os
