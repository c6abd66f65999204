#include "tasks/merge_netflow.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/settings.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "ym/platform/env.h"
#include "ym/refptr.h"
#include "ymapps/ymapps.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {
namespace {

using ym::log::kError;
using ym::log::kInfo;

constexpr int64_t kRetentionMs = 604800000;  // seven days

int32_t countFor(const PrivacyCounts& counts, const std::string& appId) {
  auto it = counts.find(appId);
  return it == counts.end() ? 0 : it->second;
}

// Bytes handed out once each from chunks that are never moved, so that what
// is kept there stays where it is for the arena's life.
class TextArena {
 public:
  // `size` bytes of their own, valid for the arena's life.
  char* take(size_t size) {
    if (size > left_) {
      const size_t chunk = std::max(kChunk, size);
      chunks_.push_back(std::make_unique<char[]>(chunk));
      next_ = chunks_.back().get();
      left_ = chunk;
    }
    char* const taken = next_;
    next_ += size;
    left_ -= size;
    return taken;
  }
  std::string_view keep(std::string_view text) {
    char* const kept = take(text.size());
    if (!text.empty()) std::memcpy(kept, text.data(), text.size());
    return {kept, text.size()};
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// The distinct texts of each owner (an application's connection keys, a
// domain's): a text seen before costs one lookup and no allocation; a new
// one is kept once. Open addressing over (owner, text); a slot is only the
// hash and where the kept entry (owner, size, text) lies, so that the table
// stays small in the cache.
class DistinctTexts {
 public:
  // True when `owner` had not had `text` yet.
  bool insert(const void* owner, std::string_view text) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const size_t hash = hashOf(owner, text);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.entry) {
        slot = {keep(owner, text), hash};
        ++used_;
        return true;
      }
      if (slot.hash == hash && holds(slot.entry, owner, text)) return false;
    }
  }

 private:
  struct Slot {
    const char* entry = nullptr;  // none: the slot is free
    size_t hash = 0;
  };
  static constexpr size_t kHead = sizeof(const void*) + sizeof(size_t);

  static size_t hashOf(const void* owner, std::string_view text) {
    const size_t o = reinterpret_cast<uintptr_t>(owner);
    return std::hash<std::string_view>{}(text) ^ (o * 0x9E3779B1u) ^ (o >> 7);
  }
  const char* keep(const void* owner, std::string_view text) {
    const size_t size = text.size();
    char* const entry = arena_.take(kHead + size);
    std::memcpy(entry, &owner, sizeof owner);
    std::memcpy(entry + sizeof owner, &size, sizeof size);
    if (size > 0) std::memcpy(entry + kHead, text.data(), size);
    return entry;
  }
  static bool holds(const char* entry, const void* owner, std::string_view text) {
    const void* kept = nullptr;
    size_t size = 0;
    std::memcpy(&kept, entry, sizeof kept);
    std::memcpy(&size, entry + sizeof kept, sizeof size);
    return kept == owner && size == text.size() && (size == 0 || std::memcmp(entry + kHead, text.data(), size) == 0);
  }
  void grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.entry) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].entry) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  TextArena arena_;
};

// What one window's detail rows add up to for one domain of one application.
struct DomainWindow {
  DomainActionModel totals{};
  uint64_t connections = 0;  // distinct domainConnectionKey texts
};

// Likewise for one stored application id. Only the number of distinct keys
// is kept; the keys themselves are in the window's `DistinctTexts`.
struct AppWindow {
  NetflowSummary summary{};
  uint64_t connections = 0;  // distinct connectionKey texts
  int32_t rows = 0;
  std::unordered_map<std::string_view, DomainWindow> domains;  // by domain text, kept in the window's arena
};

struct WindowGroups {
  std::unordered_map<std::string_view, AppWindow> apps;  // by stored application id, kept in `names`
  DistinctTexts keys;
  TextArena names;
};

template <class Group>
Group& groupOf(std::unordered_map<std::string_view, Group>& groups, std::string_view name, TextArena& names) {
  auto it = groups.find(name);
  if (it == groups.end()) it = groups.emplace(names.keep(name), Group{}).first;
  return it->second;
}

