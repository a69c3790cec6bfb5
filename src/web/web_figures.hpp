// Reading a bot's figures for the web pages: the hangar's parameters and the buildings of its
// base, each of which may not be there yet (then its texts read "" and its numbers 0).
#pragma once
#include "arena/arena.hpp"
#include "types/types.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zv::фигуры {

// The farm's bots by ascending number (the farm keeps them so; others are sorted).
inline std::vector<std::shared_ptr<ИБот>> БотыПоНомерам(ИБотоФерма& ферма) {
    auto боты = ферма.ListBot();
    const auto поНомеру = [](const auto& а, const auto& б) { return а->Номер() < б->Номер(); };
    if (!std::is_sorted(боты.begin(), боты.end(), поНомеру)) std::sort(боты.begin(), боты.end(), поНомеру);
    return боты;
}

inline ИБазаШахта* Шахта(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->Шахта() : nullptr;
}
inline ИАрсенал* Арсенал(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->Арсенал() : nullptr;
}
inline ИБанк* Банк(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->Банк() : nullptr;
}
inline ИБазаПолигон* Полигон(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->Полигон() : nullptr;
}

inline ИРынок* Рынок(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->Рынок() : nullptr;
}
inline ИСкладТоплива* СкладТоплива(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->СкладТоплива() : nullptr;
}
inline ИЛаборатория* Лаборатория(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->Лаборатория() : nullptr;
}

inline std::int64_t Знач(const ИСтатПарам& п) { return п ? п->Получ() : 0; }
// The convoy's glory figure, or none while the hangar has no convoy.
inline ИСтатПарам Слава(ИБот& бот) {
    Конвой* к = бот.Ангар().Конвой();
    return к ? к->Слава() : nullptr;
}
inline std::string Дес(const ИСтатПарам& п) { return std::to_string(Знач(п)); }
inline std::string Дес(std::int64_t ч) { return std::to_string(ч); }
inline const char* Бул(bool б) { return б ? "true" : "false"; }

// The level, the product and its count of a building that has them, or "0", "" and 0.
template <class З>
std::string Уровень(З* з) { return Дес(з ? з->Уровень() : ИСтатПарам{}); }
template <class З>
std::string Продукт(З* з) { return з ? з->ПродуктИмяСейчас() : std::string(); }
template <class З>
std::int64_t Кол(З* з) { return з ? з->ПродуктКолСейчас() : 0; }
template <class З>
std::string ПродуктВремя(З* з) { return з ? з->ПродуктВремяСейчас() : std::string(); }

// The scene's work name (РаботаИмя of its АренаСостояние).
inline std::string Работа(ИСценаСтр* с) { return с ? с->АренаСостояние().РаботаИмя() : std::string(); }
// The scene's state name (Состояние of its АренаСостояние).
inline std::string Режим(ИСценаСтр* с) { return с ? с->АренаСостояние().Состояние() : std::string(); }
// A building's level and last deed (none yet: "0" and "").
inline std::string УровеньЗдания(ИЗданиеСводка* з) { return Дес(з ? з->Уровень() : ИСтатПарам{}); }
inline std::string ПоследнееЗдания(ИЗданиеСводка* з) { return з ? з->Последнее() : std::string(); }
// The text of the scene's countdown.
inline std::string Остаток(ИСценаСтр* с) { return с ? с->ВремяОстат().String() : std::string(); }
// The scene's web log, entries joined by line breaks.
inline std::string Лог(ИСценаСтр* с) {
    ИВебЛог л = с ? с->ВебЛог() : nullptr;
    return л ? л->Отладка() : std::string();
}

// The bot's battles as the operator sees them; empty before the battle scene exists.
inline СражениеСводка Бой(ИБот& бот) {
    ИСражениеСцена* с = бот.Ангар().Сражение();
    return с ? с->Сводка() : СражениеСводка{};
}

}  // namespace zv::фигуры
