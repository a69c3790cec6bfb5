// The market: the base building at "/market" where silver buys gold. Every 30 minutes it keeps
// the market built and upgraded and buys gold while the game's price suits the bot's silver.
#pragma once
#include "arena/arena.hpp"
#include "base/building.hpp"

#include <memory>
#include <string>

namespace zv {

// The market's pages, markers and messages for the building pattern.
const ЗданиеОпис& ОписаниеРынка();
// The market's own page "/market".
const ОписаниеСцены& ОписаниеСценыРынка();

// Whether a gold offer at this price text is bought with this much silver.
bool ЦенаПодходит(std::string_view цена, std::int64_t серебро);

class Рынок final : public Арена, public ИРынок, public std::enable_shared_from_this<Рынок> {
public:
    static Рез<std::shared_ptr<Рынок>> Создать(ИБаза* база);
    Рынок(ИБаза* база, ИСтатПарам уровень);

    ИСтатПарам Уровень() override { return уровень_; }
    std::string Последнее() override { return последнее_.Получ(); }

    // Starts the market's task; it keeps the market alive while it runs.
    Рез<> Пуск();

    // One pass of the task.
    [[nodiscard]] Задача<void> Проход();
    // Reads the level and builds or upgrades; false when no level was read.
    [[nodiscard]] Задача<bool> уровеньОбновить();
    [[nodiscard]] Задача<void> ускорениеПровер();
    // Sets the countdown to the next cheap price when the offer now is not cheap.
    [[nodiscard]] Задача<void> проверОжидание();
    // One purchase on the scene's lines.
    enum class Покупка {
        хватит,   // nothing (more) to buy in this pass
        куплено,  // bought: the answer is the scene's lines, decide again on them
        сбой,     // the request failed: the same lines may be tried again
        ошибкаСервера,  // the game answered its server-error page: no more purchases this pass
    };
    [[nodiscard]] Задача<Покупка> купитьЗолото();
    // The purchases of one pass, bounded.
    [[nodiscard]] Задача<int> купитьВсё();

    static constexpr int кПопыток = 5;
    static constexpr Длит кПаузаПопыток = 1s;
    static constexpr int кПокупокЗаПроход = 20;
    static constexpr Длит кПаузаПокупок = 1s;

private:
    Задача<std::optional<Длит>> проход();
    // The bot's silver as the hangar last read it.
    std::int64_t серебро();

    std::unique_ptr<ИАренаСеть> сеть_;
    ИСтатПарам уровень_;
    Здание здание_;
    ПоследнееДело последнее_;
    // What this pass did, for the last deed (written by the market's task only).
    std::string итогУровня_;
    bool ошибкаСервера_ = false;
};

// Builds the market for the base; its task starts with Пуск.
Рез<std::shared_ptr<Рынок>> НовРынок(ИБаза* база);

}  // namespace zv
