#include "web/web_proxies.hpp"

#include "arena/number.hpp"
#include "bots/proxy_pool.hpp"
#include "net/proxy_stat.hpp"
#include "runtime/proxy.hpp"
#include "types/active_hours.hpp"
#include "web/web_app.hpp"
#include "web/web_body.hpp"
#include "web/web_control.hpp"
#include "web/web_figures.hpp"
#include "web/web_session.hpp"
#include "web/web_views.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>

namespace zv {
namespace {

using фигуры::Дес;

struct БотНаПрокси {
    БотНомер номер;
    std::string имя;
};

// One proxy as the operator sees it: never its address, only what ПоказПрокси shows.
struct ВидПрокси {
    std::int64_t номер = 0;  // in the pool; 0: a bot's own proxy outside the pool
    std::string показ;
    std::vector<БотНаПрокси> боты;
    СтатаПрокси стата;
};

// The pool's proxies in their order, then the bots' proxies that are not in the pool.
std::vector<ВидПрокси> прокси(ИБотоФерма& ферма) {
    std::map<std::string, std::vector<БотНаПрокси>> боты;
    for (const auto& б : фигуры::БотыПоНомерам(ферма))
        if (auto адрес = б->ПроксиАдрес(); !адрес.empty()) боты[адрес].push_back({б->Номер(), б->Имя()});
    std::vector<ВидПрокси> вид;
    if (auto* пул = ферма.Пул())
        for (const auto& з : пул->Записи()) {
            auto it = боты.find(з.адрес);
            вид.push_back({з.номер, ПоказПрокси(з.адрес), {}, ПроксиСтата(з.адрес)});
            if (it != боты.end()) вид.back().боты = std::move(it->second), боты.erase(it);
        }
    for (auto& [адрес, б] : боты) вид.push_back({0, ПоказПрокси(адрес), std::move(б), ПроксиСтата(адрес)});
    return вид;
}

std::string давно(std::int64_t мс) {
    if (мс == 0) return {};
    return ДлитТекстМс(std::max<std::int64_t>(0, Часы::СейчасМс() - мс) / 1000 * 1000);
}

nlohmann::json вJson(ИБотоФерма& ферма) {
    auto список = nlohmann::json::array();
    for (const auto& п : прокси(ферма)) {
        auto боты = nlohmann::json::array();
        for (const auto& б : п.боты) боты.push_back({{"number", б.номер}, {"name", б.имя}});
        список.push_back({{"id", п.номер},
                          {"inPool", п.номер != 0},
                          {"proxy", п.показ},
                          {"bots", std::move(боты)},
                          {"lastSuccessMs", п.стата.успехМс},
                          {"lastSuccessAgo", давно(п.стата.успехМс)},
                          {"failures", п.стата.отказов},
                          {"requests", п.стата.запросов},
                          {"roundTripMs", std::round(п.стата.кругМс * 10) / 10}});
    }
    auto* пул = ферма.Пул();
    return {{"perProxy", пул ? пул->НаПрокси() : 0}, {"proxies", std::move(список)}};
}

// The proxies of the request's field "proxies" into the pool; the notice, or the error.
Рез<std::string> добавить(ИБотоФерма& ферма, const Запрос& з) {
    std::string текст;
    auto ок = ПривязатьТело(з.Заг(restinio::http_field::content_type), з.Тело(), {{"proxies", "proxies", &текст}});
    if (!ок) return Ош("ошибка в разборе формы: {}", ок.error().текст);
    auto* пул = ферма.Пул();
    if (!пул) return Ош("у фермы нет пула прокси");
    auto н = пул->Добавить(текст);
    if (!н) return std::unexpected(н.error());
    return fmt::format("В пул добавлено прокси: {}.", *н);
}

Рез<std::string> убрать(ИБотоФерма& ферма, const Запрос& з) {
    const auto номер = ПрочестьЧисло(з.Парам("id"));
    auto* пул = ферма.Пул();
    if (!номер || !пул) return Ош("нет такого прокси в пуле");
    if (auto р = пул->Убрать(номер.знач); !р) return std::unexpected(р.error());
    return std::string("Прокси убран из пула; его боты остаются на нём, пока им не дадут другой.");
}

Ответ страница(ИСервер& серв, const ВебПрил& прил) {
    auto& ферма = серв.ServBots();
    мус::data д;
    д.set("Title", "ZelVark");
    мус::data ряды{мус::data::type::list};
    const int наПрокси = ферма.Пул() ? ферма.Пул()->НаПрокси() : 0;
    for (const auto& п : прокси(ферма)) {
        мус::data р;
        if (п.номер) р.set("id", Дес(п.номер));
        р.set("proxy", п.показ);
        р.set("count", Дес(static_cast<std::int64_t>(п.боты.size())));
        мус::data боты{мус::data::type::list};
        for (const auto& б : п.боты) {
            мус::data бот;
            бот.set("number", Дес(б.номер));
            бот.set("name", б.имя);
            боты.push_back(бот);
        }
        р.set("bots", боты);
        р.set("lastSuccess", давно(п.стата.успехМс));
        р.set("failures", Дес(п.стата.отказов));
        р.set("roundTrip", п.стата.успехМс ? fmt::format("{:.1f}", п.стата.кругМс) : std::string());
        ряды.push_back(р);
    }
    д.set("rows", ряды);  // not "proxies": every template is also a partial by its name
    д.set("perProxy", Дес(наПрокси));
    return прил.Шаблоны().Показать("proxies", std::move(д));
}

}  // namespace

ДопБота ОтрезатьДоп(std::string_view& остаток) {
    ДопБота доп;
    const auto поле = [&] { return остаток.substr(остаток.rfind(';') + 1); };
    const auto отрезать = [&] { остаток = остаток.substr(0, остаток.rfind(';')); };
    if (остаток.find(';') == std::string_view::npos) return доп;
    bool часы = false;
    if (ЧасыИгры::Похоже(поле())) {
        доп.часы = std::string(поле());
        отрезать();
        часы = true;
    }
    if (остаток.find(';') != std::string_view::npos && (ПохожеНаПрокси(поле()) || (часы && поле().empty()))) {
        доп.прокси = std::string(поле());
        отрезать();
    }
    return доп;
}

void ПодключитьПрокси(ИВебСервер* вс) {
    ИСервер* серв = &вс->Сервер();
    ВебПрил* прил = &вс->Файбер();
    прил->Get("/gui/proxies", СВходом([серв, прил](const Запрос&) { return страница(*серв, *прил); }));
    прил->Post("/gui/proxies", СВходом([серв](const Запрос& з) {
        auto р = добавить(серв->ServBots(), з);
        return ПереходСЗаметкой("/gui/proxies", р ? *р : "Не добавлено: " + р.error().текст);
    }));
    прил->Post("/gui/proxies/:id/remove", СВходом([серв](const Запрос& з) {
        auto р = убрать(серв->ServBots(), з);
        return ПереходСЗаметкой("/gui/proxies", р ? *р : "Не удалось: " + р.error().текст);
    }));
    прил->Get("/api/proxies", СВходом([серв](const Запрос&) { return Ответ::Json(вJson(серв->ServBots())); }));
    прил->Post("/api/proxies", СВходом([серв](const Запрос& з) {
        auto р = добавить(серв->ServBots(), з);
        if (!р) return Ответ::Json({{"error", р.error().текст}});
        return Ответ::Json({{"notice", *р}, {"pool", вJson(серв->ServBots())}});
    }));
    прил->Post("/api/proxies/:id/remove", СВходом([серв](const Запрос& з) {
        auto р = убрать(серв->ServBots(), з);
        if (!р) return Ответ::Json({{"error", р.error().текст}});
        return Ответ::Json({{"notice", *р}});
    }));
}

}  // namespace zv
