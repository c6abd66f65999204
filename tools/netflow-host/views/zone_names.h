// Zone texts as the user reads them. The add-in stores zones as fixed
// Chinese texts ("局域网络", "未知地区"), Chinese province names for
// addresses in China, and the geolocation service's country names; views
// show them in the user's language and keep the stored text at hand.
#pragma once

#include <optional>
#include <string>

namespace netflowhost {

enum class Language { English, Chinese };

// "en" or "zh"; nullopt for anything else.
std::optional<Language> languageNamed(const std::string& name);

// The language of the environment's locale (LC_ALL, LC_MESSAGES, LANG in
// that order): Chinese when it starts with "zh", English otherwise.
Language languageOfLocale();

// The zone in `language`. Chinese gives the stored text itself; English
// gives its translation, or the stored text when the table has none (a
// country name the table does not list stays readable as it came).
std::string zoneName(const std::string& stored, Language language);

// Whether the table knows `stored`.
bool hasZoneTranslation(const std::string& stored);

}  // namespace netflowhost
