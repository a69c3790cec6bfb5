/*
 * Counts failed logins per address and for all addresses together, and turns the counts into the
 * moment from which an address may try again. The caller asks Пауза first and reports to Итог only
 * attempts that were really checked; Итог writes the moment that Пауза reads. The table has no
 * lock, so calls must not overlap.
 */
#include "web/web_throttle.hpp"

#include "kernel/errors.hpp"
#include "kernel/logger.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zv {

Длит ТормозВхода::Шаг(int n, int порог, Длит шаг, Длит макс) {
    if (n <= порог) return 0ms;
    const int степень = n - порог - 1;
    // With порог 3, шаг 1 s and макс 5 min, the 4th failure gives 1 s, the 5th 2 s, the 12th 256 s
    // and the 13th the cap. The test for 40 comes first to keep the shift within range.
    if (степень >= 40 || шаг.count() << степень >= макс.count()) return макс;
    return Длит(шаг.count() << степень);
}

std::int64_t ТормозВхода::СекундДоПопытки(Длит пауза) {
    // Clock time is divided by the scale to get real time: a 30 s pause at scale 10 is 3 s.
    const double сек = static_cast<double>(пауза.count()) / 1000.0 / Часы::Масштаб();
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(сек)));
}

std::optional<Длит> ТормозВхода::Пауза(const std::string& адрес) {
    const std::int64_t сейчас = Часы::СейчасМс();
    auto it = адреса_.find(адрес);
    // An address that has not failed is never held back, whatever the farm sees.
    if (it == адреса_.end()) return std::nullopt;
    if (забыт(it->second, сейчас)) {
        адреса_.erase(it);
        return std::nullopt;
    }
    if (it->second.свободно <= сейчас) return std::nullopt;
    return Длит(it->second.свободно - сейчас);
}

// Forgotten addresses go first; if the table is still full, the half whose last failure is oldest.
void ТормозВхода::освободитьМесто(std::int64_t сейчас) {
    std::erase_if(адреса_, [&](const auto& п) { return забыт(п.second, сейчас); });
    if (адреса_.size() < н_.адресов) return;
    std::vector<std::int64_t> когда;
    когда.reserve(адреса_.size());
    for (const auto& [а, с] : адреса_) когда.push_back(с.последнее);
    // Last failures at 10, 20, 30 and 40 give the limit 30, and only 40 stays. Equal times go
    // together, so at least one entry is always freed.
    auto середина = когда.begin() + static_cast<std::ptrdiff_t>(когда.size() / 2);
    std::nth_element(когда.begin(), середина, когда.end());
    const std::int64_t граница = *середина;
    std::erase_if(адреса_, [&](const auto& п) { return п.second.последнее <= граница; });
}

void ТормозВхода::Итог(const std::string& адрес, bool верно) {
    if (верно) {
        // Only this address is cleared; the count of all addresses stays.
        адреса_.erase(адрес);
        return;
    }
    const std::int64_t сейчас = Часы::СейчасМс();
    const Логгер лог("ВебАпи");
    if (забыт(все_, сейчас)) все_ = Счёт{};
    ++все_.неудач;
    все_.последнее = сейчас;
    const bool атака = все_.неудач > н_.порогВсех;
    // Warned when a pacing starts, then every hundred (a thousand for the farm) failures.
    if (все_.неудач == н_.порогВсех + 1 || (атака && все_.неудач % 1000 == 0))
        лог.Внимание("ВебАпи.логин(): {} неудачных входов со всех адресов: каждый адрес после неудачи ждёт\n",
                     все_.неудач);

    auto it = адреса_.find(адрес);
    if (it != адреса_.end() && забыт(it->second, сейчас)) it->second = Счёт{};
    if (it == адреса_.end()) {
        if (адреса_.size() >= н_.адресов) освободитьМесто(сейчас);
        it = адреса_.emplace(адрес, Счёт{}).first;
    }
    Счёт& а = it->second;
    ++а.неудач;
    а.последнее = сейчас;
    Длит пауза = Шаг(а.неудач, н_.порогАдреса, н_.шагАдреса, н_.максШагАдреса);
    // Threshold 0 makes even a first failure wait: 2 s, then 4 s with the defaults. The longer of
    // the two pauses wins.
    if (атака) пауза = std::max(пауза, Шаг(а.неудач, 0, н_.шагВсех, н_.максШагВсех));
    а.свободно = сейчас + пауза.count();
    if (а.неудач == н_.порогАдреса + 1 || (а.неудач > н_.порогАдреса && а.неудач % 100 == 0))
        лог.Внимание("ВебАпи.логин(): {} неудачных входов подряд с адреса {}, следующая попытка через {}\n", а.неудач,
                     Внеш(адрес), ДлитТекстМс(пауза.count()));
}

}  // namespace zv
