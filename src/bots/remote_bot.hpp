// A bot another server of the farm plays, as this server's console sees it: its figures and
// health as that server last wrote them to the status table, and the operator's controls sent
// to that server.
#pragma once
#include "types/types.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zv {

// The row of the status table for a bot this server plays: what the other consoles show of it.
// Its ages are written as ages (the servers' clocks need not agree at a time scale), rounded
// to 30 s so that a bot that only fetches pages does not change its row.
std::string СтрокаСостояния(ИБот& бот);

class БотУдалённый;
// Queues an operator's control for the bot's owner and completes with its answer. The plain
// calls of the interface (stop, auto-run, a new login) send theirs without waiting.
using ОтправкаУправления =
    std::function<Задача<Рез<std::string>>(БотНомер бот, std::string действие, std::string данные)>;

std::shared_ptr<БотУдалённый> НовБотУдалённый(ИСервер* серв, БотНомер номер, ОтправкаУправления отправка);

class БотУдалённый : public ИБот {
public:
    // The bot as its owner last told it (a row of the status table, empty when none yet), and
    // whether its lease is live.
    virtual void Принять(const std::string& строка, const std::string& сервер, bool живой, const std::string& имя) = 0;
    virtual const std::string& Владелец() const = 0;
    virtual bool Живой() const = 0;
};

}  // namespace zv
