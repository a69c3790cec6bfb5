// The arsenal: the base building that makes shells and repair kits at "/production/Armory".
#pragma once
#include "arena/arena.hpp"
#include "base/building.hpp"

#include <memory>
#include <string>

namespace zv {

// The arsenal's pages, markers and messages for the building pattern.
const ЗданиеОпис& ОписаниеАрсенала();
// The arsenal's own page "/production/Armory".
const ОписаниеСцены& ОписаниеСценыАрсенала();

class Арсенал final : public Арена, public ИАрсенал, public std::enable_shared_from_this<Арсенал> {
public:
    struct Параметры {
        ИСтатПарам фугас, бронебойка, кумулятив, ремка, уровень, продуктКол;
    };
    // Builds the arsenal without starting its task (НовАрсенал starts it).
    static Рез<std::shared_ptr<Арсенал>> Создать(ИБаза* база);
    Арсенал(ИБаза* база, Параметры п);

    ИСтатПарам Фугасы() override { return п_.фугас; }
    ИСтатПарам Бронебойки() override { return п_.бронебойка; }
    ИСтатПарам Кумулятивы() override { return п_.кумулятив; }
    ИСтатПарам Ремки() override { return п_.ремка; }
    ИСтатПарам Уровень() override { return п_.уровень; }
    std::string ПродуктИмяСейчас() override { return продуктИмя_.Получ(); }
    std::int64_t ПродуктКолСейчас() override { return п_.продуктКол->Получ(); }
    std::string ПродуктВремяСейчас() override { return продуктВремя_.Получ(); }
    // Cancelling the arsenal also ends its task.
    void Отмена() override;

    // Starts the background task; it keeps the arsenal alive while it runs.
    void Запуск();
    // One cycle of the task.
    [[nodiscard]] Задача<void> ОдинЦикл();
    // Reads the four stocks from "/production/Armory"; the first that cannot be read ends it.
    [[nodiscard]] Задача<Рез<>> СтатаОбновить();
    // Collects finished production from the arsenal's own page lines.
    [[nodiscard]] Задача<bool> Забрать();
    // Chooses the product by the stocks and starts it.
    [[nodiscard]] Задача<void> Сделать();
    // The product the stocks call for: repair kits below 70 first, then the shells' rule.
    std::string ВыбратьПродукт() const;

    Здание& ЗданиеАрсенала() { return здание_; }
    zv::Контекст КонтекстЗадачи() const { return кнт_; }
    bool НадоСтроить() const { return строить_; }

private:
    Задача<void> пуск(std::shared_ptr<Арсенал> сам);
    void вЛог(std::string текст);

    std::unique_ptr<ИАренаСеть> сеть_;
    ИВебЛог вЛог_;
    Логгер лог_{"Арсенал"};
    ИБаза* база_;
    Параметры п_;
    БезопСтрока продуктИмя_;
    БезопСтрока продуктВремя_;  // the arsenal reads no production time: stays empty
    zv::Контекст кнт_;
    Здание здание_;
    bool строить_ = true;  // cleared for good by the first build step that succeeds
};

// Builds the arsenal for the base and starts its task.
Рез<std::shared_ptr<Арсенал>> НовАрсенал(ИБаза* база);

// The base's look at the arsenal on its "/buildings" lines: the product its block shows and
// the acceleration with the arsenal's state.
[[nodiscard]] Задача<void> ПроверитьАрсенал(ИСценаСтр& база, ИАренаСеть& сетьБазы, ИАрсенал& арсенал);
// The product pictures of "/buildings": the first line that shows one sets the arsenal's state.
void АрсеналРежимПроверить(const Страница& строки, ИАрсенал& арсенал);

}  // namespace zv
