/*
 * Answers two JSON requests, one from the server's events journal and one from its chart points.
 * Query values are read with defaults and clamped before they reach either store. Either store may
 * be null; the answer then keeps the same keys with empty lists, so a page reads it the same way.
 * Nothing here changes the stores.
 */
#include "web/web_feeds.hpp"

#include "arena/number.hpp"
#include "server/events.hpp"
#include "web/web_app.hpp"
#include "web/web_session.hpp"

#include <algorithm>

namespace zv {
namespace {

// A number of the query, clamped to [низ, верх]; умолч when absent or not a number.
std::int64_t числоЗапроса(const Запрос& з, std::string_view имя, std::int64_t умолч, std::int64_t низ,
                          std::int64_t верх) {
    auto q = restinio::parse_query<restinio::parse_query_traits::relaxed>(з.зап->header().query());
    if (!q.has(имя)) return умолч;
    const auto ч = ПрочестьЧисло(q[имя]);
    // With the limits of "limit" (1 to 1000), 5000 becomes 1000 and 0 becomes 1.
    return ч ? std::clamp<std::int64_t>(ч.знач, низ, верх) : умолч;
}

// A parameter that is absent reads the same as an empty one.
std::string текстЗапроса(const Запрос& з, std::string_view имя) {
    auto q = restinio::parse_query<restinio::parse_query_traits::relaxed>(з.зап->header().query());
    return q.has(имя) ? restinio::cast_to<std::string>(q[имя]) : std::string();
}

Ответ события(ИСервер& серв, const Запрос& з) {
    nlohmann::json список = nlohmann::json::array();
    if (auto* ж = серв.События()) {
        const auto бот = числоЗапроса(з, "bot", 0, 0, INT64_MAX);
        // The lower bound of 1 also keeps the cast to size_t below from wrapping a negative
        // number.
        const auto сколько = числоЗапроса(з, "limit", 200, 1, 1000);
        for (const auto& с : ж->Найти(бот, текстЗапроса(з, "kind"), static_cast<std::size_t>(сколько)))
            список.push_back({{"t_ms", с.мс}, {"time", ВремяСобытия(с.мс)}, {"bot", с.бот}, {"name", с.имя},
                              {"kind", с.вид}, {"kindText", std::string(СловаСобытия(с.вид))}, {"text", с.текст}});
    }
    // The kinds don't depend on the journal, so they are sent even when it is null.
    nlohmann::json виды = nlohmann::json::array();
    for (const auto& [вид, слова] : ВидыСобытий()) виды.push_back({{"kind", вид}, {"text", слова}});
    return Ответ::Json({{"events", std::move(список)}, {"kinds", std::move(виды)}});
}

Ответ графики(ИСервер& серв, const Запрос& з) {
    // Each list starts as a copy of the empty array; a default json value would be sent as null
    // when there are no points.
    nlohmann::json t = nlohmann::json::array(), золото = t, серебро = t, играют = t, сбоят = t, стоят = t,
                   запросы = t, ошибки = t, старты = t;
    if (auto* г = серв.Графики()) {
        const auto часов = числоЗапроса(з, "hours", 24, 1, 168);
        // The clock gives milliseconds and the points are in seconds: hours=24 asks for those
        // since now minus 86400.
        for (const auto& т : г->Точки(Часы::СейчасМс() / 1000 - часов * 3600)) {
            // Each point adds one value to every list but старты, so equal indexes mean the same
            // moment.
            t.push_back(т.сек);
            золото.push_back(т.золото);
            серебро.push_back(т.серебро);
            играют.push_back(т.играют);
            сбоят.push_back(т.сбоят);
            стоят.push_back(т.стоят);
            запросы.push_back(т.запросов);
            ошибки.push_back(т.ошибок);
            // This list holds times, not flags, and is usually shorter: points at 100, 160 and 220
            // with a start at 160 give [160].
            if (т.старт) старты.push_back(т.сек);
        }
    }
    return Ответ::Json({{"t", t}, {"gold", золото}, {"silver", серебро}, {"playing", играют}, {"failing", сбоят},
                        {"stopped", стоят}, {"requests", запросы}, {"errors", ошибки}, {"restarts", старты}});
}

}  // namespace

void ПодключитьЛенты(ИВебСервер* вс) {
    ИСервер* серв = &вс->Сервер();
    вс->Файбер().Get("/api/events", СВходом([серв](const Запрос& з) { return события(*серв, з); }));
    вс->Файбер().Get("/api/chart", СВходом([серв](const Запрос& з) { return графики(*серв, з); }));
}

}  // namespace zv
