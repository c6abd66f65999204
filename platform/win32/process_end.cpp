// ExitProcess ends every other thread before it unloads the libraries; the
// loader says so through RtlDllShutdownInProgress, which ntdll exports
// without an import library entry, hence the lookup.
#include <windows.h>

#include "ym/platform/process_end.h"

namespace ym::os {

bool otherThreadsEndedByExit() {
  using ShutdownInProgressFn = BOOLEAN(WINAPI*)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto inProgress =
      ntdll ? reinterpret_cast<ShutdownInProgressFn>(
                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")))
            : nullptr;
  return inProgress && inProgress() != 0;
}

}  // namespace ym::os
