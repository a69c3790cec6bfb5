// Reading a decimal integer out of page text, with the error text the scenes wrap.
#pragma once
#include "kernel/errors.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace zv {

// An optional sign and decimal digits, nothing else. On failure знач is what the conversion
// gave (0 for text that is not a number, the nearest bound for one out of range) and ош says why.
struct ЧислоИзТекста {
    long long знач = 0;
    std::string ош;
    explicit operator bool() const { return ош.empty(); }
};

inline ЧислоИзТекста ПрочестьЧисло(std::string_view s) {
    ЧислоИзТекста р;
    std::string_view ц = s;
    bool минус = false;
    if (!ц.empty() && (ц.front() == '+' || ц.front() == '-')) {
        минус = ц.front() == '-';
        ц.remove_prefix(1);
    }
    bool цифры = !ц.empty();
    for (char c : ц)
        if (c < '0' || c > '9') цифры = false;
    if (!цифры) {
        р.ош = fmt::format("parsing {}: invalid syntax", Кав(s));
        return р;
    }
    // Accumulate as a negative value so that the lowest int64 fits too.
    constexpr long long мин = std::numeric_limits<long long>::min();
    long long в = 0;
    for (char c : ц) {
        int d = c - '0';
        if (в < (мин + d) / 10) {
            р.знач = минус ? мин : std::numeric_limits<long long>::max();
            р.ош = fmt::format("parsing {}: value out of range", Кав(s));
            return р;
        }
        в = в * 10 - d;
    }
    if (!минус) {
        if (в == мин) {
            р.знач = std::numeric_limits<long long>::max();
            р.ош = fmt::format("parsing {}: value out of range", Кав(s));
            return р;
        }
        в = -в;
    }
    р.знач = в;
    return р;
}

}  // namespace zv
