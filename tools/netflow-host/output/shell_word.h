// A text written so that a shell reads it back as one word, for the
// commands this program prints for its user to run.
#pragma once

#include <string>

namespace netflowhost {

// `text` as one word a shell reads back unchanged (single quotes where it
// holds more than letters, digits and path punctuation).
std::string shellWord(const std::string& text);

}  // namespace netflowhost
