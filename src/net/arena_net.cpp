#include "net/arena_net.hpp"

#include "runtime/sync.hpp"

namespace zv {
namespace {

class АренаСеть final : public ИАренаСеть {
public:
    АренаСеть(ИСценаСтр* сцена, std::string стрУрл, bool своя)
        : сеть_(&сцена->Бот().Сеть()), клиент_(&сеть_->ВебВоркер()), сцена_(сцена),
          стрУрл_(std::move(стрУрл)), своя_(своя) {}

    Задача<Рез<Страница>> Get(std::string адрес) override {
        auto замок = co_await блок_.Захватить();
        if (адрес.find(стрУрл_) == std::string::npos)
            co_return Ош("АренаСеть.Get(): strLink({}) не содержит strUrl({})", адрес, стрУрл_);
        const bool дождался = co_await очередь();
        if (!дождался) co_return Ош("АренаСеть.Get(): сцена {} закончилась в ожидании своей очереди", сцена_->Имя());
        auto стр = co_await клиент_->Получ(адрес);
        if (!стр) co_return Ош("АренаСеть.Get(): err=\n\t{}", стр.error().текст);
        co_return std::move(*стр);
    }
    ИБот& Бот() override { return сеть_->Бот(); }
    ИВебВоркер& ВебВоркер() override { return *клиент_; }
    zv::Контекст Контекст() override { return сеть_->Контекст(); }

    Задача<void> Обновить() override {
        auto замок = co_await блок_.Захватить();
        лог_.Отладка("Обновить(): бот={}\tсцена={}\n", сцена_->Бот().Имя(), сцена_->Имя());
        const bool дождался = co_await очередь();
        if (!дождался) co_return;
        auto стр = co_await клиент_->Получ(стрУрл_);
        if (!стр) {
            лог_.Ошибка("Обновить(): при выполнении запроса, ош=\n\t{}\n", стр.error().текст);
            co_return;
        }
        if (auto р = сцена_->СтрОбновить(std::move(*стр)); !р)
            лог_.Ошибка("Обновить(): при обновлении строк сцены, ош=\n\t{}\n", р.error().текст);
    }

private:
    // While the game's change of this scene's page lasts, one bot of the farm tries it every ten
    // minutes and the others wait here; false: the scene ended first.
    Задача<bool> очередь() {
        auto* разметка = своя_ ? сеть_->Бот().Сервер().Разметка() : nullptr;
        if (!разметка) co_return true;
        const bool можно = co_await разметка->Очередь(сеть_->Бот(), сцена_->Имя(), сцена_->Контекст(), true);
        co_return можно;
    }

    ИБотСеть* сеть_;
    ИВебВоркер* клиент_;
    ИСценаСтр* сцена_;
    std::string стрУрл_;
    bool своя_;
    АсинхМьютекс блок_;
    Логгер лог_{"АренаСеть"};
};

}  // namespace

std::unique_ptr<ИАренаСеть> НовАренаСеть(ИСценаСтр* сцена, std::string стрУрл, bool своя) {
    Логгер лог("АренаСеть");
    лог.Инфо("НовАренаСеть(): strUrl={}\n", Кав(стрУрл));
    лог.Проверить(сцена != nullptr, "НовАренаСеть(): ИСценаСтр == nil");
    лог.Проверить(!стрУрл.empty(), "НовАренаСеть(): стрУрл пустой\n");
    return std::make_unique<АренаСеть>(сцена, std::move(стрУрл), своя);
}

}  // namespace zv
