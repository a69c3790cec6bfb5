// Errors as values: an error is its full text; each level wraps the inner text in its own.
#pragma once
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zv {

struct Ошибка {
    std::string текст;
    const std::string& Текст() const { return текст; }
    bool Содержит(std::string_view s) const { return текст.find(s) != std::string::npos; }
};

template <class T = void>
using Рез = std::expected<T, Ошибка>;

// An error from a fmt format: Ош("Тип.Оп(): что, ош=\n\t{}", inner.текст).
template <class... A>
std::unexpected<Ошибка> Ош(fmt::format_string<A...> ф, A&&... а) {
    return std::unexpected(Ошибка{fmt::format(ф, std::forward<A>(а)...)});
}

// The text in double quotes with escapes, as %q writes it.
std::string Кав(std::string_view s);
// Whether s is valid UTF-8 without control characters: a text fit for a login or a password.
bool ТекстДопустим(std::string_view s);
// Logins and passwords, the operator's and the game accounts', are at most this many bytes.
inline constexpr std::size_t кМаксДлинаУчётки = 256;
inline bool СлишкомДлинные(std::initializer_list<std::string_view> тексты) {
    for (auto т : тексты)
        if (т.size() > кМаксДлинаУчётки) return true;
    return false;
}
// A duration as hours, minutes and seconds without leading zero units: 1h2m3s, 1m0s, 59s, "0s".
std::string ДлитТекст(std::chrono::nanoseconds d);
inline std::string ДлитТекстМс(std::int64_t мс) { return ДлитТекст(std::chrono::milliseconds(мс)); }

}  // namespace zv
