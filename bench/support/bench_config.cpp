/*
 * Turns an environment variable into a size; unset, empty, zero or text with trailing characters
 * such as "10k" gives the fallback.
 */
#include "support/bench_config.h"

#include <cstdlib>

namespace ymbench {

size_t sizeFromEnv(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0) return fallback;
  return static_cast<size_t>(value);
}

}  // namespace ymbench
