// YmNetFlowData: attaching to the producer's store and reading its text.
// The parsing of the text lives in ymnetflowdata_parse.cpp.
#include "ymnetflow/ymnetflowdata.h"

#include <algorithm>
#include <exception>

#include "ym/platform/once.h"
#include "ymcore/siblings.h"
#include "ymcore/ymcore.h"
#include "ymcore/ymlog.h"

namespace {

const char kListKey[] = "netflow-realtime-list-inc";
constexpr uint32_t kSharedMemorySize = 10485760;  // 0xA00000, the producer's region
// The text lives inside the shared region, so a longer length can only be a
// broken store; refusing it keeps the allocation bounded.
constexpr size_t kMaxTextLength = kSharedMemorySize;
// A producer publishes at intervals, not continuously; a text that grew on
// this many consecutive copies is given up for this call.
constexpr int kMaxReads = 4;

}  // namespace

YmNetFlowData& YmNetFlowData::instance() {
  static ym::os::OnceFlag once;
  static YmNetFlowData* reader = nullptr;  // never destroyed: lives until the process ends
  ym::os::runOnce(once, [] { reader = new YmNetFlowData(); });
  return *reader;
}

YmNetFlowData::YmNetFlowData() {
  if (auto open = Ym::coreFunction<YmOpenSharedMemoryFn>("openSharedMemory")) {
    sharedMemory_ = open(YM_W("Global\\com.tarnwick.ymnetflow"), kSharedMemorySize);
    if (sharedMemory_) sharedMemory_->addRef();
  }
  if (auto withId = Ym::coreFunction<YmMmkvWithIdFn>("mmkvWithID")) {
    store_ = withId("com.tarnwick.netflow", 2, "", YM_W(""));
    if (store_) store_->addRef();
  }
}

YmNetFlowData::~YmNetFlowData() {
  if (store_) store_->release();
  if (sharedMemory_) sharedMemory_->release();
}

bool YmNetFlowData::getRealtimeNetFlowInc(std::vector<RealtimeFlowInc>& out) {
  return readIncrements(store_, out);
}

bool YmNetFlowData::readPublishedText(Ym::MmkvStore& store, std::string& text) {
  size_t length = store.getValue(kListKey, nullptr, 0);
  for (int read = 0; read < kMaxReads; ++read) {
    if (length == 0) return false;
    if (length > kMaxTextLength) {
      YM_LOG(Ym::log::kError, "read realtime flow inc, stored length out of range:", length);
      return false;
    }
    std::string buffer(length, '\0');
    const size_t stored = store.getValue(kListKey, buffer.data(), buffer.size());
    if (stored <= buffer.size()) {
      // The text ends at its length or at an embedded NUL, whichever comes first.
      buffer.resize(stored);
      buffer.resize(std::min(buffer.size(), buffer.find('\0')));
      text = std::move(buffer);
      return true;
    }
    length = stored;  // published again, longer: what was copied is only a prefix
  }
  YM_LOG(Ym::log::kError, "read realtime flow inc, text kept growing, given up after", kMaxReads, "reads");
  return false;
}

bool YmNetFlowData::readIncrements(Ym::MmkvStore* store, std::vector<RealtimeFlowInc>& out) {
  // Runs on the host's thread inside the host's process: nothing may leave.
  try {
    if (!store) return false;
    std::string text;
    if (!readPublishedText(*store, text)) return false;
    YM_LOG_AS(Ym::log::kInfo, "getRealtimeNetFlowInc", "read realtime flow inc, jsonData:", text);
    if (text.empty()) return false;
    return parseIncrements(text, out);
  } catch (const std::exception& e) {
    YM_LOG_AS(Ym::log::kError, "getRealtimeNetFlowInc", "read realtime flow inc failed:", e.what());
  } catch (...) {
    YM_LOG_AS(Ym::log::kError, "getRealtimeNetFlowInc", "read realtime flow inc failed");
  }
  return false;
}
