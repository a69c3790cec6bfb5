/*
 * Turns the health snapshots of bots into what the operator reads: codes and words for one bot,
 * counts and a verdict on the site for the whole farm, and plain sentences for a failed attempt to
 * add a bot. For one bot a single snapshot is taken and passed to the helpers, so that the health,
 * the run state and the ages in one answer agree. Codes are for programs and stay in English,
 * while the words beside them are for people.
 */
#include "web/web_health.hpp"

#include "runtime/http.hpp"
#include "web/web_words.hpp"

#include <nlohmann/json.hpp>

#include <map>

namespace zv {

ХодБота Ход(ИБот& бот, const СнимокЗдоровья& с) {
    // The operator's stop is tested before the health, so a bot whose snapshot still says играет
    // while it winds down is already shown as stopped.
    if (с.оператором) return {"stopped", "остановлен оператором"};
    switch (с.здоровье) {
    case ВидЗдоровья::вход:
    case ВидЗдоровья::сессияПотеряна: return {"logging_in", "входит в игру"};
    case ВидЗдоровья::входНеУдался: return {"retry", "ждёт повтора входа"};
    case ВидЗдоровья::играет:
    case ВидЗдоровья::страницаНечитаема: return {"playing", "играет"};
    case ВидЗдоровья::спит: return {"sleeping", "спит"};
    case ВидЗдоровья::остановлен: break;
    }
    // Reached when the bot is stopped but not by the operator: with autoplay on it is about to
    // start, otherwise it is idle.
    return бот.АвтоИграЕсли() ? ХодБота{"starting", "запускается"} : ХодБота{"idle", "не запущен"};
}

std::string_view СловаЗдоровья(const СнимокЗдоровья& с) {
    // The general word for this state would suggest that somebody stopped the bot, so one without
    // the operator's mark gets the same words as the idle run state.
    if (с.здоровье == ВидЗдоровья::остановлен && !с.оператором) return "не запущен";
    return СнимокЗдоровья::Слова(с.здоровье);
}

// Adds its keys to j and leaves the caller's others in place. Flags are written as the texts
// "true" and "false", not as JSON booleans, so a reader must compare them as text.
void ЗдоровьеВJson(ИБот& бот, nlohmann::json& j) {
    const auto с = бот.Здоровье().Снимок();
    const auto сейчас = Часы::СейчасМс();
    j["number"] = std::to_string(бот.Номер());
    j["health"] = std::string(СнимокЗдоровья::Код(с.здоровье));
    j["healthText"] = std::string(СловаЗдоровья(с));
    j["healthReason"] = с.причина;
    j["siteDown"] = с.сайтНеОтвечает ? "true" : "false";
    j["proxy"] = бот.Прокси();
    j["proxyDown"] = с.проксиНеОтвечает ? "true" : "false";
    j["hours"] = ЧасыБотаСловами(бот);
    j["lastError"] = с.последняяОшибка;
    j["lastErrorText"] = с.последняяОшибка.empty() ? std::string() : ПростымиСловами(с.последняяОшибка);
    // Ages on the server's clock, so they read right at any time scale.
    j["lastGoodPageAgo"] = с.последняяСтраницаМс ? ДлитРус(сейчас - с.последняяСтраницаМс) : std::string();
    // Adding 999 ms rounds the wait up: with 1 ms left, 1000 is passed on, so a login still to
    // come is not shown as zero seconds. A time already past gives "".
    j["nextLoginIn"] = с.следующийВходМс > сейчас ? ДлитРус(с.следующийВходМс - сейчас + 999) : std::string();
    const auto ход = Ход(бот, с);
    j["run"] = std::string(ход.код);
    j["runText"] = std::string(ход.слова);
    j["passwordRefused"] = с.отказПароляМс ? "true" : "false";
    j["autoRun"] = бот.АвтоИграЕсли() ? "true" : "false";
}

nlohmann::json СостояниеФермы(ИБотоФерма& ферма) {
    std::map<std::string, int> поЗдоровью;
    int активных = 0, сайтНет = 0, проксиНет = 0;  // activeBots: the bots that tell of the site
    for (const auto& бот : ферма.ListBot()) {
        const auto с = бот->Здоровье().Снимок();
        ++поЗдоровью[std::string(СнимокЗдоровья::Код(с.здоровье))];
        // Counted before the skip below, so that a bot which cannot tell of the site because of
        // its proxy is still in this figure.
        if (с.проксиНеОтвечает) ++проксиНет;
        if (!с.ВидитСайт()) continue;
        // These two counts decide the verdict: with 5 such bots, 5 failures give "down", 2 give
        // "partly" and none gives "up". With no such bot it is "unknown", which must be tested
        // first, since 0 failures of 0 would otherwise read as "down".
        ++активных;
        if (с.сайтНеОтвечает) ++сайтНет;
    }
    nlohmann::json счёт = nlohmann::json::object();
    for (auto з : {ВидЗдоровья::играет, ВидЗдоровья::вход, ВидЗдоровья::входНеУдался, ВидЗдоровья::сессияПотеряна,
                   ВидЗдоровья::страницаНечитаема, ВидЗдоровья::остановлен, ВидЗдоровья::спит}) {
        const std::string код(СнимокЗдоровья::Код(з));
        // Reading a missing code from the map creates it as 0, so each of the listed states is in
        // the answer even when no bot is in it. A new state has to be added to this list to be
        // reported.
        счёт[код] = поЗдоровью[код];
    }
    // The site is down for the farm when every bot that works, through a way to the site that
    // works, found it not answering; a bot whose proxy fails tells nothing of the site.
    std::string сайт = активных == 0 ? "unknown" : сайтНет == активных ? "down" : сайтНет > 0 ? "partly" : "up";
    nlohmann::json j = {{"bots", счёт},
                        {"site", сайт},
                        {"siteDownBots", сайтНет},
                        {"activeBots", активных},
                        {"proxyDownBots", проксиНет}};
    // A farm of several servers: each live one with the bots it holds.
    if (const auto серверы = ферма.Серверы(); !серверы.empty()) {
        // The keys serverCount and servers are present only when the farm names its servers, so a
        // reader must allow for their absence.
        nlohmann::json список = nlohmann::json::array();
        for (const auto& с : серверы) список.push_back({{"name", с.имя}, {"bots", с.ботов}, {"maxBots", с.предел}});
        j["serverCount"] = серверы.size();
        j["servers"] = std::move(список);
    }
    return j;
}

std::string ЧасыБотаСловами(ИБот& бот) {
    // The bot's own hours win over the farm's. Inherited ones are marked as such in the text, so
    // the operator sees that changing the farm's setting would change them.
    if (auto свои = бот.ЧасыСвои(); !свои.empty()) return свои;
    if (!Настр().часыИгры.empty()) return "как у фермы: " + Настр().часыИгры;
    return "круглосуточно";
}

// The cause is recognised by pieces of the error's text, so rewording an error where it is raised
// makes it fall through to the general sentence at the end. The first match wins: a text with both
// the proxy-not-answering mark and "прокси:" is told as the former, not as a wrong address.
std::string ПочемуНеДобавлен(const std::string& ошибка) {
    if (ошибка.find(кПроксиНеОтвечает) != std::string::npos)
        return "Бот не добавлен: прокси не отвечает или не принял пользователя и пароль.";
    if (ошибка.find("прокси:") != std::string::npos) return "Бот не добавлен: неправильный адрес прокси.";
    if (ошибка.find("часы игры:") != std::string::npos) return "Бот не добавлен: часы игры не читаются.";
    if (ошибка.find("не приняла логин или пароль") != std::string::npos)
        return "Бот не добавлен: игра не приняла логин или пароль.";
    if (ошибка.find("не UTF-8 или содержит управляющие символы") != std::string::npos)
        return "Бот не добавлен: в логине или пароле недопустимые символы.";
    if (ошибка.find("логин или пароль длиннее") != std::string::npos)
        return fmt::format("Бот не добавлен: логин или пароль длиннее {} байт.", кМаксДлинаУчётки);
    // "code=5" is matched as the beginning of a status, so 500, 502 and 503 all count as the site
    // not answering.
    if (ошибка.find("при получении главной страницы") != std::string::npos ||
        ошибка.find("code=5") != std::string::npos)
        return "Бот не добавлен: игровой сайт не отвечает.";
    return "Бот не добавлен: вход в игру не удался.";
}

}  // namespace zv
