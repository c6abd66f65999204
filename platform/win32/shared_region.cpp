// Named shared-memory regions: page-file backed file mappings.
#include <windows.h>

#include <cstdint>

#include "object_names.h"
#include "win32_env.h"

namespace ym::os::win32 {
namespace {

// Owns both the view and the handle, so copying is deleted: a second destructor would unmap and
// close them again.
class MappedRegion final : public SharedRegion {
 public:
  MappedRegion(HANDLE mapping, void* view, size_t size, bool created)
      : mapping_(mapping), view_(view), size_(size), created_(created) {}
  ~MappedRegion() override {
    ::UnmapViewOfFile(view_);
    ::CloseHandle(mapping_);
  }
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;

  void* data() override { return view_; }
  size_t size() const override { return size_; }
  bool created() const override { return created_; }

 private:
  HANDLE mapping_;
  void* view_;
  size_t size_;
  bool created_;
};

}  // namespace

std::unique_ptr<SharedRegion> Win32Env::openSharedRegion(wstring_view name, size_t size) {
  if (size == 0) {
    failWith(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::wstring objectName = kernelObjectName(name);
  const uint64_t wide = size;
  // The size is passed as two 32-bit halves: 0x100000010 bytes become high 1 and low 0x10.
  HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide),
                                        objectName.c_str());
  if (!mapping) return nullptr;
  // Opening an existing name also succeeds, so only the last error tells the two apart, and it
  // must be read before another call changes it.
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  // An existing object keeps its first size, so a request beyond it fails here.
  void* view = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!view) {
    // Saved first because CloseHandle may overwrite it.
    const DWORD error = ::GetLastError();
    ::CloseHandle(mapping);
    failWith(error);
    return nullptr;
  }
  return std::make_unique<MappedRegion>(mapping, view, size, created);
}

}  // namespace ym::os::win32
