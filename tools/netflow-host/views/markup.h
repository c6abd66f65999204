// Writing HTML and SVG text: escaping and the attributes that tie a shown
// figure to its source.
#pragma once

#include <string>

#include "view_model.h"

namespace netflowhost {

// `text` safe inside element content and quoted attribute values, its
// controls shown as escapes (terminalText, output/text_format.h).
std::string escapeMarkup(const std::string& text);

// ` data-f="SOURCE" data-v="NUMBER"`, for the element that shows `figure`.
std::string figureAttributes(const Figure& figure);

// An element showing `figure`, with its exact value as the tooltip.
std::string figureSpan(const Figure& figure, const char* unitWord);

}  // namespace netflowhost
