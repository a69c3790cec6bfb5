/*
 * Assembles the server, kernel first because later parts reach the store and context through it,
 * then runs it until Done() completes.
 */
#include "server/server.hpp"

#include "bots/bot_farm.hpp"
#include "server/profile.hpp"
#include "web/web_server.hpp"

namespace zv {

// The body runs before the members are destroyed, so the listener's pointer is cleared first.
Сервер::~Сервер() { ПрофильСервер(nullptr); }

Задача<std::unique_ptr<Сервер>> Сервер::НовСервер() {
    std::unique_ptr<Сервер> с(new Сервер());
    с->лог_.Инфо("НовСервер()\n");
    с->ядро_ = Ядро::НовЯдро("./store");
    с->ботоФерма_ = co_await НовБотоФерма(с.get());
    с->сервВеб_ = НовСервВеб(с.get());
    с->сервСтат_ = НовСерверСтат(с.get());
    ПрофильСервер(с.get());
    co_return с;
}

Задача<Рез<>> Сервер::Пуск() {
    лог_.Инфо("Сервер.Пуск()\n");
    сервВеб_->Пуск();
    co_await Done();
    co_return Рез<>{};
}

}  // namespace zv
