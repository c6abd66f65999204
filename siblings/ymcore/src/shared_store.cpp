// Layout of a store's region:
//
//   StoreHeader   (4 KiB, zero in a new region, which reads as an empty store)
//   arena         kStoreArenaSize bytes; the texts, packed from the start in
//                 no particular order, arenaUsed bytes in use
//
// Every access holds the store's named mutex. The region is shared with
// other processes, so nothing in it is trusted: a header that does not add
// up (foreign layout, texts out of bounds, or a writer that died half way
// through, which leaves `writing` set) is reset to the empty store.
#include "shared_store.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "object_scope.h"
#include "ym/platform/env.h"

namespace ymcore {
namespace {

constexpr uint32_t kLayoutVersion = 1;
constexpr size_t kHeaderSize = 4096;

struct StoreEntry {
  char key[kMaxStoreKeyLength + 1];  // NUL-terminated; empty = free slot
  uint64_t offset;                   // into the arena
  uint64_t length;
};

struct StoreHeader {
  uint32_t version;     // 0 in a region nobody wrote yet
  uint32_t writing;     // set while a writer changes the region
  uint64_t arenaUsed;   // bytes of the arena in use, from its start
  uint64_t generation;  // counts the changes, for whoever looks at the region
  StoreEntry entries[kMaxStoreKeys];
};
static_assert(sizeof(StoreHeader) <= kHeaderSize, "the header must fit its page");

// A name for a kernel object: the identifier's safe characters, and a digest
// when some had to be replaced, so that two identifiers never share one;
// then the scope of this build (object_scope.h).
std::string objectName(const std::string& id) {
  std::string safe;
  bool replaced = false;
  uint64_t digest = 1469598103934665603ull;  // FNV-1a
  for (const char c : id) {
    digest = (digest ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    safe.push_back(keep ? c : '_');
    replaced = replaced || !keep;
  }
  if (replaced) {
    static const char kHex[] = "0123456789abcdef";
    safe.push_back('-');
    for (int shift = 60; shift >= 0; shift -= 4) safe.push_back(kHex[(digest >> shift) & 0xF]);
  }
  return "Global\\ymcore-mmkv-" + safe + objectScope();
}

bool validKey(const char* key) {
  if (!key) return false;
  const size_t length = std::strlen(key);
  return length > 0 && length <= kMaxStoreKeyLength;
}

class RegionStore final : public SharedStore {
 public:
  RegionStore(std::unique_ptr<ym::os::SharedRegion> region, std::unique_ptr<ym::os::NamedMutex> mutex)
      : region_(std::move(region)), mutex_(std::move(mutex)) {}

  bool publish(const char* key, const char* text, size_t length) override {
    if (!validKey(key) || length > kMaxStoreTextLength || (!text && length > 0)) return false;
    if (length == 0) return erase(key);
    Locked locked(*this);
    if (!locked) return false;
    StoreHeader& h = header();
    StoreEntry* existing = find(key);
    StoreEntry* slot = existing ? existing : freeSlot();
    const uint64_t usedWithout = h.arenaUsed - (existing ? existing->length : 0);
    if (!slot || usedWithout + length > kStoreArenaSize) return false;

    h.writing = 1;
    if (existing) removeText(*existing);
    std::memcpy(arena() + h.arenaUsed, text, length);
    std::memset(slot->key, 0, sizeof slot->key);
    std::memcpy(slot->key, key, std::strlen(key));
    slot->offset = h.arenaUsed;
    slot->length = length;
    h.arenaUsed += length;
    h.version = kLayoutVersion;
    ++h.generation;
    h.writing = 0;
    return true;
  }

  size_t read(const char* key, char* buffer) override {
    if (!validKey(key)) return 0;
    Locked locked(*this);
    if (!locked) return 0;
    const StoreEntry* entry = find(key);
    if (!entry) return 0;
    // A consistent header holds no text above kMaxStoreTextLength.
    const size_t length = static_cast<size_t>(entry->length);
    if (buffer) std::memcpy(buffer, arena() + entry->offset, length);
    return length;
  }

  bool erase(const char* key) override {
    if (key && !validKey(key)) return false;
    Locked locked(*this);
    if (!locked) return false;
    StoreHeader& h = header();
    h.writing = 1;
    if (!key) {
      std::memset(&h, 0, sizeof h);  // leaves `writing` clear as well
    } else if (StoreEntry* entry = find(key)) {
      removeText(*entry);
      std::memset(entry, 0, sizeof *entry);
    }
    ++h.generation;
    h.writing = 0;
    return true;
  }

 private:
  // Holds both locks for one operation: the in-process one keeps this
  // process's threads apart, the named one the processes. The header is
  // checked (and repaired) before anything else happens.
  class Locked {
   public:
    explicit Locked(RegionStore& store) : store_(store), inProcess_(store.threads_) {
      const ym::os::WaitResult taken = store_.mutex_->lock();
      held_ = taken == ym::os::WaitResult::signalled || taken == ym::os::WaitResult::abandoned;
      if (held_) store_.repairIfBroken();
    }
    ~Locked() {
      if (held_) store_.mutex_->unlock();
    }
    explicit operator bool() const { return held_; }

   private:
    RegionStore& store_;
    std::lock_guard<std::mutex> inProcess_;
    bool held_ = false;
  };

  StoreHeader& header() { return *static_cast<StoreHeader*>(region_->data()); }
  char* arena() { return static_cast<char*>(region_->data()) + kHeaderSize; }

  bool consistent() {
    const StoreHeader& h = header();
    if (h.writing != 0 || (h.version != 0 && h.version != kLayoutVersion)) return false;
    if (h.arenaUsed > kStoreArenaSize) return false;
    uint64_t total = 0;
    for (const StoreEntry& e : h.entries) {
      if (std::memchr(e.key, 0, sizeof e.key) == nullptr) return false;
      if (e.key[0] == 0) continue;
      if (e.length == 0 || e.length > kMaxStoreTextLength || e.offset > h.arenaUsed ||
          e.length > h.arenaUsed - e.offset) {
        return false;
      }
      total += e.length;
    }
    return total == h.arenaUsed;
  }

  void repairIfBroken() {
    if (!consistent()) std::memset(&header(), 0, sizeof(StoreHeader));
  }

  StoreEntry* find(const char* key) {
    for (StoreEntry& e : header().entries) {
      if (e.key[0] != 0 && std::strcmp(e.key, key) == 0) return &e;
    }
    return nullptr;
  }

  StoreEntry* freeSlot() {
    for (StoreEntry& e : header().entries) {
      if (e.key[0] == 0) return &e;
    }
    return nullptr;
  }

  // Closes the gap the entry's text leaves, moving the texts behind it down.
  void removeText(StoreEntry& entry) {
    StoreHeader& h = header();
    const uint64_t end = entry.offset + entry.length;
    std::memmove(arena() + entry.offset, arena() + end, static_cast<size_t>(h.arenaUsed - end));
    for (StoreEntry& e : h.entries) {
      if (e.key[0] != 0 && e.offset >= end) e.offset -= entry.length;
    }
    h.arenaUsed -= entry.length;
    entry.length = 0;
    entry.offset = 0;
  }

  std::unique_ptr<ym::os::SharedRegion> region_;
  std::unique_ptr<ym::os::NamedMutex> mutex_;
  std::mutex threads_;
};

}  // namespace

std::shared_ptr<SharedStore> sharedStore(const char* id) {
  if (!id || !*id) return nullptr;
  static std::mutex* mutex = new std::mutex();
  // Never destroyed: stores stay mapped until the process ends.
  static auto* open = new std::map<std::string, std::shared_ptr<SharedStore>>();
  std::lock_guard<std::mutex> lock(*mutex);
  auto found = open->find(id);
  if (found != open->end()) return found->second;

  ym::os::Env& env = ym::os::env();
  const std::string name = objectName(id);
  auto storeMutex = env.createNamedMutex(ym::os::fromUtf8(name + "-lock"), ym::os::MutexAccess::ownerOnly);
  if (!storeMutex) return nullptr;
  auto region = env.openSharedRegion(ym::os::fromUtf8(name), kHeaderSize + kStoreArenaSize);
  if (!region || !region->data() || region->size() < kHeaderSize + kStoreArenaSize) return nullptr;
  auto store = std::make_shared<RegionStore>(std::move(region), std::move(storeMutex));
  open->emplace(id, store);
  return store;
}

}  // namespace ymcore
