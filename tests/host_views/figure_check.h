// Reading back the figures a page or chart shows: each carries its source
// in the report's JSON (data-f) and its exact value (data-v).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ymtest {

struct ShownFigure {
  std::string source;
  std::string number;
  std::string shown;  // the element's text; empty for a bar, which shows no text
};

std::vector<ShownFigure> shownFigures(const std::string& markup);

// The value that `source` (a JSON pointer or "sum A ...") names in
// `report`, in decimal.
std::string evaluateSource(const nlohmann::json& report, const std::string& source);

// The text the page prints for the figure: a count as it is, a duration as
// the text report prints it, bytes in binary units (a size with a sign,
// unless `report` says it was measured from zero); times are left to the
// caller (empty here).
std::string expectedText(const ShownFigure& figure, const nlohmann::json& report);

}  // namespace ymtest
