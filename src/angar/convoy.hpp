// The convoy: scouts and fights on "/convoy", claims the convoy missions' rewards and keeps the
// player's glory. One task per bot, two passes every 20 minutes.
#pragma once
#include "arena/arena.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zv {

struct МиссияКонвоя;

class КонвойСцена final : public Арена, public Конвой, public std::enable_shared_from_this<КонвойСцена> {
public:
    КонвойСцена(ИБот* бот, ИСтатПарам слава);

    Рез<> Пуск() override;
    ИСтатПарам Слава() override { return слава_; }
    void Обновить() override;
    Задача<void> UpdateLst() override;

    // One pass: the three mission checks, then the attack loop.
    [[nodiscard]] Задача<void> Проход();
    // Fights while the page offers a link: at most кБоёвЗаПроход, кПаузаБоя apart, until the
    // bot's context ends.
    [[nodiscard]] Задача<void> атаковать();
    // Fetches "/convoy" and finds the link of the next step (full address); none when the page
    // offers nothing or cannot be fetched.
    [[nodiscard]] Задача<std::optional<std::string>> найтиВбой();
    [[nodiscard]] Задача<void> атакаНачать();
    [[nodiscard]] Задача<void> начатьРазведку();
    [[nodiscard]] Задача<void> проверитьМиссия6фрагов();
    [[nodiscard]] Задача<void> проверитьМиссияРазведкаКонвой();
    [[nodiscard]] Задача<void> проверитьМиссияМастерРазведки();

    static constexpr int кБоёвЗаПроход = 20;
    static constexpr Длит кПаузаБоя = 1s;

private:
    Задача<std::optional<Длит>> проход();
    void оставитьСтроки();
    bool второйПроход_ = false;  // the pass 3 seconds after the first, before the long pause
    Задача<void> наградаПоМетке(МиссияКонвоя м);
    // GET of a full address through the bot's page fetcher.
    Задача<Рез<Страница>> получ(std::string адрес);

    std::unique_ptr<ИАренаСеть> сеть_;
    ИБот* бот_;
    ИСтатПарам слава_;
    // The bot's context: the task ends with the bot.
    zv::Контекст кнтБота_;
};

// The link of the convoy's next step on a "/convoy" page, relative to the site; none when the
// page offers none of the four kinds.
std::optional<std::string> СсылкаКонвоя(const Страница& стр);

Рез<std::shared_ptr<КонвойСцена>> НовКонвой(ИБот* бот);
const ОписаниеСцены& ОписаниеКонвоя();

}  // namespace zv
