// The fuel store: the base building that holds the player's fuel. Every 30 minutes it builds
// the store when its level reads 0, otherwise buys an upgrade when one is offered, and reads
// the fuel amount that "/buildings" shows.
#pragma once
#include "arena/arena.hpp"
#include "base/building.hpp"

#include <memory>
#include <string>

namespace zv {

// The fuel store's pages, markers and messages for the building pattern.
const ЗданиеОпис& ОписаниеСкладаТоплива();
// The fuel store's own page "/fuelStore".
const ОписаниеСцены& ОписаниеСценыСкладаТоплива();

class СкладТоплива final : public Арена, public ИСкладТоплива, public std::enable_shared_from_this<СкладТоплива> {
public:
    struct Параметры {
        ИСтатПарам топливо, уровень;
    };
    static Рез<std::shared_ptr<СкладТоплива>> Создать(ИБаза* база);
    СкладТоплива(ИБаза* база, Параметры п);

    ИСтатПарам Топливо() override { return п_.топливо; }
    ИСтатПарам Уровень() override { return п_.уровень; }
    std::string Последнее() override { return последнее_.Получ(); }
    std::int64_t ПродуктКолСейчас() override { return п_.топливо->Получ(); }
    std::string ПродуктИмяСейчас() override { return "топливо"; }
    std::string ПродуктВремяСейчас() override { return продуктВремя_.Получ(); }
    // Cancelling the fuel store also ends its task.
    void Отмена() override;

    // Starts the task; it keeps the fuel store alive while it runs.
    Рез<> Пуск();
    // One cycle: level (with build or upgrade), the acceleration look, the fuel amount.
    [[nodiscard]] Задача<void> ОдинЦикл();
    // Reads the level and builds or upgrades; false when no level was read.
    [[nodiscard]] Задача<bool> уровеньОбновить();
    [[nodiscard]] Задача<void> количествоПолучить();

    zv::Контекст КонтекстЗадачи() const { return кнт_; }

    static constexpr int кПопыток = 5;
    static constexpr Длит кПаузаПопыток = 1s;

private:
    Задача<std::optional<Длит>> проход();

    std::unique_ptr<ИАренаСеть> сеть_;
    ИБаза* база_;
    Параметры п_;
    БезопСтрока продуктВремя_;  // never set: the store produces nothing
    zv::Контекст кнт_;          // child of the base's context
    Здание здание_;
    ПоследнееДело последнее_;
    std::string итог_;  // what the level step did in this cycle (the task's own)
};

// Builds the fuel store for the base; its task starts with Пуск.
Рез<std::shared_ptr<СкладТоплива>> НовСкладТоплива(ИБаза* база);

}  // namespace zv
