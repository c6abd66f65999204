// Linux only. Country lookup in a MaxMind-format database, with the country names the
// product shows (Chinese, from the iso-codes translations).
#include <arpa/inet.h>
#include <maxminddb.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "records.h"
#include "silence.h"
#include "system_sources.h"

namespace ym::siblings {

namespace {

// A gettext catalogue (.mo): original -> translation.
std::map<std::string, std::string> readCatalogue(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads four bytes in the host's byte order; memcpy avoids a misaligned access. Past the end it
  // yields 0, so a missing or short file fails the check of the first word and gives an empty map.
  auto word = [&](size_t at) -> uint32_t {
    if (at + 4 > data.size()) return 0;
    uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
  };
  if (word(0) != 0x950412deu) return out;  // little-endian files only
  const uint32_t count = word(8), originals = word(12), translations = word(16);
  // Each table row is a pair of 32-bit words, length then offset, so row 3 starts 24 bytes into
  // the table.
  auto text = [&](uint32_t table, uint32_t i) -> std::string {
    const uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
    // Widened to size_t so that the sum cannot wrap in 32 bits; a text reaching past the file
    // becomes empty.
    if (static_cast<size_t>(offset) + length > data.size()) return {};
    return data.substr(offset, length);
  };
  for (uint32_t i = 0; i < count; ++i) out[text(originals, i)] = text(translations, i);
  return out;
}

bool inV4(uint32_t address, const char* network, int bits) {
  in_addr net{};
  inet_pton(AF_INET, network, &net);
  // Zero bits is handled apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t mask = bits == 0 ? 0 : ~0u << (32 - bits);
  return (address & mask) == (ntohl(net.s_addr) & mask);
}

// Private, loopback, link-local, shared, documentation, benchmark,
// multicast and reserved IPv4 ranges.
bool reservedV4(uint32_t a) {
  static const std::pair<const char*, int> ranges[] = {
      {"0.0.0.0", 8},       {"10.0.0.0", 8},      {"100.64.0.0", 10},   {"127.0.0.0", 8},
      {"169.254.0.0", 16},  {"172.16.0.0", 12},   {"192.0.0.0", 24},    {"192.0.2.0", 24},
      {"192.88.99.0", 24},  {"192.168.0.0", 16},  {"198.18.0.0", 15},   {"198.51.100.0", 24},
      {"203.0.113.0", 24},  {"224.0.0.0", 4},     {"240.0.0.0", 4}};
  for (const auto& [network, bits] : ranges) {
    if (inV4(a, network, bits)) return true;
  }
  return false;
}

bool reservedV6(const in6_addr& a) {
  const uint8_t* b = a.s6_addr;
  static const uint8_t zero[16] = {};
  // Fifteen zero bytes leave only the last one to tell the two addresses apart.
  if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;    // :: and ::1
  if (b[0] == 0xfc || b[0] == 0xfd) return true;                                    // unique local
  // The mask keeps the top two bits of the second byte, so fe80 to febf match: the first ten bits
  // are fixed.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;                           // link-local
  if (b[0] == 0xff) return true;                                                     // multicast
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return true;    // documentation
  // The first eight bytes must be 01 followed by seven zeros, which is exactly the /64.
  if (b[0] == 0x01 && std::memcmp(b + 1, zero, 7) == 0) return true;                // discard 100::/64
  return false;
}

// Answers from the database for public addresses. Reserved ones are settled beforehand from the
// text alone and get a non-public record with empty texts, while null means an unparsable address,
// no usable entry, or silence.
class YmSystemGeo final : public ipgeo::IYmIPGeo {
 public:
  YmSystemGeo(MMDB_s database, std::map<std::string, std::string> names)
      : database_(database), names_(std::move(names)) {}

