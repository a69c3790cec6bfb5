/*
 * Keeps one process-wide settings object, built on first use, and draws random delays from a
 * generator that is seeded once and then reused.
 */
#include "types/types.hpp"

#include <atomic>
#include <random>

namespace zv {
namespace {
Настройки& настр() {
    static Настройки н;
    return н;
}
}  // namespace
const Настройки& Настр() { return настр(); }
void НастрУст(Настройки н) { настр() = std::move(н); }

namespace {
std::atomic<bool> смещения{true};
}  // namespace

void СлучайныеСмещенияВкл(bool вкл) { смещения = вкл; }

Длит СлучайноеСмещение(Длит период) {
    if (!смещения || период.count() <= 0) return Длит{0};
    static std::mt19937_64 г{std::random_device{}()};
    // Both bounds are inclusive: a period of 5 ticks gives 0 to 4.
    return Длит{std::uniform_int_distribution<Длит::rep>(0, период.count() - 1)(г)};
}
}  // namespace zv
