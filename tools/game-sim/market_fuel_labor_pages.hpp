// Pages of the market, the fuel store and the laboratory: their blocks on "/buildings", the
// market page with its gold offer, the fuel store's page and the purchase pages of all three.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages.hpp"
#include "state.hpp"

namespace game_sim::pages {

inline constexpr std::string_view kMarketBuyLink = "ILinkListener-lots-0-buyLink";
inline constexpr std::string_view kServerError = "Ошибка на сервере. Сообщение админу уже отправлено.";
inline constexpr int kMarketButtonAbovePrice = 15;  // the buy button stands this far above the price

// Rows of the three blocks, by distance from the description line.
namespace bought_rows {
inline constexpr int kCell = 3;     // the fuel store's fuel amount
inline constexpr int kUpgrade = 12;
inline constexpr int kBuild = 15;   // while not built: the "Построить" cell
inline constexpr int kEnter = 16;
inline constexpr int kNote = 19;
}  // namespace bought_rows

// A block headed by the level line "<span class="green2">NAME - LEVEL</span><br/>": the build
// cell while not built, else the upgrade link and, when `enter` is set, the way in.
BuildingBlock bought_block(std::string_view name, std::string_view code, std::string_view description,
                           int level, std::string_view enter);
BuildingBlock market_block(const Account& a);
BuildingBlock fuel_store_block(const Account& a);
BuildingBlock laboratory_block(const Account& a);
// The three blocks in this order, for "/buildings".
void market_fuel_labor_blocks(const Account& a, std::vector<std::string>& out);

std::string market_page(const Account& a, std::int64_t now, std::string_view note = {});
// The game's answer when its server fails: 200 with this notice.
std::string server_error_page();
std::string fuel_store_page(const Account& a);

// The purchase page of a building (code "Market", "FuelStorage", "Laboratory"; name "Рынок"...):
// its buy link on a line of its own while the silver is there. The market's and the fuel store's
// buy link asks for the confirmation page below; the laboratory's buys at once.
std::string purchase_page(const Account& a, std::string_view code, std::string_view name, int level);
std::string purchase_confirm_page(std::string_view code, std::string_view name, int level);

// Marker lines, exactly as the pages hold them.
std::string market_price_line(std::int64_t price);
std::string fuel_cell_line(std::int64_t fuel);
std::string building_level_line(std::string_view name, int level);
std::string build_cell_line(std::string_view code);

}  // namespace game_sim::pages
