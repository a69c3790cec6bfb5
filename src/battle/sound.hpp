// The tone program beside the server and the alarm tune it plays.
#pragma once
#include "runtime/runtime.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zv {

class ИТон {
public:
    virtual ~ИТон() = default;
    // Runs the tone program with these arguments and completes when it has ended. A program
    // that is missing or cannot be started completes at once; nothing is reported.
    [[nodiscard]] virtual Задача<void> Звук(std::vector<std::string> арг) = 0;
};

// The program at путь, started directly (no shell) with the arguments as given. It is spawned on
// a helper thread and awaited through a process descriptor, so the loop never blocks on it.
std::shared_ptr<ИТон> ТонПрограмма(std::string путь = "./beep");

namespace sound {

// One note: the tone at частота hertz, then a short rest, each a run of the tone program.
[[nodiscard]] Задача<void> play(std::shared_ptr<ИТон> тон, float частота);
// The alarm tune: C4, D4, D4.
[[nodiscard]] Задача<void> Battle(std::shared_ptr<ИТон> тон);

}  // namespace sound
}  // namespace zv
