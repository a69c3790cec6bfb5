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

}  // namespace

NetStat::NetStat(ИБот* бот) : server_(&бот->Сервер()), бот_(бот) {}

Рез<std::unique_ptr<NetStat>> NewNetStat(ИБот* бот) {
    if (!бот) return Ош("NewNetStat(): IBot == nil");
    return std::make_unique<NetStat>(бот);
}

Рез<> NetStat::Update() {
    const auto с = бот_->Ангар().СписПолучить();
    findLevelTank(с);
    if (auto р = findLevelProgress(с); !р)
        return Ош("NetStat.Update(): in find level progress, err=\n\t{}", р.error().текст);
    if (auto р = findAtack(с); !р) return Ош("NetStat.Update(): in find atack, err=\n\t{}", р.error().текст);
    if (auto р = findArmor(с); !р) return Ош("NetStat.Update(): in find woll, err=\n\t{}", р.error().текст);
    if (auto р = findFyne(с); !р) return Ош("NetStat.Update(): in find woll, err=\n\t{}", р.error().текст);
    if (auto р = findHard(с); !р) return Ош("NetStat.Update(): in find body, err=\n\t{}", р.error().текст);
    if (auto р = findPower(с); !р) return Ош("NetStat.Update(): in find power, err=\n\t{}", р.error().текст);
    if (auto р = findOnline(с); !р) return Ош("NetStat.Update(): in find online, err=\n\t{}", р.error().текст);
    return {};
}

// A level that is not a number is left as it was, without an error.
void NetStat::findLevelTank(const Страница& с) {
    auto ч = прочесть(с, "/images/icons/level.png?2",
                      "<td><div class=\"value-block lh1\"><span><span><img height=\"14\" width=\"14\" "
                      "src=\"/images/icons/level.png?2\"/> ",
                      "</span></span></div></td>");
    if (ч.найдено && ч.число) бот_->Ангар().Уровень()->Уст(ч.число.знач);
}

Рез<> NetStat::findLevelProgress(const Страница& с) {
    auto ч = прочесть(с, "class=\"progr\"",
                      "<td class=\"progr\"><div class=\"scale-block\"><div class=\"scale\" style=\"width:",
                      "%;\">&nbsp;</div></div></td>");
    if (!ч.найдено) return {};
    if (!ч.число)
        return Ош("NetStat.findLevelProgress(): progress({}) not number, err=\n\t{}", ч.текст, ч.число.ош);
    бот_->Ангар().Прогресс()->Уст(ч.число.знач);
    return {};
}

Рез<> NetStat::findAtack(const Страница& с) {
    auto ч = прочесть(с, "/images/icons/attack.png?1",
                      "<img width=\"14\" height=\"14\" src=\"/images/icons/attack.png?1\" alt=\"Атака\" "
                      "title=\"Атака\"/> Атака <span class=\"green2\">",
                      кЗакрытиеЗелёного);
    if (!ч.найдено) return {};
    if (!ч.число) return Ош("NetStat.findAtack(): atack({}) not number, err=\n\t{}", ч.текст, ч.число.ош);
    бот_->Стата().Атака()->Уст(ч.число.знач);
    return {};
}

Рез<> NetStat::findArmor(const Страница& с) {
    auto ч = прочесть(с, "/images/icons/armor.png?1",
                      "<img width=\"14\" height=\"14\" src=\"/images/icons/armor.png?1\" alt=\"Броня\" "
                      "title=\"Броня\"/> Броня <span class=\"green2\">",
                      кЗакрытиеЗелёного);
    if (!ч.найдено) return {};
    if (!ч.число) return Ош("NetStat.findArmor(): armor({}) not number, err=\n\t{}", ч.текст, ч.число.ош);
    бот_->Стата().Броня()->Уст(ч.число.знач);
    return {};
}

Рез<> NetStat::findFyne(const Страница& с) {
    auto ч = прочесть(с, "/images/icons/accuracy.png?1",
                      "<img width=\"14\" height=\"14\" src=\"/images/icons/accuracy.png?1\" alt=\"Точность\" "
                      "title=\"Точность\"/> Точность <span class=\"green2\">",
                      кЗакрытиеЗелёного);
    if (!ч.найдено) return {};
    if (!ч.число) return Ош("NetStat.findFyne(): fyne({}) not number, err=\n\t{}", ч.текст, ч.число.ош);
    бот_->Стата().Точность()->Уст(ч.число.знач);
    return {};
}

Рез<> NetStat::findHard(const Страница& с) {
    auto ч = прочесть(с, "/images/icons/durability.png?1",
                      "<img width=\"14\" height=\"14\" src=\"/images/icons/durability.png?1\" alt=\"Прочность\" "
                      "title=\"Прочность\"/> Прочность <span class=\"green2\">",
                      кЗакрытиеЗелёного);
    if (!ч.найдено) return {};
    if (!ч.число) return Ош("NetStat.findHard(): hard({}) not number, err=\n\t{}", ч.текст, ч.число.ош);
    бот_->Стата().Прочность()->Уст(ч.число.знач);
    return {};
}

Рез<> NetStat::findPower(const Страница& с) {
    auto ч = прочесть(с, "/images/icons/power.png?2",
                      "<img src=\"/images/icons/power.png?2\" height=\"14\" width=\"14\"> <span "
                      "class=\"green2\">Танковая мощь: ",
                      "</span>");
    if (!ч.найдено) return {};
    if (!ч.число) return Ош("NetStat.findPower(): power({}) not number, err=\n\t{}", ч.текст, ч.число.ош);
    бот_->Стата().Мощь()->Уст(ч.число.знач);
    return {};
}

// Without the players-online line the page is not a page the bot can work on: the whole
// server stops.
Рез<> NetStat::findOnline(const Страница& с) {
    auto ч = прочесть(с, ">Онлайн</a>: ", "<span class=\"yellow1\">", "</span>", true);
    if (!ч.найдено) {
        server_->Отменить();
        return {};
    }
    if (!ч.число)
        return Ош("NetStat.findOnline(): online({}) not number, err=\n\t{}", ч.число.знач, ч.число.ош);
    бот_->Ангар().ИгрокиОнлайн()->Уст(ч.число.знач);
    return {};
}

}  // namespace zv
