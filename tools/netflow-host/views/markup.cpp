#include "markup.h"

#include "output/text_format.h"

namespace netflowhost {

std::string escapeMarkup(const std::string& raw) {
  // Controls, bytes that are no UTF-8 and bidirectional overrides show as
  // the terminal shows them: XML has no place for most controls, and an
  // override would turn the text around it.
  const std::string text = terminalText(raw);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string figureAttributes(const Figure& figure) {
  // The number goes in unescaped, so it must stay plain digits with an optional minus, as the
  // figure builders make it.
  return " data-f=\"" + escapeMarkup(figure.source) + "\" data-v=\"" + figure.number + "\"";
}

std::string figureSpan(const Figure& figure, const char* unitWord) {
  return "<span class=\"fig\"" + figureAttributes(figure) + " title=\"" + figure.number + " " + unitWord + "\">" +
         escapeMarkup(figure.shown) + "</span>";
}

}  // namespace netflowhost
