// The bot: one game account with its record, tank statistics, network side and hangar.
#pragma once
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

// The configuration record stored under "/bots/<number>".
class ЗелБотКонфиг {
public:
    bool ЕслиАвтозапуск_ = false;
    std::string Логин_;
    std::string Пароль_;
    БотНомер Номер_ = 0;

    std::string Логин() const;
    БотНомер Номер() const;
    std::string Marshall() const;
    Рез<> Unmarshall(const std::string& json);
private:
    // The list pages read every bot's number and login on each request: a lock without a
    // system call (all of it runs on the loop's thread).
    mutable ЛёгкийЗамок блок_;
};

std::string КлючБота(БотНомер номер);
// The key of a bot's own hours of play, beside its record (absent: the farm's).
std::string КлючЧасов(БотНомер номер);

// A new account: logs in (the game must show the hangar; through прокси, a checked address, when
// one is given), then stores its proxy, its hours (checked) and its record and starts when авто
// is set. Nothing is stored for an account the game (or its proxy) refuses.
[[nodiscard]] Задача<Рез<std::shared_ptr<ИБот>>> НовЗелБот(ИСервер* серв, БотНомер номер,
                                                          std::string логин, std::string пароль,
                                                          bool авто, std::string прокси = {},
                                                          std::string часы = {});
// A new account's login and password as the farm takes them: UTF-8 without control
// characters, at most кМаксДлинаУчётки bytes each; the error says which rule failed.
Рез<> ПроверитьУчётку(std::string_view логин, std::string_view пароль);
class ПулПрокси;
// What a new bot is given beside its account, checked: its proxy (an address, or the pool's
// least-used for "из пула") and its hours as text. Called under the farm's lock of new bots,
// so that two never take the pool's last free proxy.
struct ДопПроверено {
    std::string прокси, часы;
};
Рез<ДопПроверено> ПроверитьДоп(const std::string& логин, const ДопБота& доп, ПулПрокси& пул);
class ВходыЗагрузки;
// A stored bot: reads its record and builds the bot at once; it logs in in a task of its own
// (again and again while that fails) and starts when auto-run or пуск asks for it; with входы,
// as one of the farm's load (its first login goes online after the load's logins).
[[nodiscard]] Задача<Рез<std::shared_ptr<ИБот>>> ЗагрузитьЗелБот(
    ИСервер* серв, БотНомер номер, bool пуск = false, std::shared_ptr<ВходыЗагрузки> входы = nullptr);
// The operator's start of a stored bot: one that runs is started in place (its hangar starts
// once) and none is given back; a stopped one is made anew from its record and given back, for
// the farm to put in its place.
[[nodiscard]] Задача<Рез<std::shared_ptr<ИБот>>> ЗапуститьСнова(ИСервер* серв, std::shared_ptr<ИБот> старый);
// Ends a bot that leaves the farm (or never joined it) and keeps it until the process ends:
// its tasks may still be winding down, and they refer to it.
void Отставить(std::shared_ptr<ИБот> бот);
// Cancels the server two hours after a stored bot was loaded.
void ТаймерРестарта(ИСервер* серв, std::string имя);

}  // namespace zv
