#include "angar/netstat.hpp"

#include "arena/number.hpp"

namespace zv {
namespace {

struct Чтение {
    bool найдено = false;
    std::string_view текст;
    ЧислоИзТекста число;
};

// The value between начало and конец on the first line holding метка (the whole rest of the
// line when конец is missing). A line without начало counts as no line. With послеМетки,
// начало is looked for only after the marker.
Чтение прочесть(const Страница& с, std::string_view метка, std::string_view начало,
                std::string_view конец, bool послеМетки = false) {
    Чтение ч;
    auto i = с.Найти(метка);
    if (i < 0) return ч;
    std::string_view строка = с[static_cast<std::size_t>(i)];
    if (послеМетки) строка.remove_prefix(строка.find(метка) + метка.size());
    auto p = строка.find(начало);
    if (p == std::string_view::npos) return ч;
    строка.remove_prefix(p + начало.size());
    ч.найдено = true;
    ч.текст = строка.substr(0, строка.find(конец));
    ч.число = ПрочестьЧисло(ч.текст);
    return ч;
}

constexpr std::string_view кЗакрытиеЗелёного = "</span><br/>";
const std::string кМестоОнлайн = "Ангар (игроки онлайн)";
constexpr std::string_view кУровень = "/images/icons/level.png?2";
constexpr std::string_view кУровеньНачало =
    "<td><div class=\"value-block lh1\"><span><span><img height=\"14\" width=\"14\" "
    "src=\"/images/icons/level.png?2\"/> ";
constexpr std::string_view кУровеньКонец = "</span></span></div></td>";
constexpr std::string_view кОнлайн = ">Онлайн</a>: ";
constexpr std::string_view кОнлайнНачало = "<span class=\"yellow1\">";
constexpr std::string_view кОнлайнКонец = "</span>";

}  // namespace

NetStat::NetStat(ИБот* бот) : server_(&бот->Сервер()), бот_(бот) {}

Рез<std::unique_ptr<NetStat>> NewNetStat(ИБот* бот) {
    if (!бот) return Ош("NewNetStat(): IBot == nil");
    return std::make_unique<NetStat>(бот);
}

// The figures read as numbers, in the order Update reads them: where each stands on the page,
// the reader's name and figure in its error, the wrapping text of Update, and its target.
struct NetStat::Поле {
    std::string_view функция, ярлык, обёртка;
    std::string_view метка, начало, конец;
    ИСтатПарам (*цель)(ИБот&);
    std::string_view имя;  // in the hangar's description
};

const NetStat::Поле NetStat::кПоля[] = {
    {"findLevelProgress", "progress", "in find level progress", "class=\"progr\"",
     "<td class=\"progr\"><div class=\"scale-block\"><div class=\"scale\" style=\"width:",
     "%;\">&nbsp;</div></div></td>", [](ИБот& б) { return б.Ангар().Прогресс(); }, "прогресс уровня"},
    {"findAtack", "atack", "in find atack", "/images/icons/attack.png?1",
     "<img width=\"14\" height=\"14\" src=\"/images/icons/attack.png?1\" alt=\"Атака\" "
     "title=\"Атака\"/> Атака <span class=\"green2\">",
     кЗакрытиеЗелёного, [](ИБот& б) { return б.Стата().Атака(); }, "атака"},
    {"findArmor", "armor", "in find woll", "/images/icons/armor.png?1",
     "<img width=\"14\" height=\"14\" src=\"/images/icons/armor.png?1\" alt=\"Броня\" "
     "title=\"Броня\"/> Броня <span class=\"green2\">",
     кЗакрытиеЗелёного, [](ИБот& б) { return б.Стата().Броня(); }, "броня"},
    {"findFyne", "fyne", "in find woll", "/images/icons/accuracy.png?1",
     "<img width=\"14\" height=\"14\" src=\"/images/icons/accuracy.png?1\" alt=\"Точность\" "
     "title=\"Точность\"/> Точность <span class=\"green2\">",
     кЗакрытиеЗелёного, [](ИБот& б) { return б.Стата().Точность(); }, "точность"},
    {"findHard", "hard", "in find body", "/images/icons/durability.png?1",
     "<img width=\"14\" height=\"14\" src=\"/images/icons/durability.png?1\" alt=\"Прочность\" "
     "title=\"Прочность\"/> Прочность <span class=\"green2\">",
     кЗакрытиеЗелёного, [](ИБот& б) { return б.Стата().Прочность(); }, "прочность"},
    {"findPower", "power", "in find power", "/images/icons/power.png?2",
     "<img src=\"/images/icons/power.png?2\" height=\"14\" width=\"14\"> <span "
     "class=\"green2\">Танковая мощь: ",
     "</span>", [](ИБот& б) { return б.Стата().Мощь(); }, "танковая мощь"},
};

std::vector<МеткаСцены> NetStat::Метки() {
    using В = МеткаСцены::Вид;
    std::vector<МеткаСцены> м{МеткаНужна("уровень", std::string(кУровень), В::число, std::string(кУровеньНачало),
                                         std::string(кУровеньКонец))};
    м.back().доЕсли = true;
    for (const auto& п : кПоля) {
        м.push_back(МеткаНужна(std::string(п.имя), std::string(п.метка), В::число, std::string(п.начало),
                               std::string(п.конец)));
        м.back().доЕсли = true;  // as the readers: without the closing text the rest of the line
    }
    auto онлайн = МеткаНужна("игроки онлайн", std::string(кОнлайн), В::число, std::string(кОнлайнНачало),
                             std::string(кОнлайнКонец));
    онлайн.послеМетки = true;
    онлайн.доЕсли = true;
    м.push_back(std::move(онлайн));
    return м;
}

Рез<> NetStat::Update() {
    const auto с = бот_->Ангар().СписПолучить();
    findLevelTank(с);
    for (const auto& п : кПоля)
        if (auto р = найтиЧисло(с, п); !р)
            return Ош("NetStat.Update(): {}, err=\n\t{}", п.обёртка, р.error().текст);
    if (auto р = findOnline(с); !р) return Ош("NetStat.Update(): in find online, err=\n\t{}", р.error().текст);
    return {};
}

// A level that is not a number is left as it was, without an error.
void NetStat::findLevelTank(const Страница& с) {
    auto ч = прочесть(с, кУровень, кУровеньНачало, кУровеньКонец);
    if (ч.найдено && ч.число) бот_->Ангар().Уровень()->Уст(ч.число.знач);
}

// A missing line changes nothing; a value that is not a number is an error.
Рез<> NetStat::найтиЧисло(const Страница& с, const Поле& п) {
    auto ч = прочесть(с, п.метка, п.начало, п.конец);
    if (!ч.найдено) return {};
    if (!ч.число)
        return Ош("NetStat.{}(): {}({}) not number, err=\n\t{}", п.функция, п.ярлык, ч.текст, ч.число.ош);
    п.цель(*бот_)->Уст(ч.число.знач);
    return {};
}

// Without the players-online line the page is not a page the bot can work on: this bot is
// marked (its hangar tries again on its pace); the server and the other bots go on. A hangar
// that holds no lines yet has not been read: nothing to mark.
Рез<> NetStat::findOnline(const Страница& с) {
    auto ч = прочесть(с, кОнлайн, кОнлайнНачало, кОнлайнКонец, true);
    if (!ч.найдено) {
        if (!с.empty()) ОтметитьЧтение(*бот_, кМестоОнлайн, "нет строки игроков онлайн", с);
        return {};
    }
    ОтметитьЧтение(*бот_, кМестоОнлайн, "", с);
    if (!ч.число)
        return Ош("NetStat.findOnline(): online({}) not number, err=\n\t{}", ч.число.знач, ч.число.ош);
    бот_->Ангар().ИгрокиОнлайн()->Уст(ч.число.знач);
    return {};
}

}  // namespace zv
