// The countdown of a scene: a one-second ticker that signals when the set time has run out,
// and a closer that marks it stopped when its context ends.
#include "arena/arena.hpp"

#include <algorithm>
#include <mutex>

namespace zv {

ВремОбрат::ВремОбрат(zv::Контекст кнт) : кнт_(std::move(кнт)) {}

std::shared_ptr<ВремОбрат> ВремОбрат::НовВремОбрат(АренаКонтекст* сцена, Длит первая) {
    if (!сцена) Логгер("ВремОбрат").паника("НовВремОбрат(): ИСцена == nil");
    auto в = std::make_shared<ВремОбрат>(сцена->Контекст().Дочерний());
    в->текущ_.Уст(0);
    в->лимит_.Уст(Часы::СейчасМс() + первая.count());
    в->еслиРаботает_.Уст();
    // Each task holds the countdown, so it lives as long as they run.
    Запустить([](std::shared_ptr<ВремОбрат> с) -> Задача<void> { co_await с->тикать(); }(в->shared_from_this()));
    Запустить([](std::shared_ptr<ВремОбрат> с) -> Задача<void> { co_await с->закрыть(); }(в->shared_from_this()));
    return в;
}

Задача<void> ВремОбрат::тикать() {
    while (!кнт_.Завершён()) {
        co_await Спать(1s);
        const auto сейчас = Часы::СейчасМс();
        текущ_.Уст(std::max<std::int64_t>(текущ_.Получ() - 1000, 0));
        if (текущ_.Получ() > 0 || сейчас < лимит_.Получ()) continue;
        шлёт_ = true;
        co_await канВызов_.Послать(1);
        шлёт_ = false;
        лимит_.Уст(сейчас + static_cast<std::int64_t>(остатПарсер_.ПолучМилСек()));
    }
    канВызов_.Закрыть();
}

Задача<void> ВремОбрат::закрыть() {
    co_await кнт_.Done();
    // A ticker stuck on a full queue would never see its context end: closing wakes it.
    if (шлёт_) канВызов_.Закрыть();
    std::unique_lock з(блок_);
    if (еслиРаботает_.Получ()) еслиРаботает_.Сброс();
}

Рез<> ВремОбрат::Уст(const Время& т) {
    std::unique_lock з(блок_);
    if (auto р = остатПарсер_.Уст(т); !р)
        return Ош("ВремОбрат(): ошибка при установке времени, ош=\n\t{}", р.error().текст);
    текущ_.Уст(static_cast<std::int64_t>(остатПарсер_.ПолучМилСек()));
    лимит_.Уст(Часы::СейчасМс() + текущ_.Получ());
    return {};
}

void ВремОбрат::Сброс() {
    остатПарсер_.Сброс();
    текущ_.Уст(0);
    лимит_.Уст(0);
}

std::string ВремОбрат::String() {
    std::shared_lock з(блок_);
    return ДлитТекстМс(текущ_.Получ());
}

}  // namespace zv
