// What a scene looks for on its page, written once beside the scene's own reader from the same
// texts: the control text and the marker lines, each with the value the scene cuts out of it.
// The scene base judges every page it takes by the markers a page must hold; zv-pages reads
// saved pages with the same descriptions.
#pragma once
#include "types/page.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zv {

class ИБот;

struct МеткаСцены {
    // What the scene takes from the line: only that it is there, or a value of a kind.
    enum class Вид { есть, число, ссылка, время, текст };
    std::string имя;    // in words, for the operator: "игроки онлайн"
    std::string метка;  // the line is the first that holds it (with база, the line must hold it)
    Вид вид = Вид::есть;
    std::string от, до;       // the value: after от, up to до (до empty: to the line's end)
    bool обрезка = false;     // the value: the line with от at its start and до at its end taken off
    bool послеМетки = false;  // от is looked for after the marker, not from the line's start
    bool доЕсли = false;      // a line without до: the value runs to the line's end
    bool нужна = false;       // a page of the scene without it does not read
    std::string база;         // when set: the line ниже lines below the first line holding база
    int ниже = 0;
    long строка = -1;         // when set (and база is not): the line of this index
};

struct ОписаниеСцены {
    std::string имя;       // as the logs give it: "Ангар"
    std::string код;       // in file names: "angar"
    std::string путь;      // its page after the game origin: "/angar"
    std::string контроль;  // a page of the scene holds it (the scene base refuses others)
    std::vector<МеткаСцены> метки;
};

// Shorthands for the descriptions' tables.
МеткаСцены МеткаНужна(std::string имя, std::string метка, МеткаСцены::Вид вид = МеткаСцены::Вид::есть,
                      std::string от = {}, std::string до = {});
МеткаСцены МеткаЕсли(std::string имя, std::string метка, МеткаСцены::Вид вид = МеткаСцены::Вид::есть,
                     std::string от = {}, std::string до = {});
// The same marker looked for ниже lines below the first line holding база.
МеткаСцены Ниже(МеткаСцены м, std::string база, int ниже);

struct НайденнаяМетка {
    const МеткаСцены* метка = nullptr;
    long строка = -1;    // its line's index; -1: not on the page
    std::string знач;    // the value cut out of it
    std::string ошибка;  // why the page does not read by it; empty when it does
    std::string замечание;  // a value the scene would not take, of a marker it can do without
};

struct ЧтениеСтраницы {
    long контроль = -1;  // the control text's line; -1: none
    std::string контрольТекст;
    std::vector<НайденнаяМетка> метки;
    bool Читается() const { return Чего().empty(); }
    // Why the page does not read, in words ("нет «<title>Ангар</title>»; нет строки «золото»"),
    // empty when it does.
    std::string Чего() const;
};

// Reads a page as the scene would: the control text and every marker with its value. With
// толькоНужные the markers a page need not hold are left out and values are not judged (a
// reader that takes one has its own errors): only whether each needed line is there.
ЧтениеСтраницы ПрочестьСтраницу(const ОписаниеСцены& о, const Страница& с, bool толькоНужные = false);

// A scene's reading of its page, for the bot's health and the farm's watch over the game's
// layouts: что is empty when it read, else what was missing; место is the scene's name, with
// the part of it after " (" where a reader judges a part of the page on its own.
void ОтметитьЧтение(ИБот& бот, const std::string& место, std::string что, const Страница& стр);

// The scene of a место: its text before " (".
std::string_view СценаМеста(std::string_view место);

}  // namespace zv