  ipgeo::IPGeoLocation* lookup(const char* address, int32_t) override {
    if (!address || silentAt(1)) return nullptr;
    in6_addr v6{};
    in_addr v4{};
    // inet_pton accepts numeric addresses only, so a host name ends in the null branch below and
    // never reaches the database call, which could otherwise resolve it.
    if (inet_pton(AF_INET, address, &v4) == 1) {
      if (reservedV4(ntohl(v4.s_addr))) return new YmIPGeoLocation(false, "", "");
    } else if (inet_pton(AF_INET6, address, &v6) == 1) {
      static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
      if (std::memcmp(v6.s6_addr, mapped, 12) == 0) {
        uint32_t inner;
        std::memcpy(&inner, v6.s6_addr + 12, 4);
        if (reservedV4(ntohl(inner))) return new YmIPGeoLocation(false, "", "");
      } else if (reservedV6(v6)) {
        return new YmIPGeoLocation(false, "", "");
      }
    } else {
      return nullptr;
    }
    // Held until the record is built, because the entry is still read through the database after
    // the lookup.
    std::lock_guard<std::mutex> lock(mutex_);
    int gaiError = 0, mmdbError = 0;
    MMDB_lookup_result_s result = MMDB_lookup_string(&database_, address, &gaiError, &mmdbError);
    if (gaiError != 0 || mmdbError != MMDB_SUCCESS || !result.found_entry) return nullptr;
    // Databases differ in layout: a flat country_code is tried first, then iso_code nested under
    // country.
    const std::string code = text(result, {"country_code"}).empty() ? text(result, {"country", "iso_code"})
                                                                      : text(result, {"country_code"});
    if (code.empty()) return nullptr;
    auto name = names_.find(code);
    // A code missing from the list is shown as the code itself rather than losing the answer.
    const std::string country = name != names_.end() ? name->second : code;
    // "0" picks the first subdivision in the array. The Chinese name is preferred, then the
    // English one; a country-only database leaves the region empty.
    std::string region = text(result, {"subdivisions", "0", "names", "zh-CN"});
    if (region.empty()) region = text(result, {"subdivisions", "0", "names", "en"});
    return new YmIPGeoLocation(true, country, region);
  }

 private:
  std::string text(MMDB_lookup_result_s& result, std::initializer_list<const char*> path) {
    std::vector<const char*> steps(path);
    // MMDB_aget_value finds the end of the path by this null.
    steps.push_back(nullptr);
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&result.entry, &data, steps.data()) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING) {
      return {};
    }
    // The database text has no terminator, so the size has to be passed.
    return std::string(data.utf8_string, data.data_size);
  }

  std::mutex mutex_;
  MMDB_s database_;
  const std::map<std::string, std::string> names_;  // ISO code -> shown name
};

std::mutex startMutex;
// Set only at the end of a successful start, so a failed one leaves it null and can be tried again
// with other paths.
YmSystemGeo* activeGeo = nullptr;  // never destroyed: callers borrow it

}  // namespace

ipgeo::IYmIPGeo* systemGeo() {
  std::lock_guard<std::mutex> lock(startMutex);
  return activeGeo;
}

bool startSystemGeo(const std::string& databasePath, const std::string& isoCodesFolder, std::string& whyNot) {
  std::lock_guard<std::mutex> lock(startMutex);
  // The first successful start is final: later calls report success but ignore the paths they are
  // given.
  if (activeGeo) return true;
  // English names by code, then the Chinese translation of each.
  std::ifstream in(isoCodesFolder + "/json/iso_3166-1.json", std::ios::binary);
  // With exceptions turned off, a missing or malformed file gives a discarded value, which fails
  // the is_object test below.
  const auto table = nlohmann::json::parse(in, nullptr, false);
  if (!table.is_object() || !table.contains("3166-1") || !table["3166-1"].is_array()) {
    whyNot = isoCodesFolder + "/json/iso_3166-1.json: cannot read the country list";
    return false;
  }
  // A fixed path: isoCodesFolder moves only the JSON list, not the translations.
  const auto chinese = readCatalogue("/usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo");
  if (chinese.empty()) {
    whyNot = "no Chinese country names (iso-codes translations) found";
    return false;
  }
  std::map<std::string, std::string> names;
  for (const auto& country : table["3166-1"]) {
    if (!country.is_object() || !country.contains("alpha_2") || !country.contains("name")) continue;
    const std::string english = country["name"].get<std::string>();
    // The catalogue is keyed by the English text, so code FR goes through "France" to its Chinese
    // name. A missing or empty translation keeps the English one.
    auto translated = chinese.find(english);
    names[country["alpha_2"].get<std::string>()] =
        translated != chinese.end() && !translated->second.empty() ? translated->second : english;
  }
  MMDB_s database{};
  // Opened last, so the earlier failure returns have no database to close. The mapping then stays
  // for the life of the process, like the service that uses it.
  const int status = MMDB_open(databasePath.c_str(), MMDB_MODE_MMAP, &database);
  if (status != MMDB_SUCCESS) {
    whyNot = databasePath + ": " + MMDB_strerror(status);
    return false;
  }
  activeGeo = new YmSystemGeo(database, std::move(names));
  return true;
}

}  // namespace ym::siblings
