// CSV for the operator's exports: RFC 4180 cells, UTF-8 with a byte-order mark (so that a
// spreadsheet reads the Cyrillic), and safe to open: a cell that a spreadsheet would take for
// a formula (starting with = + - @, a tab or a carriage return) is prefixed with a quote.
#pragma once
#include "web/web_app.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace zv {

// One line of cells, with its CRLF, appended to в.
void СтрокаCsv(std::string& в, std::initializer_list<std::string_view> ячейки);
// The answer of a CSV download named имя (its body begins with the byte-order mark).
Ответ ОтветCsv(std::string тело, std::string_view имя);
// The start of a CSV body: the byte-order mark.
inline constexpr std::string_view кНачалоCsv = "\xEF\xBB\xBF";

}  // namespace zv
