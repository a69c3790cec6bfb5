/*
 * Shows the store's state in two forms, JSON and banners, and registers the POST routes that
 * dismiss two of those banners. Both forms read the store and the list of bots without a record
 * afresh on each call, so a banner goes once its cause does. The route texts in ПлашкиХранилища
 * and ПодключитьХранилище must match, because a banner carries only the path to post to.
 */
#include "web/web_store.hpp"

#include "server/events.hpp"
#include "web/web_control.hpp"
#include "web/web_session.hpp"
#include "web/web_views.hpp"

#include <nlohmann/json.hpp>

namespace zv {
namespace {

using Вид = СостояниеХранилища::Вид;

// Numbers 3 and 7 give "№3, №7"; an empty list gives an empty text.
std::string номера(const std::vector<БотНомер>& н) {
    std::string т;
    for (auto ч : н) т += (т.empty() ? "№" : ", №") + std::to_string(ч);
    return т;
}

}  // namespace

nlohmann::json СостояниеХранилищаJson(ИСервер& серв) {
    const auto с = серв.Хранилище().Состояние();
    nlohmann::json j = {{"state", std::string(СостояниеХранилища::Код(с.вид))}, {"pendingWrites", с.ждутЗаписи}};
    // "reason" and "since" appear together or not at all, and the repair keys only when there is a
    // repair to report, so a reader of this JSON must allow for their absence.
    if (!с.причина.empty()) {
        j["reason"] = с.причина;
        j["since"] = ВремяСобытия(с.сМс);
    }
    if (с.починка) {
        j["repairedAt"] = ВремяСобытия(с.починка->мс);
        j["damage"] = с.починка->повреждение;
        j["copy"] = с.починка->копия;
        j["setAside"] = с.починка->файлы;
        j["restored"] = с.починка->возвращено;
    }
    j["botsGone"] = серв.ServBots().БезЗаписи();
    return j;
}

std::vector<Плашка> ПлашкиХранилища(ИСервер& серв) {
    std::vector<Плашка> п;
    const auto с = серв.Хранилище().Состояние();
    // The state has one value, so at most one of the first two banners appears; the repair and
    // lost-bot banners are added independently of it. These first two name no dismiss route and
    // last as long as the state.
    if (с.вид == Вид::full || с.вид == Вид::read_only)
        п.push_back({fmt::format("Хранилище не принимает записи с {}: {}. Боты играют; добавить или удалить бота и "
                                 "сменить пароль сейчас нельзя, прочие записи ({}) ждут и будут сделаны, когда запись "
                                 "снова станет возможна.",
                                 ВремяСобытия(с.сМс), с.причина, с.ждутЗаписи)});
    if (с.вид == Вид::unreachable)
        п.push_back({fmt::format("База данных фермы недоступна с {}: {}. Боты этого сервера остановятся через 20 с после "
                                 "последнего продления аренды и будут играть снова, когда база ответит; записи ({}) ждут "
                                 "в памяти; добавить или удалить бота сейчас нельзя.",
                                 ВремяСобытия(с.сМс), с.причина, с.ждутЗаписи)});
    if (с.починка) {
        const auto& р = *с.починка;
        std::string т = fmt::format("Хранилище было повреждено и восстановлено {}.", ВремяСобытия(р.мс));
        if (!р.файлы.empty()) т += fmt::format(" Отложены файлы: {}.", fmt::join(р.файлы, ", "));
        if (р.возвращено) т += fmt::format(" Возвращено записей из отложенного: {}.", р.возвращено);
        т += fmt::format(" Копия всех файлов до починки: {}.", р.копия);
        // Positional fields: text, kind, link, link caption, dismiss route. The empty strings mean
        // that no link is shown.
        п.push_back({std::move(т), "error", "", "", "/api/store/repair_read"});
    }
    if (const auto нет = серв.ServBots().БезЗаписи(); !нет.empty())
        п.push_back({fmt::format("Записи ботов {} потеряны или не читаются: эти боты не играют. Их номера остаются в "
                                 "списке, пока вы их не уберёте; добавьте эти аккаунты снова.",
                                 номера(нет)),
                     "error", "", "", "/api/store/forget_gone"});
    return п;
}

namespace {
// Warning: coroutines of their own rather than lambda coroutines; g++ 12 mishandles their captures.
Задача<Ответ> забытьПотерянные(ИСервер* серв) {
    std::vector<std::string> ошибки;
    // A failed removal does not stop the others; the errors are collected and only the first is
    // shown in the note.
    for (auto н : серв->ServBots().БезЗаписи())
        if (auto р = co_await серв->ServBots().Удалить(н); !р) ошибки.push_back(р.error().текст);
    co_return ПереходСЗаметкой("/gui/list_bot", ошибки.empty() ? "Потерянные номера убраны из списка."
                                                               : "Не удалось: " + ошибки.front());
}
}  // namespace

void ПодключитьХранилище(ИВебСервер* вс) {
    // Both handlers keep this raw pointer, so the server must outlive the routes.
    ИСервер* серв = &вс->Сервер();
    вс->Файбер().Post("/api/store/repair_read", СВходом([серв](const Запрос&) {
        серв->Хранилище().ПочинкаПрочитана();
        return ПереходСЗаметкой("/gui/list_bot", "Отчёт о починке хранилища прочитан.");
    }));
    // The awaiting variants are needed here because the handler returns a task that suspends on
    // each removal; the route above answers at once.
    вс->Файбер().PostЖдать("/api/store/forget_gone", СВходомЖдать([серв](Запрос) { return забытьПотерянные(серв); }));
}

}  // namespace zv
