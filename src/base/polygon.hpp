// The polygon: the base building that boosts the tank's weakest parameter for a while, taken
// when the game offers it for free at "/polygon".
#pragma once
#include "arena/arena.hpp"
#include "base/building.hpp"

#include <memory>
#include <string>

namespace zv {

// The polygon's pages and messages for the building pattern.
const ЗданиеОпис& ОписаниеПолигона();
// The polygon's own page "/polygon".
const ОписаниеСцены& ОписаниеСценыПолигона();

class Полигон final : public Арена, public ИБазаПолигон, public std::enable_shared_from_this<Полигон> {
public:
    Полигон(ИБаза* база, ИСтатПарам уровень);

    std::string ПродуктВремяСейчас() override { return ВремяОстат().String(); }
    std::string ПродуктИмяСейчас() override { return продуктСейчас_.Получ(); }
    std::int64_t ПродуктКолСейчас() override { return продуктКол_.Получ(); }
    ИСтатПарам Уровень() override { return уровень_; }

    // Starts the polygon's task: a pass whenever the countdown signals, until the bot stops.
    Рез<> Пуск();
    // One pass: build, boost, the active boost and its time, the level.
    [[nodiscard]] Задача<void> ОдинПроход();
    // The weakest tank parameter by the polygon's rule: "атака", "броня", "точность" or "прочность".
    std::string ВыбратьПараметр() const;

    [[nodiscard]] Задача<bool> построитьПровер();
    [[nodiscard]] Задача<bool> проверитьУскорение();
    [[nodiscard]] Задача<void> усилениеДобавить();
    void усилениеПровер();
    void времяОбнов();
    [[nodiscard]] Задача<bool> уровеньПолучить();

private:
    Задача<void> пуск(std::shared_ptr<Полигон> сам);
    // A countdown text the parser always takes; a refusal is logged and the pass goes on.
    bool отсчёт(const char* т, const char* сообщ);

    ИТанкСтат* танкСтат_;
    std::unique_ptr<ИАренаСеть> сеть_;
    БезопСтрока продуктСейчас_;
    БезопЦелое продуктКол_;
    ИСтатПарам уровень_;
    Логгер лог_;
    Здание здание_;
};

// Builds the polygon for the base; its task starts with Пуск.
Рез<std::shared_ptr<Полигон>> НовПолигон(ИБаза* база);

// The base's look at the polygon on its "/buildings" lines: its acceleration, only when the
// polygon's countdown has at most 3 s left.
[[nodiscard]] Задача<void> ПроверитьПолигонУсиление(ИСценаСтр& база, ИАренаСеть& сетьБазы, ИАрена& полигон);

}  // namespace zv
