/*
 * Parses a list of daily windows into pairs of minutes of the day and answers questions about them
 * in local time. Parsing either yields every window or stops at the first bad one with an error.
 * The checks turn a millisecond moment into local calendar fields and compare minutes, while the
 * search for the next window goes back from day and minute to milliseconds through mktime. An
 * empty list means no restriction.
 */
#include "types/active_hours.hpp"

#include <ctime>

namespace zv {
namespace {

std::string_view обрезать(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// "HH:MM" as minutes of the day; 24:00 only where allowed (a window's end).
Рез<int> минуты(std::string_view т, bool конец) {
    т = обрезать(т);
    if (т.size() != 5 || т[2] != ':') return Ош("время {} не в виде ЧЧ:ММ", Кав(т));
    for (std::size_t i : {0u, 1u, 3u, 4u})
        if (т[i] < '0' || т[i] > '9') return Ош("время {} не в виде ЧЧ:ММ", Кав(т));
    const int ч = (т[0] - '0') * 10 + (т[1] - '0'), м = (т[3] - '0') * 10 + (т[4] - '0');
    if (м > 59 || ч > 24 || (ч == 24 && (м != 0 || !конец))) return Ош("нет такого времени суток {}", Кав(т));
    return ч * 60 + м;
}

std::tm местное(std::int64_t мс) {
    const std::time_t с = static_cast<std::time_t>(мс / 1000);
    std::tm tm{};
    localtime_r(&с, &tm);
    return tm;
}

// The local moment of minute минута of the day днейПосле days after the day of tm.
std::int64_t мсДня(std::tm tm, int днейПосле, int минута) {
    // Fields may run past their range, since mktime carries them over: minute 1560 becomes hour
    // 26, which is 02:00 of the following day.
    tm.tm_mday += днейПосле;
    tm.tm_hour = минута / 60;
    tm.tm_min = минута % 60;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;  // the local rules of that day decide
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace

bool ЧасыИгры::Похоже(std::string_view текст) {
    if (текст.find(':') == std::string_view::npos) return false;
    for (char c : текст)
        if (!((c >= '0' && c <= '9') || c == ':' || c == '-' || c == ',' || c == ' ')) return false;
    return true;
}

Рез<ЧасыИгры> ЧасыИгры::Разобрать(std::string_view текст) {
    ЧасыИгры ч;
    // Only a wholly blank text means always; a blank piece beside a comma has no dash and fails
    // below.
    if (обрезать(текст).empty()) return ч;
    for (bool ещё = true; ещё;) {
        const auto запятая = текст.find(',');
        const auto окно = обрезать(текст.substr(0, запятая));
        ещё = запятая != std::string_view::npos;
        if (ещё) текст = текст.substr(запятая + 1);
        const auto тире = окно.find('-');
        if (тире == std::string_view::npos)
            return Ош("часы игры: окно {} не в виде ЧЧ:ММ-ЧЧ:ММ", Кав(окно));
        auto нач = минуты(окно.substr(0, тире), false);
        if (!нач) return Ош("часы игры: {}", нач.error().текст);
        auto кон = минуты(окно.substr(тире + 1), true);
        if (!кон) return Ош("часы игры: {}", кон.error().текст);
        if (*нач == *кон) return Ош("часы игры: окно {} пустое", Кав(окно));
        // An end of 24:00 is kept as 0, so "22:00-24:00" becomes {1320, 0} and takes the midnight
        // branch. The whole day keeps 1440, otherwise Текст would write "00:00-00:00", which is
        // refused here as empty.
        ч.окна_.push_back({*нач, *кон == 24 * 60 && *нач == 0 ? 24 * 60 : *кон % (24 * 60)});
    }
    return ч;
}

bool ЧасыИгры::Включают(std::int64_t мс) const {
    if (окна_.empty()) return true;
    const auto tm = местное(мс);
    const int м = tm.tm_hour * 60 + tm.tm_min;
    for (const auto& о : окна_) {
        // The start is inside, the end is not: for 22:00-02:00, 23:30 (1410 >= 1320) and 01:00 (60
        // < 120) match, 02:00 does not.
        if (о.нач < о.кон ? (м >= о.нач && м < о.кон) : (м >= о.нач || м < о.кон)) return true;
    }
    return false;
}

std::pair<std::int64_t, std::int64_t> ЧасыИгры::СледующееОкно(std::int64_t мс) const {
    std::pair<std::int64_t, std::int64_t> лучшее{0, 0};
    const auto tm = местное(мс);
    for (int день = 0; день <= 2; ++день)
        for (const auto& о : окна_) {
            const auto нач = мсДня(tm, день, о.нач);
            // A window already open is passed over, so its next start comes from a later day; on
            // equal starts the window listed first stays.
            if (нач <= мс || (лучшее.first != 0 && нач >= лучшее.first)) continue;
            // For 22:00-02:00 this is 1440 - 1320 + 120 = 240 minutes.
            const int длина = о.нач < о.кон ? о.кон - о.нач : 24 * 60 - о.нач + о.кон;
            лучшее = {нач, мсДня(tm, день, о.нач + длина)};
        }
    return лучшее;
}

std::string ЧасыИгры::Текст() const {
    std::string т;
    for (const auto& о : окна_)
        т += fmt::format("{}{:02}:{:02}-{:02}:{:02}", т.empty() ? "" : ",", о.нач / 60, о.нач % 60, о.кон / 60, о.кон % 60);
    return т;
}

std::string ЧасыИгры::ЧасМинута(std::int64_t мс) {
    const auto tm = местное(мс);
    return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

}  // namespace zv
