// The other process of the shared-store tests.
//   ymcore_store_peer publish STORE KEY LETTER LENGTH   stores LENGTH x LETTER
//   ymcore_store_peer expect STORE KEY LETTER LENGTH    exit 0 when that is stored
//   ymcore_store_peer alternate STORE KEY COUNT         stores versions 0..COUNT-1
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store_texts.h"
#include "ymcore_control.h"
#include "ymcore/ymcore.h"

extern "C" Ym::MmkvStore* mmkvWithID(const char* id, int mode, const char* cryptKey, const ym::wchar* rootDir);

namespace {

int expect(const char* storeId, const char* key, char letter, size_t length) {
  Ym::MmkvStore* store = mmkvWithID(storeId, 2, "", YM_W(""));
  if (!store) return 3;
  store->addRef();
  std::vector<char> buffer(length + 1);
  const size_t stored = store->getValue(key, buffer.data(), buffer.size());
  store->release();
  if (stored != length) return 4;
  for (size_t i = 0; i < length; ++i) {
    if (buffer[i] != letter) return 5;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string command = argv[1];
  const char* storeId = argv[2];
  const char* key = argv[3];
  if (command == "alternate") {
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
    for (unsigned v = 0; v < count; ++v) {
      const std::string text = store_texts::version(v);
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
