/*
 * Fires at a fixed beat and asks for a maneuver after each shot that got through. делайТик feeds
 * канТик_ and пуск runs выстрел on its signals. Unlike the repair tasks, neither cancels the
 * action when it ends.
 */
#include "battle/shot.hpp"

#include "battle/beat.hpp"

namespace zv {

Выстрел::Выстрел(std::shared_ptr<ИСражениеДействие> действие) : действие_(std::move(действие)) {}

Рез<std::shared_ptr<Выстрел>> НовВыстрел(std::shared_ptr<ИСражениеДействие> действие) {
    if (!действие) return Ош("НовВыстрел(): действие==nil");
    auto в = std::make_shared<Выстрел>(std::move(действие));
    Запустить([](std::shared_ptr<Выстрел> с) -> Задача<void> { co_await с->делайТик(); }(в));
    Запустить([](std::shared_ptr<Выстрел> с) -> Задача<void> { co_await с->пуск(); }(в));
    return в;
}

Задача<void> Выстрел::делайТик() {
    co_await Тикать(действие_->Контекст(), &канТик_, кТакт, [] { return true; });
}

Задача<void> Выстрел::пуск() {
    co_await Служить(&канТик_, [this] { return выстрел(); });
}

Задача<void> Выстрел::выстрел() {
    auto& сеть = действие_->Сеть();
    // The refresh comes before the link is built, and the shot is tried whatever it returns.
    co_await сеть.Обновить();
    // Every attempt takes its own number, a failed one too.
    const auto ссылка = fmt::format("{}/pve?6-{}.ILinkListener-currentControl-attackRegularShellLink",
                                    Настр().игра, выстрелСчёт_++);
    auto ответ = co_await сеть.Get(ссылка);
    // If the first request fails, its number 1 is spent: nothing is counted, no maneuver is asked
    // for, and the next link carries 6-2.
    if (!ответ) co_return;
    auto& счёт = действие_->Счёт().выстрелов;
    счёт.Уст(счёт.Получ() + 1);
    действие_->МанёврНадоУст();
}

}  // namespace zv
