// The base: the scene of "/buildings" that owns the buildings.
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

Рез<std::shared_ptr<ИБаза>> НовБаза(ИАнгар* ангар);
// The base's page "/buildings": the stocks and every building's block.
const ОписаниеСцены& ОписаниеБазы();

}  // namespace zv
