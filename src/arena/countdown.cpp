// The countdown of a scene: a deadline, the remaining time worked out from it when asked, and
// one timer that sends the signal when it is due. The end of the scene's context closes it.
#include "arena/arena.hpp"

#include <algorithm>
#include <mutex>

namespace zv {

namespace {
constexpr std::int64_t кБитМс = 1000;
}  // namespace

// Warning: ожидание_ must be the countdown's own child from the start; a default context is
// the root, and a new deadline cancels the present wait.
ВремОбрат::ВремОбрат(zv::Контекст кнт) : кнт_(std::move(кнт)), ожидание_(кнт_.Дочерний()) {}

std::shared_ptr<ВремОбрат> ВремОбрат::НовВремОбрат(АренаКонтекст* сцена, Длит первая) {
    if (!сцена) Логгер("ВремОбрат").паника("НовВремОбрат(): ИСцена == nil");
    auto в = std::make_shared<ВремОбрат>(сцена->Контекст().Дочерний());
    const auto сейчас = Часы::СейчасМс();
    в->старт_ = в->последний_ = сейчас;
    в->цель_ = сейчас;
    в->сигнал_ = сейчас + первая.count();
    в->еслиРаботает_.Уст();
    // A stop closes the queue at once: receivers see the end, a timer waiting for room wakes.
    в->закрытие_ = в->кнт_.ПриОтмене([с = в.get()] {
        с->еслиРаботает_.Сброс();
        с->канВызов_.Закрыть();
    });
    // The timer holds the countdown, so it lives as long as the timer runs.
    Запустить(таймер(в));
    return в;
}

std::int64_t ВремОбрат::бит(std::int64_t мс) const {
    const auto после = std::max<std::int64_t>(мс - старт_, кБитМс);
    return старт_ + (после + кБитМс - 1) / кБитМс * кБитМс;
}

Задача<void> ВремОбрат::таймер(std::shared_ptr<ВремОбрат> сам) {
    while (!сам->кнт_.Завершён()) {
        std::int64_t когда;
        std::uint64_t поколение;
        {
            std::shared_lock з(сам->блок_);
            когда = std::max(сам->бит(сам->сигнал_), сам->последний_ + кБитМс);
            поколение = сам->поколение_;
        }
        const auto сейчас = Часы::СейчасМс();
        if (когда > сейчас) {
            // Ends early when a new deadline comes (Уст, Сброс) or the countdown stops.
            auto ожидание = сам->ожидание_;
            (void)co_await Ждать(ожидание, Длит(когда - сейчас));
            continue;
        }
        // Due: one signal (waiting for room when the queue is full), the next a period later,
        // and never sooner than a beat after the signal went in.
        if (!сам->канВызов_.ПопробоватьПослать(1)) {
            const bool послан = co_await сам->канВызов_.Послать(1);
            if (!послан) break;
        }
        std::unique_lock з(сам->блок_);
        сам->последний_ = std::max(когда, Часы::СейчасМс());
        // A deadline set while the signal waited for room is the one to keep.
        if (сам->поколение_ == поколение)
            сам->сигнал_ = когда + static_cast<std::int64_t>(сам->остатПарсер_.ПолучМилСек());
    }
    сам->канВызов_.Закрыть();
}

void ВремОбрат::перевести() {
    auto было = std::exchange(ожидание_, кнт_.Дочерний());
    было.Отменить();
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
    перевести();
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
    перевести();
}

// Whole seconds, rounded up: a minute set a moment ago still reads a minute.
std::int64_t ВремОбрат::ПолучМилСек() {
    std::shared_lock з(блок_);
    const auto ост = цель_ - Часы::СейчасМс();
    return ост <= 0 ? 0 : (ост + кБитМс - 1) / кБитМс * кБитМс;
}

std::string ВремОбрат::String() { return ДлитТекстМс(ПолучМилСек()); }

}  // namespace zv
