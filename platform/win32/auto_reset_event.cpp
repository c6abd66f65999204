// Auto-reset events: the system's own, unnamed.
#include <windows.h>

#include "win32_env.h"

namespace ym::os::win32 {
namespace {

// Owns the handle and closes it once, in the destructor; a copy would close it a second time, so
// copying is deleted.
class AutoResetEvent final : public Event {
 public:
  explicit AutoResetEvent(HANDLE handle) : handle_(handle) {}
  ~AutoResetEvent() override { ::CloseHandle(handle_); }
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  bool set() override { return ::SetEvent(handle_) != FALSE; }

  // A successful wait also resets the event, so one set lets a single waiter through.
  WaitResult wait(uint32_t ms) override {
    switch (::WaitForSingleObject(handle_, ms)) {
      case WAIT_OBJECT_0: return WaitResult::signalled;
      case WAIT_TIMEOUT: return WaitResult::timeout;
      default: return WaitResult::failed;
    }
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<Event> Win32Env::createAutoResetEvent() {
  // The first FALSE selects auto-reset, the second starts the event unsignalled.
  HANDLE handle = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!handle) return nullptr;
  return std::make_unique<AutoResetEvent>(handle);
}

}  // namespace ym::os::win32
