// Waiting: reads the countdown to the battle's start on "/pve", polling faster as it nears.
#pragma once
#include "arena/arena.hpp"

#include <memory>
#include <optional>

namespace zv {

// The pause before the next look at the countdown text "hh:mm:ss"; none when the text has no
// minutes field.
std::optional<Длит> ПаузаОжидания(std::string_view время);

class СхваткаОжидание final : public Арена {
public:
    explicit СхваткаОжидание(ИБот* бот);
    // Until the page shows no countdown (the battle has begun); ends early when the bot stops.
    // A battle that would start outside the bot's hours is skipped: the wait lasts until it
    // is over, and Пропущен tells so.
    [[nodiscard]] Задача<void> Ожидать();
    // One look of the waiting: the pause before the next, or none once the page shows no
    // countdown that paces it (the fight comes next). A battle that would start outside the
    // bot's hours is skipped: the pause lasts until it is over, and Пропущен tells so.
    [[nodiscard]] Задача<std::optional<Длит>> Взгляд();
    bool Пропущен() const { return пропущен_; }
    // One look: the countdown text (also set as the scene's countdown), or "" when there is none.
    [[nodiscard]] Задача<std::string> ждать();

private:
    // Fetches "/pve" into the scene's lines; false when no battle page came.
    [[nodiscard]] Задача<bool> обновить();
    // The countdown on the scene's lines, as ждать gives it.
    std::string прочесть();

    ИБот* бот_;
    std::unique_ptr<ИАренаСеть> сеть_;
    bool пропущен_ = false;
};

std::unique_ptr<СхваткаОжидание> НовСражениеОжидание(ИБот* бот);

}  // namespace zv
