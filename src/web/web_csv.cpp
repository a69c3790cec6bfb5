/*
 * Builds a CSV download: the caller appends rows to one string, then hands it over as the body of
 * an answer that the browser saves as a file and does not cache.
 */
#include "web/web_csv.hpp"

namespace zv {

void СтрокаCsv(std::string& в, std::initializer_list<std::string_view> ячейки) {
    bool первая = true;
    for (std::string_view я : ячейки) {
        if (!первая) в += ',';
        первая = false;
        const bool формула = !я.empty() && (я[0] == '=' || я[0] == '+' || я[0] == '-' || я[0] == '@' || я[0] == '\t' ||
                                           я[0] == '\r');
        // A formula cell is quoted even when it has no separator, so -5 is written as "'-5"; a
        // quote inside a cell is doubled.
        const bool вКавычках = формула || я.find_first_of(",\"\r\n") != std::string_view::npos;
        if (вКавычках) в += '"';
        if (формула) в += '\'';
        for (char c : я) {
            if (c == '"') в += '"';
            в += c;
        }
        if (вКавычках) в += '"';
    }
    в += "\r\n";
}

Ответ ОтветCsv(std::string тело, std::string_view имя) {
    Ответ о;
    о.тип = "text/csv; charset=utf-8";
    о.тело = std::move(тело);
    о.Заг(restinio::http_field::content_disposition, fmt::format("attachment; filename=\"{}\"", имя));
    о.Заг(restinio::http_field::cache_control, "no-store");
    return о;
}

}  // namespace zv
