#include "server/server.hpp"

#include "bots/bot_farm.hpp"
#include "bots/farm_pg.hpp"
#include "kernel/store_pg.hpp"
#include "pages/layout.hpp"
#include "server/alerts.hpp"
#include "server/charts.hpp"
#include "server/events.hpp"
#include "server/figures.hpp"
#include "server/profile.hpp"
#include "web/web_console.hpp"
#include "web/web_server.hpp"

namespace zv {

// The body runs before the members are destroyed, so the listener's pointer is cleared first.
Сервер::~Сервер() { ПрофильСервер(nullptr); }

ИГрафики* Сервер::Графики() { return графики_.get(); }
ИЦифрыБотов* Сервер::Цифры() { return цифры_.get(); }
ИСобытия* Сервер::События() { return события_.get(); }
ИОповещения* Сервер::СписокОповещений() { return оповещения_.get(); }
ИРазметка* Сервер::Разметка() { return разметка_.get(); }

namespace {

// The store's changes of state as events of the farm: when it stops and starts taking writes
// again, and a repair made at this start.
Задача<void> следитьЗаХранилищем(ИСервер* с, std::int64_t старт) {
    auto прежнее = СостояниеХранилища::Вид::ok;
    auto записать = [с](std::string т) { с->События()->Записать(0, "", "store", std::move(т)); };
    if (const auto х = с->Хранилище().Состояние(); х.починка && х.починка->мс >= старт)
        записать(fmt::format("хранилище было повреждено и восстановлено; копия всех файлов до починки: {}",
                             х.починка->копия));
    do {
        const auto х = с->Хранилище().Состояние();
        const bool пишет = х.вид == СостояниеХранилища::Вид::ok || х.вид == СостояниеХранилища::Вид::repaired;
        const bool писало = прежнее == СостояниеХранилища::Вид::ok || прежнее == СостояниеХранилища::Вид::repaired;
        if (пишет != писало) записать(пишет ? "хранилище снова принимает записи" : "хранилище не принимает записи: " + х.причина);
        прежнее = х.вид;
    } while (co_await Ждать(с->Контекст(), 5s));
}

}  // namespace

Задача<std::unique_ptr<Сервер>> Сервер::НовСервер() {
    std::unique_ptr<Сервер> с(new Сервер());
    с->лог_.Инфо("НовСервер()\n");
    const auto старт = Часы::СейчасМс();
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
    // Before the farm: each bot it loads takes its kept refusal mark.
    с->цифры_ = std::make_unique<ИзвестныеЦифры>(с.get(), [](ИБот& б) { return ЗанятиеБота(б, false); });
    // Before the bots: their first pages are already watched.
    с->разметка_ = std::make_unique<zv::Разметка>(с.get(), std::make_unique<ХранительСтраниц>("pages"));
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
        с->цифры_->Пуск();
        с->события_->Пуск();
        с->оповещения_ = НовОповещения(с.get());
        с->оповещения_->Пуск();
        Запустить(следитьЗаХранилищем(с.get(), старт));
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
