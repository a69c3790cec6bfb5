/*
 * Answers the operator's requests about what has happened: the events journal as JSON pages or as
 * one CSV, chart points as parallel columns, and alerts as JSON, as a page and as banners. The
 * query of a request becomes a filter or a time range, the server's journal, charts or alert list
 * is asked for what fits, and the result is turned into the answer on the spot, with nothing kept
 * between requests. Where the server has no such source, the answer keeps its shape and is empty.
 * Long event lists are paged by a cursor that one answer gives and the next request sends back.
 */
#include "web/web_feeds.hpp"

#include "arena/number.hpp"
#include "server/charts.hpp"
#include "server/events.hpp"
#include "web/web_app.hpp"
#include "web/web_csv.hpp"
#include "web/web_session.hpp"
#include "web/web_views.hpp"
#include "web/web_words.hpp"

#include <algorithm>

namespace zv {
namespace {

// A number of the query, clamped to [низ, верх]; умолч when absent or not a number.
std::int64_t числоЗапроса(const Запрос& з, std::string_view имя, std::int64_t умолч, std::int64_t низ,
                          std::int64_t верх) {
    auto q = restinio::parse_query<restinio::parse_query_traits::relaxed>(з.зап->header().query());
    if (!q.has(имя)) return умолч;
    const auto ч = ПрочестьЧисло(q[имя]);
    return ч ? std::clamp<std::int64_t>(ч.знач, низ, верх) : умолч;
}

// An absent parameter, an empty one and a query that cannot be parsed all give "", so the callers
// treat the three alike, as no condition.
std::string текстЗапроса(const Запрос& з, std::string_view имя) {
    auto q = restinio::try_parse_query<restinio::parse_query_traits::relaxed>(з.зап->header().query());
    return q && q->has(имя) ? restinio::cast_to<std::string>((*q)[имя]) : std::string();
}

// The filter of a request: bot=, kind=, health= (the bots of that health now), from= and to=
// (ms, "2026-12-20", "2026-12-20T12:00"), before= (a cursor "ms.order" an answer gave), limit=.
ОтборСобытий отбор(ИСервер& серв, const Запрос& з, std::int64_t сколько, std::int64_t больше) {
    ОтборСобытий о;
    о.бот = static_cast<БотНомер>(числоЗапроса(з, "bot", 0, 0, INT64_MAX));
    о.вид = текстЗапроса(з, "kind");
    // The JSON feed passes 200 and 1000, so limit=5000 becomes 1000 and no limit gives 200; the
    // CSV passes 20'000 for both.
    о.сколько = static_cast<std::size_t>(числоЗапроса(з, "limit", сколько, 1, больше));
    if (auto с = МоментИзТекста(текстЗапроса(з, "from"))) о.сМс = *с;
    // The length of the text tells its precision: "2026-12-20" has 10 characters and adds
    // 86'400'000 ms, which makes the bound the start of the next day; "2026-12-20T12:00" has 16
    // and adds a minute. Text that is not a moment leaves доМс as it was.
    if (const auto до = текстЗапроса(з, "to"); !до.empty()) {
        // Up to the end of what it names: a whole day, minute or second.
        const std::int64_t конец = до.size() == 10 ? 86'400'000 : до.size() == 16 ? 60'000 : до.size() == 19 ? 1000 : 1;
        if (auto д = МоментИзТекста(до)) о.доМс = *д + конец;
    }
    const auto до = текстЗапроса(з, "before");
    // The reverse of курсор: "1700000000000.42" gives доМс 1700000000000 and доНомера 42. This has
    // to follow the reading of to=, because a cursor is taken only when it does not reach past
    // that bound; one that is malformed, has a negative order or lies later is ignored whole.
    if (const auto т = до.find('.'); т != std::string::npos) {
        const auto мс = ПрочестьЧисло(std::string_view(до).substr(0, т));
        const auto н = ПрочестьЧисло(std::string_view(до).substr(т + 1));
        if (мс && н && н.знач >= 0 && мс.знач <= о.доМс) {
            о.доМс = мс.знач;
            о.доНомера = static_cast<std::uint64_t>(н.знач);
        }
    }
    if (const auto здоровье = текстЗапроса(з, "health"); !здоровье.empty()) {
        for (const auto& б : серв.ServBots().ListBot())
            if (СнимокЗдоровья::Код(б->Здоровье().Снимок().здоровье) == здоровье) о.боты.push_back(б->Номер());
        std::sort(о.боты.begin(), о.боты.end());
        // An empty list is also what a request without health= leaves, so it cannot stand for "no
        // bots"; the number -1 keeps the two cases apart.
        if (о.боты.empty()) о.боты.push_back(-1);  // no bot of that health: no event
    }
    return о;
}

// The time alone would not mark a place in the list when two events fall in the same millisecond,
// so the event's number goes with it. отбор splits the text at the first dot.
std::string курсор(const Событие& с) { return fmt::format("{}.{}", с.мс, с.номер); }

// Without a journal the answer still has all its keys: no events, zero sizes and an empty next,
// while the kinds are listed as usual because they do not come from the journal.
Ответ события(ИСервер& серв, const Запрос& з) {
    nlohmann::json список = nlohmann::json::array();
    nlohmann::json ещё = "";
    std::int64_t байт = 0, старейшее = 0;
    if (auto* ж = серв.События()) {
        const auto стр = ж->Отобрать(отбор(серв, з, 200, 1000));
        for (const auto& с : стр.события) {
            nlohmann::json е = {{"id", курсор(с)}, {"t_ms", с.мс}, {"time", ВремяСобытия(с.мс)}, {"bot", с.бот},
                                {"name", с.имя}, {"kind", с.вид}, {"kindText", std::string(СловаСобытия(с.вид))},
                                {"text", с.текст}};
            // The key counts is left out when the event has none, so a reader of the feed must not
            // expect it in each event.
            if (!с.счёт.empty()) {
                nlohmann::json счёт = nlohmann::json::object();
                for (const auto& [вид, n] : с.счёт) счёт[вид] = n;
                е["counts"] = std::move(счёт);
            }
            список.push_back(std::move(е));
        }
        // The cursor is that of the last event on this page, and is given only when the journal
        // says more follow; "" tells the reader to stop. Sent back as before=, it continues from
        // that event with the other parameters unchanged.
        if (стр.ещё && !стр.события.empty()) ещё = курсор(стр.события.back());
        байт = стр.байт;
        старейшее = стр.старейшееМс;
    }
    nlohmann::json виды = nlohmann::json::array();
    for (const auto& [вид, слова] : ВидыСобытий()) виды.push_back({{"kind", вид}, {"text", слова}});
    return Ответ::Json({{"events", std::move(список)}, {"kinds", std::move(виды)}, {"next", std::move(ещё)},
                        {"bytes", байт}, {"limitBytes", кСобытийБайт}, {"keepDays", кСобытийДней},
                        {"oldestMs", старейшее}});
}

// The events of the filter as CSV, at most кСтрокCsv of them, newest first.
constexpr std::int64_t кСтрокCsv = 20'000;
Ответ событияCsv(ИСервер& серв, const Запрос& з) {
    std::string т(кНачалоCsv);
    СтрокаCsv(т, {"время", "бот", "имя", "что", "подробно"});
    // The heading row is already written, so a server without a journal gives a file of headings
    // alone. An event with bot number 0 belongs to no bot and is shown as the server's.
    if (auto* ж = серв.События()) {
        const auto стр = ж->Отобрать(отбор(серв, з, кСтрокCsv, кСтрокCsv));
        for (const auto& с : стр.события)
            СтрокаCsv(т, {ВремяСобытия(с.мс), с.бот ? std::to_string(с.бот) : "сервер", с.имя, СловаСобытия(с.вид), с.текст});
    }
    return ОтветCsv(std::move(т), "zelvark-events.csv");
}

// The points as columns; where the server did not run (more than two points' time without
// one) a point of nulls breaks the lines, and gold and silver are null where no figure was known.
Ответ графики(ИСервер& серв, const Запрос& з) {
    // The columns start as copies of an empty array rather than as null, so that with no points
    // they still come out as [].
    nlohmann::json t = nlohmann::json::array(), золото = t, серебро = t, играют = t, сбоят = t, стоят = t,
                   запросы = t, ошибки = t, старты = t;
    if (auto* г = серв.Графики()) {
        const auto часов = числоЗапроса(з, "hours", 24, 1, 168);
        std::int64_t было = 0;
        // The points are in seconds while the clock gives milliseconds; hours=24 asks for those
        // since 86'400 seconds ago, and the range is held to 1–168 hours.
        for (const auto& т : г->Точки(Часы::СейчасМс() / 1000 - часов * 3600)) {
            // было is 0 before the first point, so no gap is put in front of it. After a point at
            // 1000, one at 1200 is 200 seconds later, so a point of nulls goes in at 1060. Each
            // column of values gets its null together with the new time, otherwise the columns
            // would no longer line up with t.
            if (было && т.сек - было > 150) {
                t.push_back(было + 60);
                for (auto* ряд : {&золото, &серебро, &играют, &сбоят, &стоят, &запросы, &ошибки}) ряд->push_back(nullptr);
            }
            было = т.сек;
            t.push_back(т.сек);
            золото.push_back(т.известно ? nlohmann::json(т.золото) : nlohmann::json());
            серебро.push_back(т.известно ? nlohmann::json(т.серебро) : nlohmann::json());
            играют.push_back(т.играют);
            сбоят.push_back(т.сбоят);
            стоят.push_back(т.стоят);
            запросы.push_back(т.запросов);
            ошибки.push_back(т.ошибок);
            // This one is not a column beside t but a list of moments, so its length differs from
            // the others and the gap above adds nothing to it.
            if (т.старт) старты.push_back(т.сек);
        }
    }
    return Ответ::Json({{"t", t}, {"gold", золото}, {"silver", серебро}, {"playing", играют}, {"failing", сбоят},
                        {"stopped", стоят}, {"requests", запросы}, {"errors", ошибки}, {"restarts", старты}});
}

// One bot's points for the chart on its page, with the same gaps.
Ответ графикБота(ИСервер& серв, const Запрос& з) {
    const auto н = ПрочестьЧисло(з.Парам("number"));
    auto бот = н ? серв.ServBots().Get(static_cast<БотНомер>(н.знач)) : nullptr;
    // A number that cannot be read and one that no bot has end here alike, with an error object in
    // place of the columns.
    if (!бот) return Ответ::Json({{"error", "нет такого бота"}});
    nlohmann::json t = nlohmann::json::array(), золото = t, серебро = t, топливо = t, ошибки = t;
    if (auto* г = серв.Графики()) {
        const auto часов = числоЗапроса(з, "hours", 24, 1, 48);
        std::int64_t было = 0;
        for (const auto& т : г->ТочкиБота(*бот, Часы::СейчасМс() / 1000 - часов * 3600)) {
            // The farm's chart has fixed seconds here; a bot's points have their own step, so both
            // the threshold and the place of the nulls are derived from кТочкаБотаСек and follow
            // it when it changes.
            if (было && т.сек - было > 2 * кТочкаБотаСек) {
                t.push_back(было + кТочкаБотаСек);
                for (auto* ряд : {&золото, &серебро, &топливо, &ошибки}) ряд->push_back(nullptr);
            }
            было = т.сек;
            t.push_back(т.сек);
            золото.push_back(т.золото);
            серебро.push_back(т.серебро);
            топливо.push_back(т.топливо);
            ошибки.push_back(т.ошибок);
        }
    }
    return Ответ::Json({{"t", t}, {"gold", золото}, {"silver", серебро}, {"fuel", топливо}, {"errors", ошибки}});
}

// The alerts kept, active ones first: as JSON, and as the alerts page.
nlohmann::json оповещениеJson(const Оповещение& о) {
    // An alert with доМс 0 is still going on: its "to" is empty and its "lasted" runs up to this
    // moment, so it grows from one request to the next.
    const auto сейчас = Часы::СейчасМс();
    return {{"id", о.номер}, {"kind", о.вид}, {"bot", о.бот}, {"name", о.имя}, {"text", о.текст}, {"fromMs", о.сМс},
            {"toMs", о.доМс}, {"from", ВремяСобытия(о.сМс)}, {"to", о.доМс ? ВремяСобытия(о.доМс) : std::string()},
            {"lasted", ДлитРус((о.доМс ? о.доМс : сейчас) - о.сМс)}};
}

Ответ оповещения(ИСервер& серв, const Запрос& з) {
    const bool толькоИдут = текстЗапроса(з, "active") == "1";
    nlohmann::json идут = nlohmann::json::array(), кончились = идут;
    if (auto* о = серв.СписокОповещений())
        for (const auto& п : о->Список()) {
            // Active alerts are all listed, whatever their number. Ended ones stop at the first
            // 200 in the list's order, and active=1 leaves them out.
            if (п.доМс == 0) идут.push_back(оповещениеJson(п));
            else if (!толькоИдут && кончились.size() < 200) кончились.push_back(оповещениеJson(п));
        }
    Ответ о = Ответ::Json({{"active", std::move(идут)}, {"ended", std::move(кончились)}});
    о.Заг(restinio::http_field::cache_control, "no-store");
    return о;
}

Ответ страницаОповещений(ВебПрил& прил, ИСервер& серв, const Запрос& з) {
    // The page is made from the body of the JSON answer, so the two cannot differ in what they
    // list or how they word it, and active=1 works on the page too. A key renamed in
    // оповещениеJson has to be renamed in the loop below, where a missing one silently reads as
    // "".
    const auto j = nlohmann::json::parse(оповещения(серв, з).тело, nullptr, false);
    мус::data д;
    д.set("Title", "ZelVark");
    for (const char* какие : {"active", "ended"}) {
        мус::data список{мус::data::type::list};
        for (const auto& п : j[какие]) {
            мус::data р;
            for (const char* к : {"kind", "name", "text", "from", "to", "lasted"}) р.set(к, п.value(к, std::string()));
            р.set("bot", std::to_string(п.value("bot", 0)));
            // Set just for alerts of a bot, so that the template can tell them from the farm's
            // own, whose number is 0.
            if (п.value("bot", 0) != 0) р.set("isBot", true);
            список.push_back(р);
        }
        // A list section in mustache repeats for each entry, so the template needs this separate
        // flag, activeAny or endedAny, to show something once for a list that is not empty.
        if (!j[какие].empty()) д.set(std::string(какие) + "Any", true);
        д.set(какие, список);
    }
    return прил.Шаблоны().Показать("alerts", std::move(д));
}

}  // namespace

std::vector<Плашка> ПлашкиОповещений(ИСервер& серв) {
    std::vector<Плашка> р;
    auto* список = серв.СписокОповещений();
    if (!список) return р;
    std::vector<std::string> пароли;
    for (const auto& о : список->Список()) {
        // Ended alerts give no banner, and those of the store and the layout are left to their
        // own. Of the rest, one that names a bot goes by that name into the shared banner made
        // after the loop.
        if (о.доМс != 0 || о.вид.starts_with("store_") || о.вид == "layout") continue;
        if (о.бот) {
            пароли.push_back(о.имя);
            continue;
        }
        Плашка п;
        п.текст = fmt::format("Оповещение: {} — с {}.", о.текст, ВремяСобытия(о.сМс));
        п.ссылка = "/gui/alerts";
        п.подписьСсылки = "Все оповещения";
        р.push_back(std::move(п));
    }
    if (!пароли.empty()) {
        // Names are sorted and the first five shown, so that a large farm does not fill the page:
        // with seven bots the text has five names, " и другие" and a total of 7.
        std::sort(пароли.begin(), пароли.end());
        std::string кто;
        for (std::size_t i = 0; i < пароли.size() && i < 5; ++i) кто += (i ? ", " : "") + пароли[i];
        Плашка п;
        п.текст = fmt::format("Игра не приняла пароль: {}{} (всего {}); смените пароль на странице бота.", кто,
                              пароли.size() > 5 ? " и другие" : "", пароли.size());
        п.ссылка = "/gui/alerts";
        п.подписьСсылки = "Все оповещения";
        р.push_back(std::move(п));
    }
    return р;
}

// The handlers keep plain pointers to the server and the application, taken once here, so both
// must live as long as the routes are served. The login check wraps each handler here; the
// functions above do not make it themselves.
void ПодключитьЛенты(ИВебСервер* вс) {
    ИСервер* серв = &вс->Сервер();
    вс->Файбер().Get("/api/events", СВходом([серв](const Запрос& з) { return события(*серв, з); }));
    вс->Файбер().Get("/api/events.csv", СВходом([серв](const Запрос& з) { return событияCsv(*серв, з); }));
    вс->Файбер().Get("/api/chart", СВходом([серв](const Запрос& з) { return графики(*серв, з); }));
    вс->Файбер().Get("/api/bot/:number/chart", СВходом([серв](const Запрос& з) { return графикБота(*серв, з); }));
    вс->Файбер().Get("/api/alerts", СВходом([серв](const Запрос& з) { return оповещения(*серв, з); }));
    ВебПрил* прил = &вс->Файбер();
    вс->Файбер().Get("/gui/alerts", СВходом([прил, серв](const Запрос& з) { return страницаОповещений(*прил, *серв, з); }));
}

}  // namespace zv
