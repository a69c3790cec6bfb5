/*
 * Runs one fight as a task that creates the shot, health and maneuver parts in turn, each only if
 * the one before succeeded. It then sleeps until the fight's context ends through its time limit,
 * the bot's stop or a cancel.
 */
#include "battle/battleon.hpp"

#include "battle/battle_page.hpp"
#include "battle/health.hpp"
#include "battle/manevr.hpp"
#include "battle/shot.hpp"
#include "net/arena_net.hpp"

namespace zv {

СражениеДействие::СражениеДействие(ИБот* бот)
    : Арена(бот, ОписаниеБоя("Исполнитель сражения")),
      сеть_(НовАренаСеть(this, Настр().игра + "/pve")), бот_(бот),
      кнт_(бот->Контекст().СЛимитом(кЛимит)), логин_(бот->Имя()) {}

std::shared_ptr<СражениеДействие> СражениеДействие::Создать(ИБот* бот) {
    return std::make_shared<СражениеДействие>(бот);
}

std::shared_ptr<СражениеДействие> НовСражениеДействие(ИБот* бот) {
    auto д = СражениеДействие::Создать(бот);
    д->Запуск();
    return д;
}

void СражениеДействие::Запуск() { Запустить(пуск(shared_from_this())); }

// Before the maneuver exists this does nothing: it starts wanted anyway.
void СражениеДействие::МанёврНадоУст() {
    // The maneuver is held weakly, so it is locked for the call and skipped if already gone.
    if (auto м = манёвр_.lock()) м->УстНадо();
}

Задача<void> СражениеДействие::пуск(std::shared_ptr<СражениеДействие> сам) {
    auto в = НовВыстрел(сам);
    if (в) {
        выстрел_ = *в;
        auto з = НовЗдоровье(сам);
        if (з) {
            здоровье_ = *з;
            auto м = НовМанёвр(сам);
            if (м) {
                манёвр_ = *м;
                co_await кнт_.Done();
            }
        }
    }
    // Also reached when a part could not be created: ending the context releases whoever waits for
    // the fight, such as Танковать.
    Отменить();
    // The scene's own countdown has nothing more to count.
    Отмена();
}

}  // namespace zv
