// One application of a result list. Its record in the application centre
// is looked up on every appInfo call, never cached: the centre may learn or
// forget applications while the host holds the result.
#pragma once

#include <string>

#include "ym/refbase.h"
#include "ymapps/ymapps.h"
#include "ymnetflowaction/appnetflowaction.h"

class YmAppData final : public Ym::RefBaseImpl<YmAppData>, public ymnetflowaction::AppData {
 public:
  YM_REFBASE_IMPL
  explicit YmAppData(std::string appId) : appId_(std::move(appId)) {}

  // The centre's record with one reference for the caller, or null when
  // ymapps, its export, the centre or the record is missing.
  ymapps::LocalAppInfo* appInfo() const override;

  // The stored application id, read without asking the centre.
  const std::string& id() const { return appId_; }

 private:
  ~YmAppData() override = default;

  const std::string appId_;
};
