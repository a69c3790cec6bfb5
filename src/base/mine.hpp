// The mine: the base building that produces ore, iron, steel and lead at "/production/Mine".
#pragma once
#include "arena/arena.hpp"
#include "base/building.hpp"

#include <memory>
#include <string>

namespace zv {

// The mine's pages, markers and messages for the building pattern.
const ЗданиеОпис& ОписаниеШахты();
// The mine's own page "/production/Mine".
const ОписаниеСцены& ОписаниеСценыШахты();

class Шахта final : public Арена, public ИБазаШахта, public std::enable_shared_from_this<Шахта> {
public:
    struct Параметры {
        ИСтатПарам руда, железо, сталь, свинец, уровень, продуктКол;
    };
    // Builds the mine without starting its task (НовШахта starts it).
    static Рез<std::shared_ptr<Шахта>> Создать(ИБаза* база);
    Шахта(ИБаза* база, Параметры п);

    ИСтатПарам Руда() override { return п_.руда; }
    ИСтатПарам Железо() override { return п_.железо; }
    ИСтатПарам Сталь() override { return п_.сталь; }
    ИСтатПарам Свинец() override { return п_.свинец; }
    ИСтатПарам Уровень() override { return п_.уровень; }
    std::string ПродуктИмяСейчас() override { return продуктИмя_.Получ(); }
    std::int64_t ПродуктКолСейчас() override { return п_.продуктКол->Получ(); }
    std::string ПродуктВремяСейчас() override { return продуктВремя_.Получ(); }
    // Cancelling the mine also ends its task.
    void Отмена() override;

    // Starts the background task; it keeps the mine alive while it runs.
    void Запуск();
    // One cycle of the task (steps 1-8).
    [[nodiscard]] Задача<void> ОдинЦикл();
    // Produce: choose the metal and start its production.
    [[nodiscard]] Задача<void> Сделать();
    // Chooses the metal from the scene's lines and the stocks; stored as the work name.
    std::string выбратьМеталл();
    // The production count as the cycle runs it.
    [[nodiscard]] Задача<bool> КоличествоПолучить();

    Здание& ЗданиеШахты() { return здание_; }
    ИАренаСеть& Сеть() { return *сеть_; }
    zv::Контекст КонтекстЗадачи() const { return кнт_; }

private:
    Задача<void> пуск(std::shared_ptr<Шахта> сам);
    void лог(std::string текст);

    std::unique_ptr<ИАренаСеть> сеть_;
    ИВебЛог лог_;
    ИБаза* база_;
    Параметры п_;
    БезопСтрока продуктИмя_;
    БезопСтрока продуктВремя_;
    zv::Контекст кнт_;
    Здание здание_;
};

// Builds the mine for the base and starts its task.
Рез<std::shared_ptr<ИБазаШахта>> НовШахта(ИБаза* база);

// The base's look at the mine on its "/buildings" lines (the mine check of the base cycle):
// stocks, the acceleration with the mine's state and work name, stocks again.
[[nodiscard]] Задача<void> ПроверитьШахту(ИСценаСтр& база, ИАренаСеть& сетьБазы, ИБазаШахта& шахта);
// Reads the four stocks from the base's lines into the mine's parameters (logged as checkMineStat).
void ШахтаСтатаОбновить(const Страница& строки, ИБазаШахта& шахта);
// The four stock lines on "/buildings", as the base's description lists them.
std::vector<МеткаСцены> МеткиЗапасовШахты();

}  // namespace zv
