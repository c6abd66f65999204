/*
 * Turns stored zone texts into the words a view shows, and picks the language to show them in. One
 * table, searched by the exact stored text, answers both the translation and the question whether
 * there is one, so the two cannot disagree. An unlisted text is no error: it passes through
 * unchanged.
 */
#include "zone_names.h"

#include <cstdlib>
#include <map>

namespace netflowhost {

namespace {

// The add-in's own fixed texts, the regions of China the geolocation
// service names for addresses there, and the countries that traffic most
// often reaches.
const std::map<std::string, std::string>& englishNames() {
  // Built on the first call and constant afterwards, so several threads can read it without a
  // lock. Keys must equal the stored text byte for byte; of two entries with the same key the map
  // keeps the first.
  static const std::map<std::string, std::string> table{
      {"局域网络", "Local network"}, {"未知地区", "Unknown region"},
      // Regions of China.
      {"北京", "Beijing"}, {"天津", "Tianjin"}, {"上海", "Shanghai"}, {"重庆", "Chongqing"},
      {"河北", "Hebei"}, {"山西", "Shanxi"}, {"辽宁", "Liaoning"}, {"吉林", "Jilin"},
      {"黑龙江", "Heilongjiang"}, {"江苏", "Jiangsu"}, {"浙江", "Zhejiang"}, {"安徽", "Anhui"},
      {"福建", "Fujian"}, {"江西", "Jiangxi"}, {"山东", "Shandong"}, {"河南", "Henan"},
      {"湖北", "Hubei"}, {"湖南", "Hunan"}, {"广东", "Guangdong"}, {"海南", "Hainan"},
      {"四川", "Sichuan"}, {"贵州", "Guizhou"}, {"云南", "Yunnan"}, {"陕西", "Shaanxi"},
      {"甘肃", "Gansu"}, {"青海", "Qinghai"}, {"台湾", "Taiwan"}, {"内蒙古", "Inner Mongolia"},
      {"广西", "Guangxi"}, {"西藏", "Tibet"}, {"宁夏", "Ningxia"}, {"新疆", "Xinjiang"},
      {"香港", "Hong Kong"}, {"澳门", "Macau"},
      // Countries.
      {"中国", "China"}, {"美国", "United States"}, {"日本", "Japan"}, {"韩国", "South Korea"},
      {"新加坡", "Singapore"}, {"英国", "United Kingdom"}, {"德国", "Germany"}, {"法国", "France"},
      {"荷兰", "Netherlands"}, {"爱尔兰", "Ireland"}, {"加拿大", "Canada"}, {"澳大利亚", "Australia"},
      {"俄罗斯", "Russia"}, {"印度", "India"}, {"巴西", "Brazil"}, {"意大利", "Italy"},
      {"西班牙", "Spain"}, {"瑞典", "Sweden"}, {"瑞士", "Switzerland"}, {"芬兰", "Finland"},
      {"挪威", "Norway"}, {"丹麦", "Denmark"}, {"波兰", "Poland"}, {"比利时", "Belgium"},
      {"奥地利", "Austria"}, {"越南", "Vietnam"}, {"泰国", "Thailand"}, {"马来西亚", "Malaysia"},
      {"印度尼西亚", "Indonesia"}, {"菲律宾", "Philippines"}, {"新西兰", "New Zealand"},
      {"南非", "South Africa"}, {"墨西哥", "Mexico"}, {"阿根廷", "Argentina"}, {"以色列", "Israel"},
      {"土耳其", "Turkey"}, {"阿联酋", "United Arab Emirates"}, {"乌克兰", "Ukraine"},
  };
  return table;
}

}  // namespace

// The match is exact: "EN" and "zh_CN" both give nullopt.
std::optional<Language> languageNamed(const std::string& name) {
  if (name == "en") return Language::English;
  if (name == "zh") return Language::Chinese;
  return std::nullopt;
}

Language languageOfLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An unset or empty variable leaves the choice to the next one. The first that has a value
    // decides alone: LC_ALL=C with LANG=zh_CN.UTF-8 gives English.
    if (!value || !*value) continue;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return std::string(value).rfind("zh", 0) == 0 ? Language::Chinese : Language::English;
  }
  return Language::English;
}

std::string zoneName(const std::string& stored, Language language) {
  if (language == Language::Chinese) return stored;
  auto it = englishNames().find(stored);
  return it == englishNames().end() ? stored : it->second;
}

bool hasZoneTranslation(const std::string& stored) { return englishNames().count(stored) != 0; }

}  // namespace netflowhost
