// The missions: once a minute reads "/missions/" and claims every reward the page offers for
// the missions it knows.
#pragma once
#include "arena/arena.hpp"

#include <memory>
#include <string_view>

namespace zv {

// One mission of the page: its text, how many lines below it the award stands, and the text
// that marks the award there.
struct МиссияНаграда {
    std::string_view имя;
    std::string_view текст;
    std::size_t ниже;
    std::string_view метка;
};

class Миссии final : public Арена, public ИМиссии, public std::enable_shared_from_this<Миссии> {
public:
    explicit Миссии(ИБот* бот);

    // Starts the task: a 5 s wait, then the checks every 60 s until the bot's context ends.
    void Пуск() override;
    // The eleven checks in their order, each on the lines the previous one left.
    [[nodiscard]] Задача<void> проверНаграда();
    // The defence battle's award: the first cc-0 award link of a fresh page.
    [[nodiscard]] Задача<void> сражениеЗащита();
    [[nodiscard]] Задача<void> проверитьМиссию(МиссияНаграда м);

    // The ten missions after the defence battle, in the order they are checked.
    static const std::vector<МиссияНаграда>& Таблица();

private:
    Задача<std::optional<Длит>> проход();
    // Fetches a reward link (relative to "/missions/") and keeps the answer as the lines.
    Задача<void> получить(std::string ссылка, std::string миссия);

    std::unique_ptr<ИАренаСеть> сеть_;
    zv::Контекст кнтБота_;
};

Рез<std::shared_ptr<Миссии>> НовМиссии(ИБот* бот);
const ОписаниеСцены& ОписаниеМиссий();

}  // namespace zv
