// A second process for the tests: the other side of the shared store, and a
// process that ends while a task queue is alive.
//   ymcore_store_peer publish STORE KEY LETTER LENGTH   stores LENGTH x LETTER
//   ymcore_store_peer expect STORE KEY LETTER LENGTH    exit 0 when that is stored
//   ymcore_store_peer alternate STORE KEY COUNT         stores versions 0..COUNT-1
//   ymcore_store_peer exit-with-queue idle|busy         returns from main with a
//                                                       queue idle or stuck in a task
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "store_texts.h"
#include "ymcore/ymcore.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

int expect(const char* storeId, const char* key, char letter, size_t length) {
  Ym::MmkvStore* store = mmkvWithID(storeId, 2, "", YM_W(""));
  if (!store) return 3;
  store->addRef();
  // Room for the longest text the store holds, whatever was published.
  std::vector<char> buffer(10485760);
  const size_t stored = store->getValue(key, buffer.data());
  store->release();
  if (stored != length) return 4;
  for (size_t i = 0; i < length; ++i) {
    if (buffer[i] != letter) return 5;
  }
  return 0;
}

// The library's unload must stop the worker without running what waits
// behind a stuck task, and without hanging the exit.
int exitWithQueue(bool busy) {
  Ym::TaskQueue* queue = createTaskQueue(1);
  if (!queue) return 3;
  queue->addRef();
  static Ym::TaskQueue* const livesUntilTheEnd = queue;  // never released, as in the product
  (void)livesUntilTheEnd;
  // Never destroyed: the stuck task waits on them while the process ends.
  static auto* mutex = new std::mutex();
  static auto* never = new std::condition_variable();
  static bool started = false;
  if (busy) {
    queue->post(Ym::makeTask([] {
      std::unique_lock<std::mutex> lock(*mutex);
      started = true;
      never->notify_all();
      never->wait(lock, [] { return false; });
    }));
    queue->post(Ym::makeTask([] { std::_Exit(7); }));  // must never run
    std::unique_lock<std::mutex> lock(*mutex);
    never->wait(lock, [] { return started; });
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "exit-with-queue") return exitWithQueue(std::string(argv[2]) == "busy");
  if (argc < 5) return 2;
  const std::string command = argv[1];
  const char* storeId = argv[2];
  const char* key = argv[3];
  if (command == "alternate") {
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
    for (unsigned v = 0; v < count; ++v) {
      const std::string text = ymtest::version(v);
      if (!ymcore_ctl_publish(storeId, key, text.data(), text.size())) return 6;
    }
    return 0;
  }
  if (argc < 6) return 2;
  const char letter = argv[4][0];
  const size_t length = std::strtoul(argv[5], nullptr, 10);
  if (command == "publish") {
    const std::string text(length, letter);
    return ymcore_ctl_publish(storeId, key, text.data(), text.size()) ? 0 : 6;
  }
  if (command == "expect") return expect(storeId, key, letter, length);
  return 2;
}
