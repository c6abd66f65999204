/*
 * Draws 128 random bits from one generator shared by the threads, stamps the version and variant
 * bits, and prints them as hex.
 */
#include "uuid_text.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace ymcore {

std::string randomUuidText() {
  static std::mutex mutex;
  static std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};

  uint8_t bytes[16];
  {
    // The generator changes its state on each draw, so only the drawing is locked; formatting uses
    // locals.
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 16; i += 8) {
      uint64_t word = generator();
      for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
  }
  // Only the high four bits are replaced: 0xAB becomes 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // the standard variant

  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace ymcore
