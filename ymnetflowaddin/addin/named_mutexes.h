// The two named mutexes the module keeps in existence while it is loaded.
//
// Other components of the product look for "moorgate" and "ravelin" to tell
// that the add-in is present; nothing ever waits on them.
#pragma once

#include <memory>

#include "ym/platform/env.h"

namespace ymnetflowaction {

class HeldNamedMutexes {
 public:
  // Opens each mutex, creating it when no mutex of that name exists; any
  // other failure leaves that one without a handle. Never throws.
  HeldNamedMutexes() noexcept;
  // Closes the handles that were obtained.
  ~HeldNamedMutexes() = default;
  HeldNamedMutexes(const HeldNamedMutexes&) = delete;
  HeldNamedMutexes& operator=(const HeldNamedMutexes&) = delete;

  // For testing.
  bool holdsMoorgate() const { return moorgate_ != nullptr; }
  bool holdsRavelin() const { return ravelin_ != nullptr; }

 private:
  std::unique_ptr<ym::os::NamedMutex> moorgate_;
  std::unique_ptr<ym::os::NamedMutex> ravelin_;
};

}  // namespace ymnetflowaction
