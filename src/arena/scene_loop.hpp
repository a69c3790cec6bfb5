// A scene's loop on its countdown without a task while it waits: the passes run as tasks of
// their own, the waits between them are a callback timer and a callback on the countdown's
// signal queue, not a parked coroutine.
#pragma once
#include "runtime/runtime.hpp"

#include <functional>
#include <optional>

namespace zv {

class ИВремяОстат;

// What a scene's loop waits for after a pass: время of system time, then what затем says of
// the countdown.
struct ПаузаСцены {
    enum class Затем {
        ничего,    // the time alone
        доКонца,   // until the countdown has run out (its signals taken meanwhile); a countdown
                   // that has ended is waited out for the time it has left
        сигнал,    // until its next signal; a countdown that has ended ends the loop
        доКонцаИлиСигнал,  // доКонца, then сигнал unless a signal came while it waited
    };
    Длит время{0};
    Затем затем = Затем::ничего;
};

// After первая, проход runs as a task of its own, then the pause it answers, then проход again;
// an answer of nothing or the end of к ends the loop (a pass under way finishes as its code
// decides). Warning: проход must keep the countdown's scene alive (the loop holds no other
// reference to it).
void ПовторятьСцену(Контекст к, ИВремяОстат& отсчёт, ПаузаСцены первая,
                    std::function<Задача<std::optional<ПаузаСцены>>()> проход);

}  // namespace zv
