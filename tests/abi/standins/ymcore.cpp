// The base services library, built from the frozen table alone: a real
// task queue thread, a key-value store holding what the test publishes,
// folders created on disk, and the log kept in memory.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "frozen/ymcore.h"
#include "journal.h"

namespace {

// Answers the base library's C entry points with canned results and records the calls through
// abi::record, so a test can compare what was asked with what it expects. The abi_ymcore_
// functions set a home folder and a published text in one shared State, which homeDirectory and
// the store's getValue read back under its mutex. Posted tasks run one at a time, in posting
// order, on the thread of a single Queue; a test waits for that queue to go idle before it looks
// at their effects. Log lines gather in State until the test collects them.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

// The mutex guards the other three fields; every reader and writer here takes it first.
struct State {
  std::mutex mutex;
  std::u16string home;
  std::string published;
  std::vector<std::string> log;
};
State& state() {
  // Allocated on first use and left alive, so a late call from a detached thread still finds it
  // during static destruction.
  static State* s = new State();
  return *s;
}

// Consumes one reference per posted task: post adds none, and the worker releases the task once
// after running it.
class Queue final : public abi::Counted<Ym::TaskQueue> {
 public:
  // The thread starts in the constructor's body, when the mutex, the deque and the flag already
  // exist. It is detached and loops for ever, so the Queue must stay alive as long as the process.
  Queue() : Counted(false) { std::thread([this] { work(); }).detach(); }
  void post(Ym::Task* task) override {
    abi::record("TaskQueue.post");
    std::lock_guard<std::mutex> hold(mutex_);
    tasks_.push_back(task);
    // The worker and waitIdle sleep on the same condition variable, so waking a single waiter
    // could pick the wrong one and leave the task unserved.
    changed_.notify_all();
  }
  bool waitIdle(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    // An empty deque is not enough: the last task leaves it before it runs, and busy_ covers that
    // gap. Returns false if the time-out comes first.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return tasks_.empty() && !busy_; });
  }

 private:
  void work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      changed_.wait(hold, [this] { return !tasks_.empty(); });
      Ym::Task* task = tasks_.front();
      tasks_.pop_front();
      // Set before the lock is dropped, so waitIdle can't see an empty deque and a free worker
      // while the task is about to run.
      busy_ = true;
      // The task runs unlocked, which lets it post further tasks without deadlocking on mutex_.
      hold.unlock();
      // An exception leaving a thread's function would end the process; here it is recorded and
      // the loop goes on.
      try {
        task->run();
      } catch (...) {
        abi::record("TaskQueue: a task raised an exception");
      }
      // Released before busy_ is cleared, so idle also means that the queue has let go of the
      // task.
      task->release();
      hold.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Ym::Task*> tasks_;
  bool busy_ = false;
};

Queue* queue = nullptr;

class Region final : public abi::Counted<Ym::SharedMemory> {
 public:
  Region() : Counted(false) {}
};

class Store final : public abi::Counted<Ym::MmkvStore> {
 public:
  Store() : Counted(false) {}
  ABI_UNUSED("MmkvStore", unused2)
  ABI_UNUSED("MmkvStore", unused3)
  ABI_UNUSED("MmkvStore", unused4)
  ABI_UNUSED("MmkvStore", unused5)
  ABI_UNUSED("MmkvStore", unused6)
  ABI_UNUSED("MmkvStore", unused7)
  ABI_UNUSED("MmkvStore", unused8)
  ABI_UNUSED("MmkvStore", unused9)
  ABI_UNUSED("MmkvStore", unused10)
  ABI_UNUSED("MmkvStore", unused11)
  ABI_UNUSED("MmkvStore", unused12)
  ABI_UNUSED("MmkvStore", unused13)
  ABI_UNUSED("MmkvStore", unused14)
  ABI_UNUSED("MmkvStore", unused15)
  ABI_UNUSED("MmkvStore", unused16)
  ABI_UNUSED("MmkvStore", unused17)
  ABI_UNUSED("MmkvStore", unused18)
  ABI_UNUSED("MmkvStore", unused19)
  size_t getValue(const char* key, char* buffer) override {
    abi::record(std::string("MmkvStore.getValue(") + (key ? key : "null") + (buffer ? ",buffer)" : ",null)"));
    std::lock_guard<std::mutex> hold(state().mutex);
    if (!key || std::strcmp(key, "netflow-realtime-list-inc") != 0) return 0;
    const std::string& text = state().published;
    // Copies the bytes without a terminator. With a null buffer the caller just learns the size:
    // for a published "[]" both forms return 2.
    if (buffer) std::memcpy(buffer, text.data(), text.size());
    return text.size();
  }
};

class UuidBuffer final : public abi::Counted<Ym::Buffer> {
 public:
  const char* data() const override {
    abi::record("Buffer.data");
    return "7a1c9e42-frozen";
  }
  size_t size() const override {
    abi::record("Buffer.size");
    // The length of the text in data(), without its terminator: 8 + 1 + 6.
    return 15;
  }
};

}  // namespace

