// Static files under a path prefix from one directory, never from outside it.
#pragma once
#include "web/web_app.hpp"

#include <filesystem>
#include <string_view>

namespace zv {

// Registers GET префикс and everything below it on прил. A directory answers its
// "index.html" or a listing; files answer with byte ranges, "Cache-Control: max-age=3600"
// and a content type by extension; the query string is ignored.
void ПодключитьСтатику(ВебПрил& прил, std::string_view префикс, const std::filesystem::path& каталог);

// The answer for a raw request path (percent-encoded, as sent) under префикс. A path that
// would leave the directory (".." in any spelling, encoded slashes, symbolic links that
// point out) is refused: 400 for a malformed or encoded-slash path, 404 otherwise.
Ответ СтатикаОтвет(const std::filesystem::path& корень, std::string_view префикс,
                   std::string_view путь, std::string_view range);

}  // namespace zv
