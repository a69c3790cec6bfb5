// Paces the operator's login attempts against guessing, without ever holding back the right
// password from an address that has not failed: an address that failed a few times in a row
// must pause before its next attempt, longer with each failure; while the farm as a whole sees
// many failures (guesses spread over many addresses), every address that has failed pauses after
// each failure. An attempt made during its pause is not checked: it answers 429 with the time
// left. Attempts are decided at once, nothing waits. Time is the runtime's clock.
#pragma once
#include "runtime/runtime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zv {

class ТормозВхода {
public:
    struct Настройка {
        int порогАдреса = 3;       // failures in a row from one address before it pauses
        Длит шагАдреса = 1s;       // its first pause, doubled with each failure after it
        Длит максШагАдреса = 5min;
        int порогВсех = 50;        // failures of every address together that mean guessing
        Длит шагВсех = 2s;         // then the pause of a failed address from its first failure on
        Длит максШагВсех = 1min;
        Длит забыть = 15min;       // a quiet address (or farm) starts again from zero
        std::size_t адресов = 16384;  // addresses remembered at once; past that the oldest go
    };

    ТормозВхода() : ТормозВхода(Настройка{}) {}
    explicit ТормозВхода(Настройка н) : н_(н) {}

    // Nothing when an attempt from адрес may be checked now; otherwise the pause it must wait.
    std::optional<Длит> Пауза(const std::string& адрес);
    // The outcome of a checked attempt; a success forgets its address. Failures past the
    // thresholds are logged as warnings.
    void Итог(const std::string& адрес, bool верно);

    // The pause after n failures in a row of a threshold порог.
    static Длит Шаг(int n, int порог, Длит шаг, Длит макс);
    // Seconds for a Retry-After header: the pause in real seconds, rounded up, at least 1.
    static std::int64_t СекундДоПопытки(Длит пауза);

private:
    struct Счёт {
        int неудач = 0;
        std::int64_t свободно = 0;   // ms: the next attempt may be checked from here
        std::int64_t последнее = 0;  // ms: the last failure
    };
    bool забыт(const Счёт& с, std::int64_t сейчас) const { return сейчас - с.последнее > н_.забыть.count(); }
    void освободитьМесто(std::int64_t сейчас);

    Настройка н_;
    std::unordered_map<std::string, Счёт> адреса_;  // addresses with failures
    Счёт все_;
};

}  // namespace zv
