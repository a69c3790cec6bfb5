// A bot's daily hours of play in the server's local time: one or more windows such as
// "08:30-23:45,01:00-02:00" (a window may pass midnight: "22:00-02:00"; "00:00-24:00" is the
// whole day). No windows: always. Read on the clock, so scaled and virtual time move them too.
#pragma once
#include "kernel/errors.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

class ЧасыИгры {
public:
    // An empty text is always; a malformed one is an error that says what is wrong.
    static Рез<ЧасыИгры> Разобрать(std::string_view текст);
    // Whether текст is meant as hours (digits, ":", "-", "," and spaces only, and a ":").
    static bool Похоже(std::string_view текст);

    bool Всегда() const { return окна_.empty(); }
    // Whether the moment мс (the clock's milliseconds since 1970) lies inside a window.
    bool Включают(std::int64_t мс) const;
    // The next window that opens after мс: its start and its end (ms); Всегда: none (0, 0).
    std::pair<std::int64_t, std::int64_t> СледующееОкно(std::int64_t мс) const;
    // The windows as written back: "08:30-23:45,01:00-02:00"; empty when always.
    std::string Текст() const;

    // "08:30": the local hour and minute of мс.
    static std::string ЧасМинута(std::int64_t мс);

private:
    struct Окно {
        int нач = 0, кон = 0;  // minutes of the day; кон < нач passes midnight
    };
    std::vector<Окно> окна_;
};

}  // namespace zv
