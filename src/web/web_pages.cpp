#include "web/web_pages.hpp"

#include "arena/number.hpp"
#include "pages/kept.hpp"
#include "pages/scenes.hpp"
#include "server/events.hpp"
#include "web/web_app.hpp"
#include "web/web_session.hpp"
#include "web/web_views.hpp"

#include <nlohmann/json.hpp>

namespace zv {
namespace {

namespace мус = kainjow::mustache;

constexpr std::string_view кАдрес = "/gui/pages/";

std::string имяСцены(const std::string& код) {
    const auto* о = НайтиСцену(код);
    return о ? о->имя : код;
}

// The newest kept page of a scene, by its scene's name; empty when there is none.
std::string последняяСтраница(ХранительСтраниц* х, const std::string& сцена) {
    if (!х) return {};
    const auto* о = НайтиСцену(сцена);
    if (!о) return {};
    auto с = х->Список(0, о->код);
    return с.empty() ? std::string() : std::string(кАдрес) + с.front().имя;
}

ХранительСтраниц* хранитель(ИСервер& серв) {
    auto* р = серв.Разметка();
    return р ? р->Страницы() : nullptr;
}

// A kept page as a download: plain text, never shown as a page; the name must be one of the
// server's own, so nothing of the request becomes a path.
Задача<Ответ> скачать(ИСервер& серв, const Запрос& з) {
    auto* х = хранитель(серв);
    const std::string имя = з.Парам("name");
    std::optional<std::string> текст;
    if (х) текст = co_await х->Прочесть(имя);
    if (!текст) {
        Ответ о = Ответ::Текст("404 Not Found: такой сохранённой страницы нет");
        о.статус = restinio::status_not_found();
        co_return о;
    }
    Ответ о;
    о.тип = "text/plain; charset=utf-8";
    о.тело = std::move(*текст);
    о.Заг(restinio::http_field::content_disposition, "attachment; filename=\"" + имя + "\"");
    о.Заг(restinio::http_field::cache_control, "no-store");
    co_return о;
}

Ответ список(ИСервер& серв, const Запрос& з) {
    nlohmann::json j = nlohmann::json::array();
    auto q = restinio::parse_query<restinio::parse_query_traits::relaxed>(з.зап->header().query());
    БотНомер бот = 0;
    if (q.has("bot"))
        if (auto ч = ПрочестьЧисло(restinio::cast_to<std::string>(q["bot"])); ч && ч.знач > 0) бот = ч.знач;
    if (auto* х = хранитель(серв))
        for (const auto& с : х->Список(бот))
            j.push_back({{"name", с.имя}, {"scene", имяСцены(с.код)}, {"bot", с.бот}, {"time", ВремяСобытия(с.мс)},
                         {"bytes", с.байт}, {"url", std::string(кАдрес) + с.имя}});
    return Ответ::Json({{"pages", std::move(j)}});
}

}  // namespace

void ПодключитьСтраницы(ИВебСервер* вс) {
    ИСервер* серв = &вс->Сервер();
    вс->Файбер().GetЖдать(std::string(кАдрес) + ":name",
                          СВходомЖдать([серв](Запрос з) -> Задача<Ответ> { co_return co_await скачать(*серв, з); }));
    вс->Файбер().Get("/api/pages", СВходом([серв](const Запрос& з) { return список(*серв, з); }));
}

nlohmann::json РазметкаJson(ИСервер& серв) {
    nlohmann::json j = nlohmann::json::array();
    if (auto* р = серв.Разметка())
        for (const auto& о : р->Отметки())
            j.push_back({{"scene", о.сцена}, {"bots", о.ботов}, {"since", ВремяСобытия(о.сМс)},
                         {"page", последняяСтраница(р->Страницы(), о.сцена)}});
    return j;
}

std::vector<Плашка> ПлашкиРазметки(ИСервер& серв) {
    std::vector<Плашка> р;
    if (auto* разметка = серв.Разметка())
        for (const auto& о : разметка->Отметки()) {
            Плашка п;
            п.текст = fmt::format("Игра изменила страницу: {} (не читается у {} ботов, с {}); боты пробуют её раз в 10 минут.",
                                  о.сцена, о.ботов, ВремяСобытия(о.сМс));
            п.ссылка = последняяСтраница(разметка->Страницы(), о.сцена);
            if (!п.ссылка.empty()) п.подписьСсылки = "Сохранённая страница";
            р.push_back(std::move(п));
        }
    return р;
}

мус::data СтраницыБота(ИСервер& серв, БотНомер бот) {
    мус::data список{мус::data::type::list};
    if (auto* х = хранитель(серв))
        for (const auto& с : х->Список(бот)) {
            мус::data р;
            р.set("scene", имяСцены(с.код));
            р.set("time", ВремяСобытия(с.мс));
            р.set("url", std::string(кАдрес) + с.имя);
            р.set("name", с.имя);
            список.push_back(р);
        }
    return список;
}

}  // namespace zv
