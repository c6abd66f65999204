// YmNetFlowData: attaching to the producer's store and reading its text.
// The parsing of the text lives in ymnetflowdata_parse.cpp.
#include "ymnetflow/ymnetflowdata.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "ym/platform/once.h"
#include "ym/platform/zero_pages.h"
#include "ymcore/siblings.h"
#include "ymcore/ymcore.h"
#include "ymcore/ymlog.h"

namespace {

const char kListKey[] = "netflow-realtime-list-inc";
constexpr uint32_t kSharedMemorySize = 10485760;  // 0xA00000, the producer's region
// The text lives inside the shared region, so it is never longer than the
// region; a longer length can only be a broken store.
constexpr size_t kMaxTextLength = kSharedMemorySize;

// The copy of the published text: room for the longest text and its
// terminator, reserved at the first read and kept for the add-in's life, so
// that a host with little address space left never has to find that much
// again. After each read the pages the copy touched are given back, which
// also leaves them zero for the next one. Reads of several host threads take
// turns on it.
struct ReadingBuffer {
  std::mutex turn;
  std::unique_ptr<ym::os::ZeroPages> pages;
  bool clean = false;  // every byte is zero
};

ReadingBuffer& readingBuffer() {
  static ReadingBuffer buffer;
  return buffer;
}

}  // namespace

YmNetFlowData& YmNetFlowData::instance() {
  static ym::os::OnceFlag once;
  static YmNetFlowData* reader = nullptr;  // never destroyed: lives until the process ends
  ym::os::runOnce(once, [] { reader = new YmNetFlowData(); });
  return *reader;
}

YmNetFlowData::YmNetFlowData() {
  if (auto open = ym::coreFunction<YmOpenSharedMemoryFn>("openSharedMemory")) {
    sharedMemory_ = open(YM_W("Global\\com.tarnwick.ymnetflow"), kSharedMemorySize);
    if (sharedMemory_) sharedMemory_->addRef();
  }
  if (auto withId = ym::coreFunction<YmMmkvWithIdFn>("mmkvWithID")) {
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
  const size_t length = store.getValue(kListKey, nullptr);
  if (length == 0) return false;
  if (length > kMaxTextLength) {
    YM_LOG(ym::log::kError, "read realtime flow inc, stored length out of range:", length);
    return false;
  }
  // The producer may publish again between the two calls, so the copy gets
  // room for the longest text the store can hold and its terminator, not
  // just for the length asked above. The buffer's bytes are all zero before
  // the copy, so the last byte already is the terminator.
  ReadingBuffer& reading = readingBuffer();
  std::lock_guard<std::mutex> hold(reading.turn);
  if (!reading.pages) {
    reading.pages = std::make_unique<ym::os::ZeroPages>(kMaxTextLength + 1);
    reading.clean = true;
  }
  ym::os::ZeroPages& buffer = *reading.pages;
  if (!reading.clean && !(reading.clean = buffer.discard(buffer.size()))) {
    YM_LOG(ym::log::kError, "read realtime flow inc, no room to copy the text into");
    return false;
  }
  reading.clean = false;
  const size_t copied = store.getValue(kListKey, buffer.data());
  // The text ends at the first NUL: where the copy stopped, or earlier.
  const void* nul = std::memchr(buffer.data(), '\0', kMaxTextLength);
  const size_t textLength = nul ? static_cast<const char*>(nul) - buffer.data() : kMaxTextLength;
  // What the copy may have written: the longer of the lengths the store gave
  // and the text.
  const size_t used = std::min(kMaxTextLength, std::max({length, copied, textLength}));
  try {
    text.assign(buffer.data(), textLength);
  } catch (...) {
    reading.clean = buffer.discard(used);
    throw;
  }
  reading.clean = buffer.discard(used);
  return true;
}

bool YmNetFlowData::readIncrements(Ym::MmkvStore* store, std::vector<RealtimeFlowInc>& out) {
  // Runs on the host's thread inside the host's process: nothing may leave.
  try {
    if (!store) return false;
    std::string text;
    if (!readPublishedText(*store, text)) return false;
    YM_LOG_AS(ym::log::kInfo, "getRealtimeNetFlowInc", "read realtime flow inc, jsonData:", text);
    if (text.empty()) return false;
    return parseIncrements(text, out);
  } catch (const std::exception& e) {
    YM_LOG_AS(ym::log::kError, "getRealtimeNetFlowInc", "read realtime flow inc failed:", e.what());
  } catch (...) {
    YM_LOG_AS(ym::log::kError, "getRealtimeNetFlowInc", "read realtime flow inc failed");
  }
  return false;
}
