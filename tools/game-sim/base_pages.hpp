// Pages of the arsenal, the bank and the polygon: their own pages, their blocks on
// "/buildings" and their purchase pages. Every marker line stands on a line of its own, at the
// distances the bots count (see the rows below).
#pragma once

#include <string>
#include <string_view>

#include "pages.hpp"
#include "state.hpp"

namespace game_sim::pages {

// Links these pages offer; the site dispatches on the same texts.
// On "/buildings": "buildings?0-1." + kBlockAction + place + kBlockPanel + the action.
inline constexpr std::string_view kBlockAction = "ILinkListener-buildings-";
inline constexpr std::string_view kBlockPanel = "-building-rootBlock-actionPanel-";
inline constexpr std::string_view kTakeAction = "takeProductionLink";
inline constexpr std::string_view kFreeBoostAction = "freeBoostLink";
inline constexpr std::string_view kGoldBoostAction = "goldBoostLink";
inline constexpr std::string_view kArsenalTakeLink = "ILinkListener-ammunition-takeProductionLink";
inline constexpr std::string_view kBoostLink = "ILinkListener-boosts-getFree-";  // + parameter key

// Distances below a building's description line on "/buildings": the mine's, and the bank's own.
namespace block_rows {
using namespace mine_rows;
inline constexpr int kBankTime = 10;        // the bank's waiting time
inline constexpr int kBankProduction = 11;  // the bank's way to its production page
}  // namespace block_rows

// "/production/Armory": the stocks below "Моя амуниция", its collect button 17 lines below it;
// then per product its title, amount (1 below), time (3 below) and start button (10 below).
namespace armory_rows {
inline constexpr int kStocks = 1;    // the four stock lines below "Моя амуниция"
inline constexpr int kCollect = 17;  // below "Моя амуниция"
inline constexpr int kStart = 10;    // below a product's title
inline constexpr int kSize = 12;     // lines per product
}  // namespace armory_rows

// "/production/Bank": per mode its amount, its duration two lines below, its start button
// seven lines below the duration.
namespace bank_rows {
inline constexpr int kDuration = 2;
inline constexpr int kStart = kDuration + 7;
inline constexpr int kSize = 12;
}  // namespace bank_rows

// "/polygon": per parameter its row, the size one line below, the free offer (or the time
// left of the active boost) eight below, "Активно" nine below on the active row.
namespace polygon_rows {
inline constexpr int kSize = 1;
inline constexpr int kOffer = 8;
inline constexpr int kActive = 9;
inline constexpr int kRows = 12;
}  // namespace polygon_rows

std::string block_link(rules::Place p, std::string_view action);

BuildingBlock bank_block(const Account& a, std::int64_t now);
BuildingBlock arsenal_block(const Account& a, std::int64_t now);
BuildingBlock polygon_block(const Account& a, std::int64_t now);
// The upgrade lines every building's block shares: the state, a free or a paid acceleration.
void put_upgrade(BuildingBlock& b, const Upgradable& u, rules::Place p, std::int64_t now);

std::string arsenal_page(const Account& a, std::int64_t now);
std::string bank_page(const Account& a, std::int64_t now);
std::string polygon_page(const Account& a, std::int64_t now);
std::string building_upgrade_page(const Account& a, rules::Place p, std::int64_t now);
std::string building_confirm_page(const Account& a, rules::Place p);

// Marker lines, exactly as the pages hold them (also used by the tests).
std::string shell_stock_line(Shell s, std::int64_t n);
std::string shell_cell_line(Shell s, std::int64_t amount);
std::string silver_cell_line(std::int64_t amount);
std::string shell_title_line(Shell s);
inline constexpr std::string_view kArsenalBusy = "</div></div></div></div></div></div></div></div>";

}  // namespace game_sim::pages
