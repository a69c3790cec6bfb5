// The events journal: what the farm did, in plain Russian, kept in the store so that it
// survives the restarts, for days: by age and by size (at least кСобытийДней days or
// кСобытийБайт bytes, whichever is less; the oldest go first). Routine events (collections,
// production, rewards, starts) are folded into counts per bot and hour, so that the rare ones
// (logins, failures, purchases, battles) stay for the whole period.
#pragma once
#include "types/types.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

inline constexpr std::int64_t кСобытийДней = 7;
inline constexpr std::int64_t кСобытийБайт = 64ll << 20;

struct ПределыСобытий {
    std::int64_t дней = кСобытийДней;
    std::int64_t байт = кСобытийБайт;
};

class ЖурналСобытий : public ИСобытия {
public:
    // Starts the task that writes the hours' counts once a minute until the server stops.
    virtual void Пуск() = 0;
    // Writes the hours' counts that changed (the task's step; tests call it).
    virtual void Сбросить() = 0;
};

// Loads the kept events from the server's store (events of the journal's older form too).
std::unique_ptr<ЖурналСобытий> НовСобытия(ИСервер* серв, ПределыСобытий пределы = {});

// The kinds of events, each with its words: {"login", "вошёл в игру"}, ...
const std::vector<std::pair<std::string_view, std::string_view>>& ВидыСобытий();
std::string_view СловаСобытия(std::string_view вид);
// Whether events of вид are folded into the hour's counts.
bool ВидОбычный(std::string_view вид);
// An hour's counts in words: "собрано ×12, производство начато ×30".
std::string СчётСловами(const std::vector<std::pair<std::string, std::int64_t>>& счёт);
// "2026-12-20 12:00:00", local time of a clock's ms.
std::string ВремяСобытия(std::int64_t мс);
// A moment given as ms since 1970, "2026-12-20", "2026-12-20T12:00" or "2026-12-20 12:00:05"
// (local time); nothing for any other text.
std::optional<std::int64_t> МоментИзТекста(std::string_view т);

}  // namespace zv
