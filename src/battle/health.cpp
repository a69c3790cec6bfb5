/*
 * Sends a fight's repair request on a fixed beat and ends the action once its page shows the tank
 * knocked out. The two tasks started by НовЗдоровье share канТик_: makeTik feeds it and пуск runs
 * лечить on its signals. Either task cancels the action when its loop ends.
 */
#include "battle/health.hpp"

#include "battle/beat.hpp"

namespace zv {

Здоровье::Здоровье(std::shared_ptr<ИСражениеДействие> действие) : действие_(std::move(действие)) {}

Рез<std::shared_ptr<Здоровье>> НовЗдоровье(std::shared_ptr<ИСражениеДействие> действие) {
    if (!действие) return Ош("НовЗдоровье(): действие==nil");
    auto з = std::make_shared<Здоровье>(std::move(действие));
    // The object is passed as a parameter, not captured: parameters live in the coroutine's frame,
    // so the task keeps it alive.
    Запустить([](std::shared_ptr<Здоровье> с) -> Задача<void> { co_await с->makeTik(); }(з));
    Запустить([](std::shared_ptr<Здоровье> с) -> Задача<void> { co_await с->пуск(); }(з));
    return з;
}

// The repair beat is the fight's heartbeat: when it ends, the fight ends.
Задача<void> Здоровье::makeTik() {
    co_await Тикать(действие_->Контекст(), &канТик_, кТакт, [] { return true; });
    действие_->Отменить();
}

Задача<void> Здоровье::пуск() {
    co_await Служить(&канТик_, [this] { return лечить(); });
    действие_->Отменить();
}

Задача<void> Здоровье::лечить() {
    const auto ссылка =
        fmt::format("{}/pve?19-{}.ILinkListener-currentControl-repairLink", Настр().игра, счётЛечить_);
    auto ответ = co_await действие_->Сеть().Get(ссылка);
    // A failed request is not counted and does not end the fight.
    if (!ответ) co_return;
    auto& счёт = действие_->Счёт().ремонтов;
    счёт.Уст(счёт.Получ() + 1);
    (void)действие_->СтрОбновить(std::move(*ответ));  // another page: the next beat tries again
}

bool Здоровье::ЕслиМёртвый() {
    if (!действие_->СписПолучить().ЕстьСтрокаС(">Ваш танк подбит.")) return false;
    действие_->Отменить();
    return true;
}

}  // namespace zv
