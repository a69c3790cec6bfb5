/*
 * Checks a page against a scene's description and says in words what is missing. ПрочестьСтраницу
 * takes the markers in order: строкаМетки settles a marker's line, значение cuts the value from
 * it, and ошибкаЗначения judges that value unless only the needed lines matter. Чего then joins
 * the absent control text and the markers' errors, and an empty result is what counts as readable.
 * The reading keeps pointers into the description's marker list, so the description must outlive
 * it.
 */
#include "arena/scene_page.hpp"

#include "arena/arena.hpp"
#include "arena/number.hpp"
#include "types/types.hpp"

namespace zv {
namespace {

МеткаСцены метка(std::string имя, std::string м, МеткаСцены::Вид вид, std::string от, std::string до, bool нужна) {
    МеткаСцены р;
    р.имя = std::move(имя);
    р.метка = std::move(м);
    р.вид = вид;
    р.от = std::move(от);
    р.до = std::move(до);
    р.нужна = нужна;
    return р;
}

// The marker's line, or -1.
long строкаМетки(const МеткаСцены& м, const Страница& с) {
    long б = 0;
    // база takes precedence over строка. With neither set, the first line holding the marker text
    // is the answer, and an empty marker text finds nothing.
    if (!м.база.empty()) б = с.Найти(м.база);
    else if (м.строка < 0) return м.метка.empty() ? -1 : с.Найти(м.метка);
    if (б < 0) return -1;
    const long у = м.база.empty() ? м.строка : б + м.ниже;
    if (у < 0 || static_cast<std::size_t>(у) >= с.size()) return -1;
    const auto i = static_cast<std::size_t>(у);
    if (!м.метка.empty() && с[i].find(м.метка) == std::string_view::npos) return -1;
    return static_cast<long>(i);
}

// The value cut out of the line; false when the line lacks what the cut needs.
bool значение(const МеткаСцены& м, std::string_view строка, std::string& знач) {
    if (м.вид == МеткаСцены::Вид::есть) return true;
    // This find cannot fail, because строкаМетки has already refused a line without the marker
    // text.
    if (м.послеМетки && !м.метка.empty()) строка.remove_prefix(строка.find(м.метка) + м.метка.size());
    if (м.обрезка) {
        знач = std::string(текст::Обрезать(строка, м.от, м.до));
        return true;
    }
    std::string_view в;
    // The second try drops only the closing bound; от must be in the line either way.
    if (!текст::Вырезать(строка, м.от, м.до, в) && !(м.доЕсли && текст::Вырезать(строка, м.от, "", в))) return false;
    знач = std::string(в);
    return true;
}

// Why a value of its kind does not read; empty when it does.
std::string ошибкаЗначения(const МеткаСцены& м, const std::string& знач) {
    if (м.вид == МеткаСцены::Вид::число) {
        if (auto ч = ПрочестьЧисло(знач); !ч) return fmt::format("«{}» не число: {}", м.имя, ч.ош);
    } else if (м.вид == МеткаСцены::Вид::время) {
        ПарсерВремя п;
        if (auto р = п.Уст(знач); !р) return fmt::format("«{}» не время: {}", м.имя, Кав(знач));
    }
    return {};
}

}  // namespace

МеткаСцены МеткаНужна(std::string имя, std::string м, МеткаСцены::Вид вид, std::string от, std::string до) {
    return метка(std::move(имя), std::move(м), вид, std::move(от), std::move(до), true);
}

МеткаСцены МеткаЕсли(std::string имя, std::string м, МеткаСцены::Вид вид, std::string от, std::string до) {
    return метка(std::move(имя), std::move(м), вид, std::move(от), std::move(до), false);
}

МеткаСцены Ниже(МеткаСцены м, std::string база, int ниже) {
    м.база = std::move(база);
    м.ниже = ниже;
    return м;
}

std::string ЧтениеСтраницы::Чего() const {
    std::string т;
    auto ещё = [&т](const std::string& что) {
        if (!т.empty()) т += "; ";
        т += что;
    };
    if (контроль < 0) ещё("нет " + Кав(контрольТекст));
    for (const auto& н : метки)
        if (!н.ошибка.empty()) ещё(н.ошибка);
    return т;
}

ЧтениеСтраницы ПрочестьСтраницу(const ОписаниеСцены& о, const Страница& с, bool толькоНужные) {
    ЧтениеСтраницы ч;
    ч.контрольТекст = о.контроль;
    ч.контроль = с.Найти(о.контроль);
    for (const auto& м : о.метки) {
        if (толькоНужные && !м.нужна) continue;
        НайденнаяМетка н{.метка = &м};
        н.строка = строкаМетки(м, с);
        // A line whose value cannot be cut counts as absent, so a needed marker reports it like a
        // missing line.
        if (н.строка >= 0 && !значение(м, с[static_cast<std::size_t>(н.строка)], н.знач)) н.строка = -1;
        if (н.строка < 0) {
            if (м.нужна) н.ошибка = fmt::format("нет строки «{}»", м.имя);
        } else if (!толькоНужные) {
            // A value the scene could not take: the page does not read when the scene needs it.
            (м.нужна ? н.ошибка : н.замечание) = ошибкаЗначения(м, н.знач);
        }
        ч.метки.push_back(std::move(н));
    }
    return ч;
}

// Without " (" find gives npos and substr keeps the whole text; "Банк (режим)" becomes "Банк".
std::string_view СценаМеста(std::string_view место) { return место.substr(0, место.find(" (")); }

void ОтметитьЧтение(ИБот& бот, const std::string& место, std::string что, const Страница& стр) {
    if (что.empty()) бот.Здоровье().Попадание(место);
    else бот.Здоровье().Промах(место, что);
    // The layout watch is optional, while the health record above is made either way.
    if (auto* р = бот.Сервер().Разметка()) р->Чтение(бот, место, что, стр);
}

}  // namespace zv
