// Back-pressure on the loop: while it lags, the bots' next passes wait their turn, first come,
// first served, and go again as fast as the loop keeps up; whatever does not ask (the operator's
// answers, the login walks) goes first meanwhile.
#pragma once
#include "runtime/runtime.hpp"

#include <cstddef>
#include <memory>

namespace zv {

class Черёд {
public:
    // Lag above this holds the passes back. An answer of the operator takes several turns of
    // the loop, each waiting about the lag: a low bar keeps it within a few tens of ms.
    static constexpr Длит кПорог = 2ms;

    // The process's (its lag probe starts with the first question, on the real or scaled clock).
    static Черёд& Общий();

    // True when a pass may go now: the loop keeps up and nobody waits. Otherwise the caller
    // takes its place with Встать (asked first, so that a pass that goes at once costs no
    // frame of a wait).
    bool Сразу();
    // Waits its turn; false when к ended first (it leaves the line).
    [[nodiscard]] Задача<bool> Встать(Контекст к);

    std::size_t Ждут() const;
    bool Отстаёт() const;
    // A measured lag, as the probe reports it: it holds passes back or lets the next ones go.
    void Замер(Длит лаг);
    // An operator's request is being answered: the next looks let fewer passes go, so that
    // the waves of answers they bring do not keep the operator waiting.
    void ОтветОператору();
    // True for as long as the operator counts as being answered (the looks after his request).
    bool ОператорЖдёт() const;
    // The bots' own work waited this long in its line behind the operator's answers: the next
    // look counts it as lag, so that the passes are held back as if the loop lagged.
    void Отложено(Длит ожидание);

    Черёд();
    ~Черёд();

private:
    struct Данные;
    std::unique_ptr<Данные> д_;
};

}  // namespace zv
