// The counted records the centre hands out, each counting its live
// instances so tests can prove that callers release what they take.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "silence.h"
#include "ymapps/ymapps.h"

namespace ym::siblings {

// The fields are const and set once by the constructor, so getters need no lock and the text
// pointers they return stay valid until the record is destroyed. A caller that keeps a pointer
// must therefore keep a reference to the record.
class YmLocalAppInfo final : public Ym::RefBaseImpl<YmLocalAppInfo>, public ymapps::LocalAppInfo {
 public:
  YmLocalAppInfo(std::string id, std::string name, std::optional<std::string> installLocation,
                 std::vector<std::string> dataLocations);
  ~YmLocalAppInfo() override;
  YM_REFBASE_IMPL

  const char* id() override { return silentAt(2) ? nullptr : id_.c_str(); }
  const char* name() override { return silentAt(2) ? nullptr : name_.c_str(); }
  const char* installLocation() override {
    // Null has two causes here: no location was given, or the depth is 2.
    return installLocation_ && !silentAt(2) ? installLocation_->c_str() : nullptr;
  }
  // Ignores the silence depth, so at depth 2 a record can report two locations and still return
  // null for both.
  int32_t dataLocationCount() override { return static_cast<int32_t>(dataLocations_.size()); }
  const char* dataLocation(int32_t index) override;

  // The id as kept, whatever the record answers.
  const std::string& idText() const { return id_; }

  static int32_t live() { return live_.load(); }

 private:
  const std::string id_;
  const std::string name_;
  const std::optional<std::string> installLocation_;
  const std::vector<std::string> dataLocations_;
  // Shared by all instances and atomic, since records may be released on different threads.
  static std::atomic<int32_t> live_;
};

class YmIPGeoLocation final : public Ym::RefBaseImpl<YmIPGeoLocation>, public ipgeo::IPGeoLocation {
 public:
  YmIPGeoLocation(bool isPublic, std::string country, std::string region);
  ~YmIPGeoLocation() override;
  YM_REFBASE_IMPL

  int32_t isPublic() override { return isPublic_ && !silentAt(2) ? 1 : 0; }
  // Silence is tested on each call, so records handed out earlier also change their answers when
  // the depth changes.
  const char* region() override { return silentAt(2) ? nullptr : region_.c_str(); }
  const char* country() override { return silentAt(2) ? nullptr : country_.c_str(); }

  static int32_t live() { return live_.load(); }

 private:
  const bool isPublic_;
  const std::string country_;
  const std::string region_;
  static std::atomic<int32_t> live_;
};

}  // namespace ym::siblings
