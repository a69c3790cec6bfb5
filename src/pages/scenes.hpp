// Every scene's page description, for the tools and pages that look at saved game pages.
#pragma once
#include "arena/scene_page.hpp"

#include <string_view>
#include <vector>

namespace zv {

// The scenes that read a page of their own, one description for each page ("/pve" once).
const std::vector<const ОписаниеСцены*>& ВсеСцены();
// The description of a scene by its name ("Ожидание сражения", as the logs give it) or its code
// ("pve"); null when there is none.
const ОписаниеСцены* НайтиСцену(std::string_view имяИлиКод);

}  // namespace zv
