// The masters battle: watches "/pvp" and its "Обновление через: " countdown, reading the page
// again each time the countdown runs out. It does not enter the battle.
#pragma once
#include "arena/arena.hpp"

#include <memory>

namespace zv {

class БитваМастеров final : public Арена, public std::enable_shared_from_this<БитваМастеров> {
public:
    explicit БитваМастеров(ИБот* бот);

    // One pass at once in the caller's task, then the background task; it ends with the bot.
    [[nodiscard]] Задача<Рез<>> Run();
    // One pass: the countdown from the lines of the previous pass, then the page anew.
    [[nodiscard]] Задача<void> goBatMas();
    // Sets the countdown from the scene's current lines.
    void findTimeCount();
    [[nodiscard]] Задача<void> upBattle();

private:
    Задача<void> пуск(std::shared_ptr<БитваМастеров> сам);

    std::unique_ptr<ИАренаСеть> сеть_;
    zv::Контекст кнтБота_;
};

std::shared_ptr<БитваМастеров> НовБитваМастеров(ИБот* бот);
const ОписаниеСцены& ОписаниеБитвыМастеров();

}  // namespace zv
