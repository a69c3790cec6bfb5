// The bank: the base building that turns time into silver at "/production/Bank".
#pragma once
#include "arena/arena.hpp"
#include "base/building.hpp"

#include <memory>
#include <string>

namespace zv {

// One production mode: the silver it makes and its duration line of the bank page.
class BankMode final : public ИБанкРежим {
public:
    explicit BankMode(ИСтатПарам серебро) : серебро_(std::move(серебро)) {}
    std::string ВремяСделать() override { return timeCount_.Получ(); }
    void ВремяСделатьУст(std::string время) override { timeCount_.Уст(std::move(время)); }
    ИСтатПарам Серебро() override { return серебро_; }

private:
    ИСтатПарам серебро_;
    БезопСтрока timeCount_;
};

Рез<std::unique_ptr<BankMode>> NewBankMode();

// The bank's pages, markers and messages for the building pattern.
const ЗданиеОпис& ОписаниеБанка();
// The bank's own page "/production/Bank".
const ОписаниеСцены& ОписаниеСценыБанка();

class Банк final : public Арена, public ИБанк, public std::enable_shared_from_this<Банк> {
public:
    Банк(ИБаза* база, ИСтатПарам сереброБот, std::unique_ptr<BankMode> р1, std::unique_ptr<BankMode> р2);

    ИБанкРежим& РежимРаботы1() override { return *режим1_; }
    ИБанкРежим& РежимРаботы2() override { return *режим2_; }
    ИСтатПарам СереброБот() override { return сереброБот_; }

    // Starts the bank's task; it runs its passes until the bot's context ends.
    Рез<> Пуск();
    // Reloads the bank scene from "/production/Bank".
    [[nodiscard]] Задача<void> UpdateLst();

    // One pass of the task; the rest that follows it (25 + 5 minutes after a build, an upgrade
    // or an acceleration, else 5 minutes).
    [[nodiscard]] Задача<Длит> ОдинПроход();
    // Reads both modes from the scene's lines.
    Рез<> получитьВсеРежимы();
    // Starts the production of the mode whose duration text sorts first; the countdown's
    // remaining milliseconds, or 30 when the game answered with the base page.
    [[nodiscard]] Задача<Рез<std::int64_t>> сделатьСеребро();
    // The free acceleration that the building list offers for the bank.
    [[nodiscard]] Задача<bool> проверитьУскорить();

    Здание& ЗданиеБанка() { return здание_; }

    static constexpr Длит кОтдых = 300s;
    static constexpr Длит кОтдыхПослеПостройки = 1500s;

private:
    Задача<std::optional<Длит>> проход();

    std::unique_ptr<ИАренаСеть> сеть_;
    ИСтатПарам сереброБот_;
    std::unique_ptr<BankMode> режим1_, режим2_;
    Здание здание_;
};

// Builds the bank for the base; its task starts with Пуск.
Рез<std::shared_ptr<Банк>> НовБанк(ИБаза* база);

// The base's look at the bank on its "/buildings" lines: what it works on, its waiting time,
// the acceleration and, when the bank is idle, a refresh of its page.
[[nodiscard]] Задача<void> ПроверитьБанк(ИСценаСтр& база, ИАренаСеть& сетьБазы, Банк& банк);

}  // namespace zv
