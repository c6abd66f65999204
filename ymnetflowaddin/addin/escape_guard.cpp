#include "addin/escape_guard.h"

#include <exception>

#include "ymcore/ymlog.h"

namespace ymnetflowaction {

void logEscapedException(const char* where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      YM_LOG_AS(ym::log::kError, where, where, "failed:", e.what());
    } catch (...) {
      YM_LOG_AS(ym::log::kError, where, where, "failed: unknown exception");
    }
  } catch (...) {
    // Not even the log line could be written; there is nowhere left to say it.
  }
}

}  // namespace ymnetflowaction
