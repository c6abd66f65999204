/*
 * Builds CSV rows: csvValue() turns JSON values into cells, marking which are figures, and
 * csvField() uses that mark to decide on escaping.
 */
#include "output/csv.h"

namespace netflowhost {

namespace {

bool readAsFormula(const std::string& text) {
  return !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string csvField(const CsvCell& cell) {
  // Tested before the plain case, as "=1+1" holds nothing that needs quoting, yet must come out as
  // "'=1+1" in double quotes.
  if (!cell.isFigure && readAsFormula(cell.value)) return quoted("'" + cell.value);
  if (cell.value.find_first_of(",\"\r\n") == std::string::npos) return cell.value;
  return quoted(cell.value);
}

std::string csvRow(const std::vector<CsvCell>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + csvField(cells[i]);
  return out + "\r\n";
}

CsvCell csvValue(const nlohmann::json& value) {
  if (value.is_null()) return CsvCell::figure("");
  if (value.is_string()) return CsvCell(value.get<std::string>());
  // Invalid UTF-8 is replaced, because dump() would otherwise throw on it.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (value.is_number() || value.is_boolean()) return CsvCell::figure(text);
  return CsvCell(text);
}

}  // namespace netflowhost
