// The battle scene: registers the bot for the game's scheduled battles, waits for each start
// and fights it, cycle after cycle.
#pragma once
#include "arena/arena.hpp"
#include "battle/battle_register.hpp"
#include "battle/battle_wait.hpp"
#include "battle/battle_worker.hpp"

#include <memory>

namespace zv {

class Сражение final : public Арена, public ИСражениеСцена, public std::enable_shared_from_this<Сражение> {
public:
    // The loop's states, as the scene's state name shows them.
    static constexpr const char* кРегистрация = "регистрация";
    static constexpr const char* кОжидание = "ожидание";
    static constexpr const char* кБой = "бой";
    static constexpr const char* кПауза = "пауза";

    Сражение(ИБот* бот, std::unique_ptr<СхваткаИсполнитель> исполнитель);

    // Starts the battle loop (registration, waiting, the fight, the pause, and again); it ends
    // once the bot has stopped, and holds no task while it waits.
    Рез<> Пуск();

    ИСтатПарам ЕслиНачало() override { return действие_->Тревога(); }
    СражениеСводка Сводка() override;

    СхваткаРегистрация& Регистрация() { return *регистрация_; }
    СхваткаОжидание& Ожидание() { return *ожидание_; }
    СхваткаИсполнитель& Исполнитель() { return *действие_; }

private:
    // One step of the loop: the registration with the first look at the countdown, a further
    // look, or the fight; it answers the pause before the next.
    Задача<std::optional<Длит>> шаг();

    ИБот* бот_;
    ИВебВоркер* клиент_;
    std::unique_ptr<СхваткаРегистрация> регистрация_;
    std::unique_ptr<СхваткаОжидание> ожидание_;
    std::unique_ptr<СхваткаИсполнитель> действие_;
    bool ждёт_ = false;  // registered: the next step looks at the countdown
};

// тон plays the alarm: the tone program "./beep" unless a test gives another.
Рез<std::shared_ptr<Сражение>> НовСражение(ИБот* бот, std::shared_ptr<ИТон> тон = ТонПрограмма());

}  // namespace zv
