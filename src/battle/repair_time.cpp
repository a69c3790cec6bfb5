/*
 * Keeps the countdown and the value before its last change under one shared mutex, so readers on
 * other threads see whole updates.
 */
#include "battle/repair_time.hpp"

#include "arena/number.hpp"

#include <mutex>

namespace zv {

// Both checks come before the lock, so a refused text changes neither val_ nor valOld_.
Рез<> RepairTime::Set(std::string_view val) {
    const auto ч = ПрочестьЧисло(val);
    if (!ч) return Ош("RepairTime.Set(): val({}) не число, err=strconv.Atoi: {}", val, ч.ош);
    if (ч.знач < 0) return Ош("RepairTime.Set(): val({}) < 0", val);
    std::unique_lock з(block_);
    valOld_ = val_;
    val_ = ч.знач;
    return {};
}

void RepairTime::Dec() {
    std::unique_lock з(block_);
    if (val_ <= 0) return;
    valOld_ = val_;
    --val_;
}

std::int64_t RepairTime::Получ() const {
    std::shared_lock з(block_);
    return val_;
}

std::int64_t RepairTime::GetOld() const {
    std::shared_lock з(block_);
    return valOld_;
}

// Takes no lock itself: Получ() does, and a thread must not lock a shared_mutex it already holds.
bool RepairTime::ЕслиМожно() const { return Получ() == 0; }

bool RepairTime::ЕслиИзменилось() const {
    std::shared_lock з(block_);
    return val_ == valOld_;
}

}  // namespace zv
