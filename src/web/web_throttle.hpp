// Paces the operator's login attempts against guessing: after a few failures from one client
// address, and after many from all addresses together, every attempt waits its turn before it
// is checked, longer with each failure in a row. Time is the runtime's clock.
#pragma once
#include "runtime/runtime.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zv {

class ТормозВхода {
public:
    struct Настройка {
        int порогАдреса = 3;       // failures from one address before attempts wait
        Длит шагАдреса = 500ms;    // the first wait, doubled with each failure after it
        Длит максШагАдреса = 10s;
        int порогВсех = 20;        // the same for the failures of every address together
        Длит шагВсех = 250ms;
        Длит максШагВсех = 2s;
        Длит максОжидание = 30s;   // an attempt whose turn is further off fails unchecked
        Длит забыть = 15min;       // a quiet address (or server) starts again from zero
        std::size_t адресов = 4096;  // addresses remembered at once; past that only the sum paces
    };

    ТормозВхода() : ТормозВхода(Настройка{}) {}
    explicit ТормозВхода(Настройка н) : н_(н) {}

    // Takes the attempt's turn: how long it waits before its check, or nothing when the turn
    // is too far off (the attempt then fails without a check, with the usual answer).
    std::optional<Длит> Очередь(const std::string& адрес);
    // The attempt's outcome; a success clears its address's failures. Failures past the
    // thresholds are logged as warnings.
    void Итог(const std::string& адрес, bool верно);

    // The wait after n failures in a row of a threshold порог.
    static Длит Шаг(int n, int порог, Длит шаг, Длит макс);

private:
    struct Счёт {
        int неудач = 0;
        int ждут = 0;               // attempts that have their turn and no outcome yet
        std::int64_t свободно = 0;  // ms: the next attempt's turn
        std::int64_t последнее = 0;  // ms: the last attempt
    };
    void забытьСтарое(Счёт& с, std::int64_t сейчас) const;
    Счёт* адрес(const std::string& а, std::int64_t сейчас);

    Настройка н_;
    std::map<std::string, Счёт> адреса_;
    Счёт все_;
    std::mutex блок_;
};

}  // namespace zv
