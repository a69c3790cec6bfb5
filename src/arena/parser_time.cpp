// The remaining-time parser and its hour, minute and second parts.
#include "arena/arena.hpp"
#include "arena/number.hpp"

#include <mutex>
#include <vector>

namespace zv {

// ---- Hours: no upper bound ----

Рез<> ПарсерЧас::уст(long long ч) {
    // УстЧас already holds блок_ when it calls this, so no lock is taken here. A refused number
    // leaves the stored hours as they were.
    if (ч < 0) return Ош("ПарсерЧас.уст(): часы({}) меньше нуля", ч);
    знач_ = static_cast<std::uint64_t>(ч);
    return {};
}

Рез<> ПарсерЧас::Уст(std::string_view т) {
    std::unique_lock з(блок_);
    // An optional sign and digits are all that passes: "+5" gives 5, while " 5" and "" are refused
    // before знач_ is written.
    auto ч = ПрочестьЧисло(т);
    if (!ч) return Ош("ПарсерЧас.Уст(): часы({}) не число, err=\n\t{}", Кав(т), ч.ош);
    // The negative case has no inner error to carry.
    if (ч.знач < 0) return Ош("ПарсерЧас.Уст(): часы({}) меньше нуля, err=\n\t%!w(<nil>)", Кав(т));
    знач_ = static_cast<std::uint64_t>(ч.знач);
    return {};
}

Рез<> ПарсерЧас::УстЧас(long long ч) {
    std::unique_lock з(блок_);
    if (auto р = уст(ч); !р)
        return Ош("ПарсерЧас.УстЧас(): in internal set hour({}), err=\n\t{}", ч, р.error().текст);
    return {};
}


// ---- Minutes: below 60, a negative number read as unsigned is out of range ----

Рез<> ПарсерМинут::уст(long long м) {
    // The cast turns -1 into 18446744073709551615, so the single comparison refuses negatives
    // along with 60 and above; the message then shows that large number.
    auto б = static_cast<std::uint64_t>(м);
    if (б >= 60) return Ош("ПарсерМинут.set(): минуты не в диапазоне({}) 0..60", б);
    знач_ = б;
    return {};
}

Рез<> ПарсерМинут::Уст(std::string_view т) {
    std::unique_lock з(блок_);
    auto м = ПрочестьЧисло(т);
    if (!м) return Ош("ПарсерМинут.Parse(): минуты({}) не число, err={}", т, м.ош);
    if (auto р = уст(м.знач); !р)
        return Ош("ПарсерМинут.Parse(): in internal set, err=\n\t{}", р.error().текст);
    return {};
}

Рез<> ПарсерМинут::УстМин(long long м) {
    std::unique_lock з(блок_);
    if (auto р = уст(м); !р) return Ош("ПарсерМинут.Set(): in internal set, err=\n\t{}", р.error().текст);
    return {};
}


// ---- Seconds: below 60, as the minutes ----

Рез<> ПарсерСекунд::уст(long long с) {
    auto б = static_cast<std::uint64_t>(с);
    if (б >= 60) return Ош("ПарсерСекунд.уст(): секунды({}) не в диапазоне 0..60", б);
    знач_ = б;
    return {};
}

Рез<> ПарсерСекунд::Уст(std::string_view т) {
    std::unique_lock з(блок_);
    auto с = ПрочестьЧисло(т);
    if (!с) return Ош("ПарсерСекунд.Уст(): секунды({}) не число, ош=\n\t{}", т, с.ош);
    if (auto р = уст(с.знач); !р)
        return Ош("ПарсерСекунд.Уст(): при внутренней установке, ош=\n\t{}", р.error().текст);
    return {};
}

Рез<> ПарсерСекунд::УстСек(long long с) {
    std::unique_lock з(блок_);
    if (auto р = уст(с); !р)
        return Ош("ПарсерСекунд.Уст(): при установке числа секунд, ош=\n\t{}", р.error().текст);
    return {};
}


// ---- The whole text ----

namespace {

// Yields one more piece than there are separators, so never an empty list: "1:02:03" gives three,
// "5:" gives "5" and an empty piece. The pieces are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> разбить(std::string_view т, char разд) {
    std::vector<std::string_view> куски;
    for (;;) {
        auto p = т.find(разд);
        if (p == std::string_view::npos) {
            куски.push_back(т);
            return куски;
        }
        куски.push_back(т.substr(0, p));
        т.remove_prefix(p + 1);
    }
}

}  // namespace

Рез<> ПарсерВремя::Уст(std::string_view т) {
    std::unique_lock з(блок_);
    // Refused before the resets, so an empty text changes neither the parts nor the total.
    if (т.empty()) return Ош("CountTime.Set(): val is empty");
    // Short forms do not set all the parts: without the reset, "01:00" after "1:02:03" would still
    // count the old hour.
    час_.Сброс();
    мин_.Сброс();
    сек_.Сброс();

    auto фнСекУст = [this](std::string_view с) -> Рез<> {
        if (auto р = сек_.Уст(с); !р)
            return Ош("ПарсерВремя.Уст().фнСекУст(): при установке секунд, ош=\n\t{}", р.error().текст);
        return {};
    };
    auto куски = разбить(т, ':');
    // Units are counted from the right: "5" is seconds, "01:00" minutes and seconds, "1:02:03" all
    // three. An empty piece, as in "5:", fails as not a number.
    switch (куски.size()) {
    case 1:
        if (auto р = фнСекУст(куски[0]); !р) return р;
        break;
    case 2:
        if (auto р = фнСекУст(куски[1]); !р)
            return Ош("ПарсерВремя.Уст().фнМинУст(): при установке секунд, ош=\n\t{}", р.error().текст);
        if (auto р = мин_.Уст(куски[0]); !р)
            return Ош("ПарсерВремя.Уст().фнМинУст(): при установке минут, ош=\n\t{}", р.error().текст);
        break;
    case 3:
        if (auto р = фнСекУст(куски[2]); !р)
            return Ош("ПарсерВремя.Уст().фнЧасУст(): при установке секунд, ош=\n\t{}", р.error().текст);
        if (auto р = мин_.Уст(куски[1]); !р)
            return Ош("ПарсерВремя.Уст().фнЧасУст(): при установке минут, ош=\n\t{}", р.error().текст);
        if (auto р = час_.Уст(куски[0]); !р)
            return Ош("ПарсерВремя.Уст().фнЧасУст(): при установке часов, ош=\n\t{}", р.error().текст);
        break;
    default:
        return Ош("ПарсерВремя.Уст(): сбойная строка времени({})", Кав(т));
    }
    // Reached only when every piece was accepted, so a refused text keeps the previous total even
    // though the parts may have changed. For "1:02:03" it is 3600000 + 120000 + 3000 = 3723000.
    всегоМилСек_.знач = час_.ПолучМилСек() + мин_.ПолучМилСек() + сек_.ПолучМилСек();
    return {};
}

// Returns the total stored by the last accepted text, not a sum of the parts. ВремОбрат::послан
// adds it as the signal period, which therefore survives a Сброс.
std::uint64_t ПарсерВремя::ПолучМилСек() const {
    std::shared_lock з(блок_);
    return всегоМилСек_.знач;
}

void ПарсерВремя::Сброс() {
    час_.Сброс();
    мин_.Сброс();
    сек_.Сброс();
}

// After "5" this reads "00:00:05"; after a Сброс it reads "00:00:00" although the total is kept.
std::string ПарсерВремя::String() const {
    return час_.String() + ":" + мин_.String() + ":" + сек_.String();
}

}  // namespace zv
