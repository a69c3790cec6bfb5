// The maneuver's countdown: seconds until the maneuver button is ready again.
#pragma once
#include "kernel/errors.hpp"

#include <cstdint>
#include <shared_mutex>
#include <string_view>

namespace zv {

class RepairTime {
public:
    // The seconds as the button shows them; refused (and the value kept) unless a number >= 0.
    Рез<> Set(std::string_view val);
    // One second less, never below 0.
    void Dec();
    std::int64_t Получ() const;
    std::int64_t GetOld() const;
    // Whether the button is ready (no seconds left).
    bool ЕслиМожно() const;
    // Whether the last change left the value as it was (also before any change).
    bool ЕслиИзменилось() const;

private:
    std::int64_t val_ = 0;
    std::int64_t valOld_ = 0;
    mutable std::shared_mutex block_;
};

}  // namespace zv
