// The countdown of a scene: a deadline, the remaining time worked out from it when asked, and
// one timer that sends the signal when it is due. The end of the scene's context closes it.
#include "arena/arena.hpp"

#include <algorithm>
#include <mutex>

namespace zv {

namespace {
constexpr std::int64_t кБитМс = 1000;
}  // namespace

ВремОбрат::ВремОбрат(zv::Контекст кнт) : кнт_(std::move(кнт)) {}

std::shared_ptr<ВремОбрат> ВремОбрат::НовВремОбрат(АренаКонтекст* сцена, Длит первая) {
    if (!сцена) Логгер("ВремОбрат").паника("НовВремОбрат(): ИСцена == nil");
    auto в = std::make_shared<ВремОбрат>(сцена->Контекст().Дочерний());
    const auto сейчас = Часы::СейчасМс();
    в->старт_ = в->последний_ = сейчас;
    в->цель_ = сейчас;
    в->сигнал_ = сейчас + первая.count();
    в->еслиРаботает_.Уст();
    // A stop closes the queue at once (receivers see the end) and drops the timer's wait, last:
    // that wait may hold the last reference to the countdown.
    в->закрытие_ = в->кнт_.ПриОтмене([с = в.get()] {
        с->еслиРаботает_.Сброс();
        с->канВызов_.Закрыть();
        с->будильник_.Снять();
    });
    в->взвести();
    return в;
}

std::int64_t ВремОбрат::бит(std::int64_t мс) const {
    const auto после = std::max<std::int64_t>(мс - старт_, кБитМс);
    return старт_ + (после + кБитМс - 1) / кБитМс * кБитМс;
}

// The waits hold the countdown, so it lives as long as it runs. One made by hand (not by
// НовВремОбрат) has no timer.
void ВремОбрат::взвести() {
    auto сам = weak_from_this().lock();
    if (!сам || кнт_.Завершён() || ждётМеста_) return;
    std::int64_t когда;
    std::uint64_t поколение;
    {
        std::shared_lock з(блок_);
        когда = std::max(бит(сигнал_), последний_ + кБитМс);
        поколение = поколение_;
    }
    const auto сейчас = Часы::СейчасМс();
    if (когда > сейчас) {
        будильник_.Завести(Длит(когда - сейчас), [сам = std::move(сам)] { сам->взвести(); });
        return;
    }
    // Due: one signal (waiting for room when the queue is full), the next a period later, and
    // never sooner than a beat after the signal went in.
    послать(std::move(сам), когда, поколение);
}

void ВремОбрат::послать(std::shared_ptr<ВремОбрат> сам, std::int64_t когда, std::uint64_t поколение) {
    if (канВызов_.ПопробоватьПослать(1)) {
        послан(когда, поколение);
        return;
    }
    if (канВызов_.Закрыта()) return;
    ждётМеста_ = true;
    канВызов_.ПриМесте([сам = std::move(сам), когда, поколение]() mutable {
        сам->ждётМеста_ = false;
        auto& в = *сам;
        в.послать(std::move(сам), когда, поколение);
    });
}

void ВремОбрат::послан(std::int64_t когда, std::uint64_t поколение) {
    {
        std::unique_lock з(блок_);
        последний_ = std::max(когда, Часы::СейчасМс());
        // A deadline set while the signal waited for room is the one to keep.
        if (поколение_ == поколение)
            сигнал_ = когда + static_cast<std::int64_t>(остатПарсер_.ПолучМилСек());
    }
    взвести();
}

Рез<> ВремОбрат::Уст(const Время& т) {
    {
        std::unique_lock з(блок_);
        if (auto р = остатПарсер_.Уст(т); !р)
            return Ош("ВремОбрат(): ошибка при установке времени, ош=\n\t{}", р.error().текст);
        const auto сейчас = Часы::СейчасМс();
        цель_ = сейчас + static_cast<std::int64_t>(остатПарсер_.ПолучМилСек());
        // A deadline of now is for the next beat: this one is past.
        сигнал_ = std::max(цель_, сейчас + 1);
        ++поколение_;
    }
    взвести();  // a new wait for the new deadline (a signal waiting for room takes it once in)
    return {};
}

void ВремОбрат::Сброс() {
    {
        std::unique_lock з(блок_);
        остатПарсер_.Сброс();
        цель_ = Часы::СейчасМс();
        сигнал_ = цель_ + 1;  // the next beat
        ++поколение_;
    }
    взвести();  // a new wait for the new deadline (a signal waiting for room takes it once in)
}

// Whole seconds, rounded up: a minute set a moment ago still reads a minute.
std::int64_t ВремОбрат::ПолучМилСек() {
    std::shared_lock з(блок_);
    const auto ост = цель_ - Часы::СейчасМс();
    return ост <= 0 ? 0 : (ост + кБитМс - 1) / кБитМс * кБитМс;
}

std::string ВремОбрат::String() { return ДлитТекстМс(ПолучМилСек()); }

}  // namespace zv