extern "C" {

YM_EXPORT void writeLog(int level, const char* file, int line, const char* function, const char* message,
                        size_t length) {
  (void)file;
  (void)line;
  std::lock_guard<std::mutex> hold(state().mutex);
  // The message is cut by its length and needs no terminator. Level 2, function "f" and message
  // "hi" give "2 f: hi"; a null message gives an empty one whatever the length.
  state().log.push_back(std::to_string(level) + " " + (function ? function : "") + ": " +
                        std::string(message ? message : "", message ? length : 0));
}

YM_EXPORT Ym::TaskQueue* createTaskQueue(int kind) {
  abi::record("createTaskQueue(" + std::to_string(kind) + ")");
  if (!queue) queue = new Queue();
  return queue;
}

YM_EXPORT void* loadYmLibrary(const char16_t* moduleName, const char16_t*, int, int*) {
  abi::record("loadYmLibrary(" + narrow(moduleName) + ")");
  return nullptr;
}

YM_EXPORT bool homeDirectory(int kind, char16_t* buffer, int capacity) {
  abi::record("homeDirectory(" + std::to_string(kind) + "," + std::to_string(capacity) + ")");
  std::lock_guard<std::mutex> hold(state().mutex);
  const std::u16string& home = state().home;
  // The terminator needs room too: a home of 3 units fails with capacity 3 and fits with 4. On
  // failure the buffer is left untouched.
  if (!buffer || home.empty() || home.size() + 1 > static_cast<size_t>(capacity)) return false;
  std::copy(home.begin(), home.end(), buffer);
  buffer[home.size()] = 0;
  return true;
}

YM_EXPORT void createDirectories(const char16_t* path) {
  abi::record("createDirectories");
  if (!path) return;
  std::error_code ignored;
  // The error_code overload reports file system failures without throwing, and the result is
  // dropped; a folder that already exists is no error.
  std::filesystem::create_directories(std::filesystem::path(std::u16string(path)), ignored);
}

YM_EXPORT const char* getSecuritySeed() {
  abi::record("getSecuritySeed");
  return "frozen-seed";
}

YM_EXPORT Ym::SharedMemory* openSharedMemory(const char16_t* name, uint32_t size) {
  abi::record("openSharedMemory(" + narrow(name) + "," + std::to_string(size) + ")");
  return new Region();
}

YM_EXPORT Ym::MmkvStore* mmkvWithID(const char* id, int mode, const char* cryptKey, const char16_t* rootDir) {
  abi::record(std::string("mmkvWithID(") + (id ? id : "null") + "," + std::to_string(mode) + "," +
              (cryptKey ? cryptKey : "null") + "," + narrow(rootDir) + ")");
  // One store serves every id, mode, key and folder; the arguments show up in the record alone.
  static Store* store = new Store();
  return store;
}

YM_EXPORT Ym::Buffer* generateUuid() {
  abi::record("generateUuid");
  return new UuidBuffer();
}

// ---- the test's side --------------------------------------------------------

YM_EXPORT void abi_ymcore_set_home(const char16_t* home) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().home = home;
}

YM_EXPORT void abi_ymcore_publish(const char* text) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().published = text;
}

// 1 once every posted task has run, 0 at the time-out.
YM_EXPORT int32_t abi_ymcore_wait_idle(uint32_t timeoutMs) { return !queue || queue->waitIdle(timeoutMs) ? 1 : 0; }

YM_EXPORT void abi_ymcore_log(void (*sink)(const char* line, void* context), void* context) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(state().mutex);
    lines = state().log;
  }
  // The sink runs on a copy, outside the lock, so it may itself cause a writeLog. Its line pointer
  // is valid just for the duration of the call.
  for (const std::string& line : lines) sink(line.c_str(), context);
}

}  // extern "C"

ABI_JOURNAL_EXPORTS
