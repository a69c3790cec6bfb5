// Tank parameters: finds the player's own number on the hangar page once, then every five
// minutes presses the first upgrade button of "/pimp/<number>".
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

class ТанкПараметры : public std::enable_shared_from_this<ТанкПараметры> {
public:
    explicit ТанкПараметры(ИБот* бот);
    // Starts the background task; it holds this object while it runs.
    void Пуск();
    std::string Номер() const { return номер_.Получ(); }

private:
    Задача<std::optional<Длит>> проход();
    Длит паузаНомера_ = 1min;  // after a failed read of the player's number; doubles up to an hour
    bool номерЕсть_ = false;
    [[nodiscard]] Задача<Рез<>> номерПолуч();
    [[nodiscard]] Задача<Рез<>> попытка();
    Задача<void> улучшить();

    ИБот* бот_;
    БезопСтрока номер_;
    // The bot's context, kept so the task can see the bot's end without touching the bot.
    zv::Контекст кнтБота_;
};

Рез<std::shared_ptr<ТанкПараметры>> НовТанкПараметры(ИБот* бот);

// The hangar's line with the player's own number, as the hangar's description lists it.
МеткаСцены МеткаНомераИгрока();

}  // namespace zv
