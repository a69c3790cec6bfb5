/*
 * Text helpers for messages and input checks: quoting a string for display, accepting only
 * well-formed UTF-8 without control characters, and printing a duration compactly. They keep no
 * shared state and do not call one another.
 */
#include "kernel/errors.hpp"

namespace zv {

std::string Кав(std::string_view s) { return fmt::format("{:?}", s); }

bool ТекстДопустим(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f) return false;
            ++i;
            continue;
        }
        int n;
        // n counts the continuation bytes; a stray continuation byte, or a lead of 0xc0, 0xc1 or
        // above 0xf4, ends in the refusal.
        if (c >= 0xc2 && c <= 0xdf) n = 1;
        else if (c >= 0xe0 && c <= 0xef) n = 2;
        else if (c >= 0xf0 && c <= 0xf4) n = 3;
        else return false;
        // The remainder includes the lead byte, so it must exceed n; this keeps s[i + j] in range
        // when a sequence is cut short.
        if (s.size() - i <= static_cast<std::size_t>(n)) return false;
        // The shifted mask keeps the lead's payload bits: 0x1f, 0x0f or 0x07 for n of 1, 2 or 3.
        std::uint32_t к = c & (0x3f >> n);
        for (int j = 1; j <= n; ++j) {
            const auto д = static_cast<unsigned char>(s[i + j]);
            if ((д & 0xc0) != 0x80) return false;
            к = (к << 6) | (д & 0x3f);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((n == 2 && к < 0x800) || (n == 3 && (к < 0x10000 || к > 0x10ffff)) || (к >= 0xd800 && к <= 0xdfff))
            return false;
        if (к >= 0x80 && к < 0xa0) return false;  // C1 controls
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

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
        // Padding to nine digits keeps leading zeros: 1,050,000,000 ns leaves "050000000", trimmed
        // to "05", giving 1.05s.
        std::string дробь = fmt::format("{:09d}", нс % 1'000'000'000);
        while (!дробь.empty() && дробь.back() == '0') дробь.pop_back();
        сек = fmt::format("{}.{}s", нс / 1'000'000'000, дробь);
    }
    // Once hours are present, minutes are printed even when zero: 3600 seconds gives 1h0m0s.
    if (ч.count() > 0) return знак + fmt::format("{}h{}m{}", ч.count(), м.count(), сек);
    if (м.count() > 0) return знак + fmt::format("{}m{}", м.count(), сек);
    return знак + сек;
}

}  // namespace zv
