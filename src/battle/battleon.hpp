// One fight: shooting, repairs and maneuvers on the battle page "/pve", for at most 305 s.
#pragma once
#include "arena/arena.hpp"
#include "battle/flags.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

class Выстрел;
class Здоровье;
class Манёвр;

class СражениеДействие final : public Арена,
                               public ИСражениеДействие,
                               public std::enable_shared_from_this<СражениеДействие> {
public:
    static constexpr Длит кЛимит = 305s;
    // The action without its task (НовСражениеДействие starts it); its time runs from here.
    static std::shared_ptr<СражениеДействие> Создать(ИБот* бот);
    explicit СражениеДействие(ИБот* бот);

    // The fight's own context: the bot's, limited to 305 s.
    zv::Контекст Контекст() override { return кнт_; }
    ИЕслиВыстрел& ВыстрелБлок() override { return еслиВыстрел_; }
    void МанёврНадоУст() override;
    void Отменить() override { кнт_.Отменить(); }
    ИАренаСеть& Сеть() override { return *сеть_; }
    СчётБоя& Счёт() override { return счёт_; }

    // Starts the action task: the shooting, the health and the maneuver, then the wait for the end.
    void Запуск();
    std::shared_ptr<Манёвр> ТекМанёвр() const { return манёвр_.lock(); }

private:
    Задача<void> пуск(std::shared_ptr<СражениеДействие> сам);

    std::unique_ptr<ИАренаСеть> сеть_;
    ИБот* бот_;
    zv::Контекст кнт_;
    // The components keep themselves alive in their tasks; the action only looks at them.
    std::weak_ptr<Выстрел> выстрел_;
    std::weak_ptr<Здоровье> здоровье_;
    std::weak_ptr<Манёвр> манёвр_;
    std::string логин_;
    IsShot еслиВыстрел_;
    СчётБоя счёт_;
};

// A new fight for the bot, started at once.
std::shared_ptr<СражениеДействие> НовСражениеДействие(ИБот* бот);

}  // namespace zv
