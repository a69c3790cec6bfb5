// The fuel attack: whenever the hangar's fuel reaches 299 it enters a fight from the hangar's
// "В бой!" button, takes the first opponent on "/battle" and fires two shots, each lowering the
// hangar's fuel figure by 30. A page a step cannot read leaves a fault report under ./errors.
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

struct ОписВыстрела;

class ТопливоБой final : public std::enable_shared_from_this<ТопливоБой> {
public:
    // каталог: where the fault reports go ("./errors" in the server).
    ТопливоБой(ИАнгар* ангар, std::string каталог);

    // Starts the task: every 30 s one cycle, until the bot's context ends.
    Рез<> Пуск();
    // One cycle: nothing below the threshold, else the fight and its shots.
    [[nodiscard]] Задача<void> Цикл();
    [[nodiscard]] Задача<Рез<Страница>> начатьБой();
    // The first opponent's page; the given lines when none is listed; no lines after a fault.
    [[nodiscard]] Задача<Рез<Страница>> выбратьБойСлабый(Страница строки);
    // The two shots, then the hangar's resources.
    [[nodiscard]] Задача<Рез<>> сделатьВыстрелы(Страница строки);

    ИАренаСеть& Сеть() { return *сеть_; }

    static constexpr std::int64_t кПорог = 299;
    static constexpr std::int64_t кЗаВыстрел = 30;

private:
    Задача<std::optional<Длит>> проход();
    // One shot step: the answer, the given lines (first shot, nothing to press), or no lines
    // after a fault.
    Задача<Рез<Страница>> выстрел(ОписВыстрела о, Страница строки);
    // Writes a step's fault report; no lines when written, the write's error otherwise.
    Задача<Рез<Страница>> сбой(int шаг, std::string описание, std::string строка);

    std::unique_ptr<ИАренаСеть> сеть_;
    ИАнгар* ангар_;
    std::string каталог_;
    zv::Контекст кнтБота_;
};

Рез<std::shared_ptr<ТопливоБой>> НовТопливоБой(ИАнгар* ангар, std::string каталог = "./errors");

// The hangar's "В бой!" button, as the hangar's description lists it.
МеткаСцены МеткаВбой();

// A fault report's text: the local time and the step, the step's function, then the
// description's lines and the page line, each tab-indented, empty lines left out.
std::string ТекстОтчёта(int шаг, std::string_view время, std::string_view описание, std::string_view строка);

}  // namespace zv
