/*
 * Builds the laboratory's block by handing fixed texts and the account's laboratory level to
 * bought_block.
 */
#include <fmt/format.h>

#include "market_fuel_labor_pages.hpp"

namespace game_sim::pages {

BuildingBlock laboratory_block(const Account& a) {
  return bought_block("Лаборатория", "Laboratory", "Исследует улучшения<br/>", a.laboratory.level, "");
}

}  // namespace game_sim::pages