// One pass over the window's detail rows, grouped by application and
// domain. Reading the window once, rather than twice per application, keeps
// the merge from decrypting the same pages again for every application: the
// rows of all applications interleave on the pages, in the order they were
// stored. Only sums and connection keys are kept, never the rows; the rows
// are read as columns, not records, and the keys built without allocating.
bool readWindow(NetworkActionDB& db, uint64_t start, uint64_t end, WindowGroups& windows) {
  ConnectionKeyTexts keys;
  return db.visitWindowFlows(start, end, [&](const NetflowFlowView& row) {
    keys.setRow(row);
    AppWindow& app = groupOf(windows.apps, row.appid, windows.names);
    app.summary.send_flow += row.send_flow;
    app.summary.recv_flow += row.recv_flow;
    app.summary.duration += row.duration;
    if (windows.keys.insert(&app, keys.connectionKey())) ++app.connections;
    ++app.rows;
    DomainWindow& domain = groupOf(app.domains, row.domain, windows.names);
    domain.totals.send_flow += row.send_flow;
    domain.totals.recv_flow += row.recv_flow;
    domain.totals.duration += row.duration;
    if (windows.keys.insert(&domain, keys.domainConnectionKey())) ++domain.connections;
  });
}

// The domain rows of one application, stamped with the window's last
// millisecond, in the order of their names: idx_domain_note leads with the
// application and the name, so the window's commit then walks each
// application's part of that index once, from front to back, rather than
// jumping about in it (with a week of aggregates most of its pages are not
// in the cache, and every jump would read one).
void appendDomainRows(const std::string& appId, const AppWindow& app, uint64_t timestamp,
                      std::vector<DomainActionModel>& out) {
  YM_LOG(kInfo, "NetflowAddin::merge, domain count:", app.rows);
  std::vector<std::pair<std::string_view, const DomainWindow*>> byName;
  byName.reserve(app.domains.size());
  for (const auto& [domain, window] : app.domains) byName.emplace_back(domain, &window);
  std::sort(byName.begin(), byName.end());
  for (const auto& [domain, found] : byName) {
    const DomainWindow& window = *found;
    DomainActionModel row = window.totals;
    row.appid = appId;
    row.domain = std::string(domain);
    row.timestamp = timestamp;
    row.count = window.connections;
    out.push_back(std::move(row));
  }
}

// The start of the window to merge. The watermark is written after the
// window's commit, so a process that ended between the two leaves it at
// the start of a window the database already holds: the newest aggregate's
// stamp then tells where the next window starts, and the setting is put
// right. `mergedEnd` receives that end (0 when nothing was merged).
int64_t mergedWindowStart(YmAppNetflowAction& facade, const std::string& watermarkKey, int64_t stored,
                          int64_t& mergedEnd) {
  mergedEnd = facade.addinDatabase().mergedWindowEnd();
  if (mergedEnd <= stored) return stored;
  YM_LOG(kInfo, "NetflowAddin::merge, window already merged", "[start:", stored, "][end:", mergedEnd);
  settings::writeInt64(watermarkKey, mergedEnd);
  return mergedEnd;
}

}  // namespace

void ConnectionKeyTexts::setRow(const NetflowFlowView& row) {
  constexpr size_t kDecimal = 20;  // the longest unsigned 64-bit decimal
  tailAt_ = std::max(kDecimal, row.domain.size());
  const size_t most = tailAt_ + 4 * kDecimal + row.local_ip.size() + row.remote_ip.size();
  if (buffer_.size() < most) buffer_.resize(most);
  char* const tail = buffer_.data() + tailAt_;
  char* const last = buffer_.data() + buffer_.size();
  char* p = std::to_chars(tail, last, row.pid).ptr;
  p = std::to_chars(p, last, unsigned{row.prot}).ptr;
  p = std::to_chars(p, last, unsigned{row.local_port}).ptr;
  p = std::to_chars(p, last, unsigned{row.remote_port}).ptr;
  if (!row.local_ip.empty()) std::memcpy(p, row.local_ip.data(), row.local_ip.size());
  p += row.local_ip.size();
  if (!row.remote_ip.empty()) std::memcpy(p, row.remote_ip.data(), row.remote_ip.size());
  p += row.remote_ip.size();
  tailSize_ = static_cast<size_t>(p - tail);
  linkTime_ = row.link_time;
  domain_ = row.domain;
}

std::string_view ConnectionKeyTexts::connectionKey() {
  char digits[20];
  const size_t size = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, linkTime_).ptr - digits);
  char* const start = buffer_.data() + tailAt_ - size;
  std::memcpy(start, digits, size);
  return {start, size + tailSize_};
}

std::string_view ConnectionKeyTexts::domainConnectionKey() {
  char* const start = buffer_.data() + tailAt_ - domain_.size();
  if (!domain_.empty()) std::memcpy(start, domain_.data(), domain_.size());
  return {start, domain_.size() + tailSize_};
}

std::string domainConnectionKey(const NetflowActionModel& row) {
  return row.domain + std::to_string(row.pid) + std::to_string(unsigned{row.prot}) +
         std::to_string(unsigned{row.local_port}) + std::to_string(unsigned{row.remote_port}) + row.local_ip +
         row.remote_ip;
}

