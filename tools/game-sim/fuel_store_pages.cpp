/*
 * Renders the fuel store twice, as a block among the buildings and as its own page, and both show
 * the fuel through the same cell line and leave it out at level 0.
 */
#include <fmt/format.h>

#include "market_fuel_labor_pages.hpp"

namespace game_sim::pages {

std::string fuel_cell_line(std::int64_t fuel) {
  return fmt::format(
      "<img class=\"ico vm\" src=\"/images/icons/fuel.png?2\" alt=\"Топливо\" title=\"Топливо\"> {}", fuel);
}

// The fuel row is filled from level 1 on; an unbuilt store must show no fuel image, since readers
// take that image for the stock.
BuildingBlock fuel_store_block(const Account& a) {
  auto b = bought_block("Склад топлива", "FuelStorage", "Хранит топливо<br/>", a.fuel_store.level, "fuelStore");
  if (a.fuel_store.level > 0) b.put(bought_rows::kCell, fuel_cell_line(a.fuel));
  return b;
}

std::string fuel_store_page(const Account& a) {
  Page p;
  open_page(p, "Склад топлива");
  p << building_level_line("Склад топлива", a.fuel_store.level);
  if (a.fuel_store.level == 0)
    p << "<div class=\"cntr mt10 gray1\">Склад топлива ещё не построен</div>";
  else
    p << "<div class=\"cntr mt10\">" << fuel_cell_line(a.fuel) << "</div>";
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

}  // namespace game_sim::pages
