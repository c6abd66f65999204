// Keeps exceptions inside the add-in.
//
// The exports run on the host's threads and the observer operations on the
// sibling libraries' threads: an exception leaving either would end someone
// else's process. Each such entry runs its body under runGuarded.
#pragma once

namespace ymnetflowaction {

// Logs the exception being handled at error level under `where`. Call it
// only from inside a catch block; it never throws.
void logEscapedException(const char* where) noexcept;

// Runs `body`; an exception is logged under `where` and goes no further.
template <class F>
void runGuarded(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (...) {
    logEscapedException(where);
  }
}

}  // namespace ymnetflowaction
