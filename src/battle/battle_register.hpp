// Registration: presses the call-to-arms button of "/pve" until the page no longer offers it.
#pragma once
#include "arena/arena.hpp"

#include <memory>

namespace zv {

class СхваткаРегистрация final : public Арена {
public:
    explicit СхваткаРегистрация(ИБот* бот);
    // Retries once a second until registered; ends early when the bot stops.
    [[nodiscard]] Задача<void> Зарегистрироваться();

private:
    ИБот* бот_;
    std::unique_ptr<ИАренаСеть> сеть_;
    std::int64_t счётРегистер_ = 10000;
};

std::unique_ptr<СхваткаРегистрация> НовСражениеРегистрация(ИБот* бот);

}  // namespace zv
