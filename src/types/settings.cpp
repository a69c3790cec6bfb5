/*
 * Keeps the process-wide settings and draws the random offsets and pauses that spread the bots'
 * cycles; both draws share one generator and one on/off switch.
 */
#include "types/types.hpp"

#include <algorithm>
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

namespace {
std::mt19937_64& случай() {
    static std::mt19937_64 г{std::random_device{}()};
    return г;
}
}  // namespace

Длит СлучайноеСмещение(Длит период) {
    if (!смещения || период.count() <= 0) return Длит{0};
    return Длит{std::uniform_int_distribution<Длит::rep>(0, период.count() - 1)(случай())};
}

Длит Разброс(Длит период) {
    const double доля = Настр().разброс;
    if (!смещения || !(доля > 0) || период.count() <= 0) return период;
    // The share is capped at 0.9, so the pause stays positive: 1000 with a share of 0.25 gives в =
    // 250, a pause from 750 to 1250.
    const auto в = static_cast<Длит::rep>(static_cast<double>(период.count()) * std::min(доля, 0.9));
    return период + Длит{std::uniform_int_distribution<Длит::rep>(-в, в)(случай())};
}
}  // namespace zv
