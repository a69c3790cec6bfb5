#include "server/server.hpp"

#include "bots/bot_farm.hpp"
#include "server/alerts.hpp"
#include "server/charts.hpp"
#include "server/events.hpp"
#include "server/figures.hpp"
#include "server/profile.hpp"
#include "web/web_console.hpp"
#include "web/web_server.hpp"

namespace zv {

Сервер::~Сервер() { ПрофильСервер(nullptr); }

ИГрафики* Сервер::Графики() { return графики_.get(); }
ИЦифрыБотов* Сервер::Цифры() { return цифры_.get(); }
ИСобытия* Сервер::События() { return события_.get(); }
ИОповещения* Сервер::СписокОповещений() { return оповещения_.get(); }

Задача<std::unique_ptr<Сервер>> Сервер::НовСервер() {
    std::unique_ptr<Сервер> с(new Сервер());
    с->лог_.Инфо("НовСервер()\n");
    с->ядро_ = Ядро::НовЯдро("./store");
    с->события_ = НовСобытия(с.get());
    // Before the farm: each bot it loads takes its kept refusal mark.
    с->цифры_ = std::make_unique<ИзвестныеЦифры>(с.get(), [](ИБот& б) { return ЗанятиеБота(б); });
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
