#include "battle/beat.hpp"

namespace zv {

Задача<void> Тикать(Контекст кнт, ОчередьСиг* очередь, Длит такт, std::function<bool()> можно) {
    while (!кнт.Завершён()) {
        const bool послать = можно();
        if (послать) {
            const bool принято = co_await очередь->Послать(1);
            if (!принято) break;
        }
        // Ends early with the fight, so a finished fight leaves no sleeping ticker behind.
        (void)co_await Ждать(кнт, такт);
    }
    очередь->Закрыть();
}

Задача<void> Служить(ОчередьСиг* очередь, std::function<Задача<void>()> шаг) {
    for (;;) {
        auto сигнал = co_await очередь->Принять();
        if (!сигнал) break;
        co_await шаг();
    }
}

}  // namespace zv
