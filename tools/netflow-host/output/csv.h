// Comma-separated values as RFC 4180 has them: a field with a comma, a
// double quote or a line break is quoted, its quotes doubled; lines end
// with CR LF.
//
// A text that came from outside (a name, an id, an address) and begins
// with "=", "+", "-", "@", a tab or a carriage return would be read by a
// spreadsheet as a formula: it gets a leading apostrophe inside a quoted
// field, as the common spreadsheet guidance has it. Figures this program
// writes itself stay as they are, negative numbers too.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace netflowhost {

struct CsvCell {
  CsvCell(std::string text) : value(std::move(text)) {}  // NOLINT: a text is the common cell
  CsvCell(const char* text) : value(text) {}             // NOLINT
  // A number (or a word such as "true") that this program wrote.
  static CsvCell figure(std::string text) {
    CsvCell cell(std::move(text));
    cell.isFigure = true;
    return cell;
  }
  template <class Number>
  static CsvCell number(Number n) {
    return figure(std::to_string(n));
  }

  std::string value;
  bool isFigure = false;
};

std::string csvField(const CsvCell& cell);
std::string csvRow(const std::vector<CsvCell>& cells);
// A JSON scalar as a cell: text as it is, numbers in decimal (as figures),
// null and absent as empty; arrays and objects as their JSON text.
CsvCell csvValue(const nlohmann::json& value);

}  // namespace netflowhost
