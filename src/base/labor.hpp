// The laboratory: a base building the bot only builds and upgrades. Every five minutes it
// builds the laboratory when the base offers it and buys the upgrade the purchase page offers.
#pragma once
#include "base/building.hpp"
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

class Лаборатория final : public ИЛаборатория, public std::enable_shared_from_this<Лаборатория> {
public:
    Лаборатория(ИБот* бот, ИСтатПарам уровень);

    // The level as the last read of "/buildings" showed it (for the operator's page only).
    ИСтатПарам Уровень() override { return уровень_; }
    std::string Последнее() override { return последнее_.Получ(); }

    // Starts the task; it keeps the laboratory alive while it runs.
    void Пуск();
    // One pass: улучшить, its error logged.
    [[nodiscard]] Задача<void> работать();
    // Build and upgrade, up to 5 attempts 350 ms apart; an attempt without errors ends it.
    [[nodiscard]] Задача<Рез<>> улучшить();

    static constexpr int кПопыток = 5;

private:
    Задача<std::optional<Длит>> проход();
    // One attempt; the error text is the one printed for the attempt.
    Задача<Рез<>> попытка();
    Задача<Рез<Страница>> получ(std::string путь);

    ИБот* бот_;
    ИСтатПарам уровень_;
    ПоследнееДело последнее_;
};

Рез<std::shared_ptr<Лаборатория>> НоваяЛаборатория(ИБот* бот);

}  // namespace zv