int64_t retentionCutoffMs() { return ym::os::env().localMidnightSeconds() * 1000 - kRetentionMs; }

void mergeNetflows(const std::string& userId, YmAppNetflowAction* facade, int64_t end,
                   const PrivacyCounter& countPrivacy) {
  if (userId.empty()) {
    YM_LOG(kError, "NetflowAddin::merge, currentUserId is empty");
    return;
  }
  if (!facade) {
    YM_LOG(kError, "NetflowAddin::merge, getAppNetflowAction is null");
    return;
  }

  const std::string watermarkKey = settings::watermarkKey(userId);
  int64_t start = settings::readInt64(watermarkKey, 0);
  int64_t mergedEnd = 0;
  if (start < end - 1) start = mergedWindowStart(*facade, watermarkKey, start, mergedEnd);
  if (!(start < end - 1)) {
    YM_LOG(kError, "NetflowAddin::merge, start >= end_", "[start:", start, "][end:", end);
    return;
  }
  // Detail that an earlier merge covered but had not finished deleting when
  // its process ended goes first, before anything reads the detail again.
  if (mergedEnd > 1) facade->addinDatabase().deleteNetflowsBeforeInSteps(static_cast<uint64_t>(mergedEnd - 1));

  facade->clearAllBefore(static_cast<uint64_t>(retentionCutoffMs()));

  PrivacyCounts passed;
  PrivacyCounts blocked;
  if (countPrivacy) {
    countPrivacy(passed, kPrivacyPassed, start, end - 1);
    countPrivacy(blocked, kPrivacyBlocked, start, end - 1);
  }

  // No row is stamped before 1970: a watermark below 0 (a damaged setting)
  // still means "everything up to the end", not a start past every row.
  const uint64_t from = start < 0 ? 0 : static_cast<uint64_t>(start);
  const uint64_t to = static_cast<uint64_t>(end);
  std::vector<AppActionModel> appRows;
  std::vector<DomainActionModel> domainRows;
  if (auto apps = Ym::RefPtr<AppDataArray>::adopt(facade->getNetflowApps(from, to))) {
    WindowGroups windows;
    const bool open = readWindow(facade->addinDatabase(), from, to, windows);
    const AppWindow none;
    // Two stored ids that the centre answers with one record would give
    // that application two rows of the same detail.
    std::unordered_set<std::string> merged;
    const int32_t size = apps->size();
    for (int32_t i = 0; i < size; ++i) {
      const AppData* app = apps->at(static_cast<uint32_t>(i));
      if (!app) continue;
      auto info = Ym::RefPtr<ymapps::LocalAppInfo>::adopt(app->appInfo());
      if (!info) continue;  // the application centre does not know it
      const char* rawId = info->id();
      if (!rawId) continue;
      // From here on the application is named by the centre's id.
      const std::string appId(rawId);
      if (!merged.insert(appId).second) continue;
      auto found = windows.apps.find(appId);
      const AppWindow& window = found == windows.apps.end() ? none : found->second;

      if (open) {
        AppActionModel row;
        row.appid = appId;
        row.timestamp = to - 1;
        row.send_flow = window.summary.send_flow;
        row.recv_flow = window.summary.recv_flow;
        row.duration = window.summary.duration;
        row.count = window.connections;
        row.block = static_cast<uint64_t>(countFor(blocked, appId));
        row.pass = static_cast<uint64_t>(countFor(passed, appId));
        appRows.push_back(std::move(row));
      }
      if (window.rows > 0) appendDomainRows(appId, window, to - 1, domainRows);
    }
  }

  if (!appRows.empty()) YM_LOG(kInfo, "NetflowAddin::merge insert appActionModels");
  if (!domainRows.empty()) YM_LOG(kInfo, "NetflowAddin::merge insert domainActionModels");
  // The window becomes merged in this one commit: its aggregates appear,
  // and their stamp marks the window as merged even if the watermark below
  // never reaches the settings store. The detail below the window's last
  // millisecond goes afterwards, in short steps that let queries in between;
  // until it is gone it lies below that mark, where neither the next merge
  // (which starts at the mark and first deletes what is left below it) nor
  // a reader of aggregates and detail counts it again. The row stamped
  // exactly end - 1 is merged now and stays until the next merge (it lies
  // below the next window, which starts at end).
  facade->addinDatabase().commitMergedWindow(appRows, domainRows, to - 1);
  settings::writeInt64(watermarkKey, end);
  facade->addinDatabase().deleteNetflowsBeforeInSteps(to - 1);
  YM_LOG(kInfo, "NetflowAddin::merge end");
}

}  // namespace ymnetflowaction
