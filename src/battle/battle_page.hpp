// The battle page "/pve" as its four scenes read it: the overview with the countdown and the
// call-to-arms button, the fight page with the maneuver button.
#pragma once
#include "arena/scene_page.hpp"

#include <string_view>

namespace zv {

inline constexpr std::string_view кТитулБоя = "<title>Сражения</title>";

// The description of the "/pve" scene of that name ("Сражение", "Ожидание сражения", "Ход
// сражения", "Исполнитель сражения"): one page, so the same markers for all four.
const ОписаниеСцены& ОписаниеБоя(std::string_view имя);

// The markers each step reads, for the descriptions.
std::vector<МеткаСцены> МеткиРегистрации();
МеткаСцены МеткаДоНачала();
std::vector<МеткаСцены> МеткиМанёвра();

}  // namespace zv
