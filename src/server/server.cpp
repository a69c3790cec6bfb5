#include "server/server.hpp"

#include "bots/bot_farm.hpp"
#include "bots/farm_pg.hpp"
#include "kernel/store_pg.hpp"
#include "server/alerts.hpp"
#include "server/charts.hpp"
#include "server/events.hpp"
#include "server/profile.hpp"
#include "web/web_server.hpp"

namespace zv {

Сервер::~Сервер() { ПрофильСервер(nullptr); }

ИГрафики* Сервер::Графики() { return графики_.get(); }

Задача<std::unique_ptr<Сервер>> Сервер::НовСервер() {
    std::unique_ptr<Сервер> с(new Сервер());
    с->лог_.Инфо("НовСервер()\n");
    с->ядро_ = Ядро::НовЯдро(Настр().хранилище, Настр().сервер);
    // A farm in PostgreSQL is read whole before anything looks at it (again while the database
    // is out of reach, until a stop).
    if (auto* пг = dynamic_cast<ХранилищеPg*>(&с->ядро_->Хранилище())) {
        const auto прочитано = с->Контекст().Дочерний();
        Запустить([](ХранилищеPg* п, zv::Контекст к) -> Задача<void> {
            co_await п->Загружено();
            к.Отменить();
        }(пг, прочитано));
        co_await прочитано.Done();
    }
    с->события_ = НовСобытия(с.get());
    if (auto* пг = dynamic_cast<ХранилищеPg*>(&с->ядро_->Хранилище()); пг && !с->Контекст().Завершён())
        с->ботоФерма_ = co_await НовФермаPg(с.get(), *пг);
    else
        с->ботоФерма_ = co_await НовБотоФерма(с.get());
    с->сервВеб_ = НовСервВеб(с.get());
    с->сервСтат_ = НовСерверСтат(с.get());
    if (!с->Контекст().Завершён()) {
        с->события_->Записать(0, "", "restart", fmt::format("старт {}", с->сервСтат_->СчётСтарт()));
        с->графики_ = std::make_unique<zv::Графики>(с.get());
        с->графики_->Пуск();
        if ((с->оповещения_ = НовОповещения(с.get()))) с->оповещения_->Пуск();
    }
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
