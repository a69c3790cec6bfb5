#include "kernel/errors.hpp"

namespace zv {

std::string Кав(std::string_view s) { return fmt::format("{:?}", s); }

std::string ДлитТекст(std::chrono::nanoseconds d) {
    using namespace std::chrono;
    if (d.count() == 0) return "0s";
    std::string знак;
    if (d.count() < 0) {
        знак = "-";
        d = -d;
    }
    auto ч = duration_cast<hours>(d);
    d -= ч;
    auto м = duration_cast<minutes>(d);
    d -= м;
    auto нс = d.count();  // nanoseconds left within the minute
    std::string сек;
    if (нс % 1'000'000'000 == 0) {
        сек = fmt::format("{}s", нс / 1'000'000'000);
    } else if (ч.count() == 0 && м.count() == 0 && нс < 1'000'000'000) {
        // Below a second: the smallest unit that keeps the value whole, as 250ms.
        if (нс % 1'000'000 == 0) return знак + fmt::format("{}ms", нс / 1'000'000);
        if (нс % 1'000 == 0) return знак + fmt::format("{}µs", нс / 1'000);
        return знак + fmt::format("{}ns", нс);
    } else {
        std::string дробь = fmt::format("{:09d}", нс % 1'000'000'000);
        while (!дробь.empty() && дробь.back() == '0') дробь.pop_back();
        сек = fmt::format("{}.{}s", нс / 1'000'000'000, дробь);
    }
    if (ч.count() > 0) return знак + fmt::format("{}h{}m{}", ч.count(), м.count(), сек);
    if (м.count() > 0) return знак + fmt::format("{}m{}", м.count(), сек);
    return знак + сек;
}

}  // namespace zv
