// Reading a bot's figures for the web pages: the hangar's parameters and the buildings of its
// base, each of which may not be there yet (then its texts read "" and its numbers 0).
#pragma once
#include "arena/arena.hpp"
#include "types/types.hpp"

#include <string>

namespace zv::фигуры {

inline ИБазаШахта* Шахта(ИБот& бот) {
    ИБаза* база = бот.Ангар().База();
    return база ? база->Шахта() : nullptr;
}

inline std::int64_t Знач(const ИСтатПарам& п) { return п ? п->Получ() : 0; }
inline std::string Дес(const ИСтатПарам& п) { return std::to_string(Знач(п)); }
inline std::string Дес(std::int64_t ч) { return std::to_string(ч); }
inline const char* Бул(bool б) { return б ? "true" : "false"; }

// The scene's state name (Состояние of its АренаСостояние).
inline std::string Режим(ИСценаСтр* с) { return с ? с->АренаСостояние().Состояние() : std::string(); }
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
