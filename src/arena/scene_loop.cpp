#include "arena/scene_loop.hpp"

#include "runtime/sync.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {
namespace {

using Затем = ПаузаСцены::Затем;

// Held by its timer's or its queue's callback while it waits, and by its pass while that runs.
struct ЦиклСцены : std::enable_shared_from_this<ЦиклСцены> {
    Контекст к;
    ИВремяОстат* отсчёт = nullptr;
    std::function<Задача<std::optional<ПаузаСцены>>()> проход;
    Будильник будильник;
    Контекст::Подписка конец;
    Затем затем = Затем::ничего;
    bool сигнал = false;  // a signal was taken while the loop waited for the countdown's end

    ОчередьСиг& очередь() { return отсчёт->КаналСиг(); }

    void ждать(ПаузаСцены п) {
        затем = п.затем;
        сигнал = false;
        if (п.время.count() > 0) будильник.Завести(п.время, [сам = shared_from_this()] { сам->послеВремени(); });
        else послеВремени();
    }

    void послеВремени() {
        if (к.Завершён()) return;
        if (затем == Затем::ничего) return шагнуть();
        if (затем == Затем::сигнал) return ждатьСигнал();
        доКонца();
    }

    // The countdown's end: its pending signals are taken, and the loop waits for the next one
    // while time is left.
    void доКонца() {
        if (к.Завершён()) return;
        while (очередь().ПопробоватьПринять()) сигнал = true;
        if (отсчёт->ПолучМилСек() <= 0) return кончился(сигнал);
        очередь().ПриЗначении([сам = shared_from_this()] {
            if (сам->к.Завершён()) return;
            if (сам->очередь().ПопробоватьПринять()) {
                сам->сигнал = true;
                return сам->доКонца();
            }
            if (!сам->очередь().Закрыта()) return сам->доКонца();
            // An ended countdown sends nothing more: the time it has left is all there is to wait.
            сам->будильник.Завести(Длит(сам->отсчёт->ПолучМилСек()), [сам] {
                if (!сам->к.Завершён()) сам->кончился(false);
            });
        });
    }

    void кончился(bool пришёл) {
        if (затем == Затем::доКонцаИлиСигнал && !пришёл) return ждатьСигнал();
        шагнуть();
    }

    void ждатьСигнал() {
        if (к.Завершён()) return;
        if (очередь().ПопробоватьПринять()) return шагнуть();
        if (очередь().Закрыта()) return;
        очередь().ПриЗначении([сам = shared_from_this()] { сам->ждатьСигнал(); });
    }

    void шагнуть() {
        if (к.Завершён()) return;
        Запустить([](std::shared_ptr<ЦиклСцены> с) -> Задача<void> {
            const auto пауза = co_await с->проход();
            if (пауза && !с->к.Завершён()) с->ждать(*пауза);
        }(shared_from_this()));
    }
};

}  // namespace

void ПовторятьСцену(Контекст к, ИВремяОстат& отсчёт, ПаузаСцены первая,
                    std::function<Задача<std::optional<ПаузаСцены>>()> проход) {
    if (к.Завершён()) return;
    auto ц = std::make_shared<ЦиклСцены>();
    ц->к = std::move(к);
    ц->отсчёт = &отсчёт;
    ц->проход = std::move(проход);
    // The end of the context drops the wait, and with it the loop.
    ц->конец = ц->к.ПриОтмене([слабый = std::weak_ptr<ЦиклСцены>(ц)] {
        auto с = слабый.lock();  // held through the call: the dropped waits may hold the last reference
        if (!с) return;
        с->будильник.Снять();
        с->очередь().ПриЗначении(nullptr);
    });
    ц->ждать(первая);
}

}  // namespace zv
