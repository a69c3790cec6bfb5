// HTML pages of the simulated game site.
//
// The bots read these pages line by line: they find the first line that holds a marker and cut
// a value out of it, or out of a line a fixed number of lines below it. So every marker line
// here is written out in full, on a line of its own, and the line distances inside a block are
// fixed (see BuildingBlock). Lines are separated by "\n" only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state.hpp"

namespace game_sim::pages {

// Links the pages offer; the site dispatches on the same texts.
inline constexpr std::string_view kSigninHref = "signin";
inline constexpr std::string_view kLoginAction = "signin?0-1.IFormSubmitListener-loginForm";
inline constexpr std::string_view kCollectLink =
    "ILinkListener-buildings-0-building-rootBlock-actionPanel-takeProductionLink";
inline constexpr std::string_view kFreeAccelerationLink =
    "ILinkListener-buildings-0-building-rootBlock-actionPanel-freeAccelerationLink";
inline constexpr std::string_view kGoldAccelerationLink =
    "ILinkListener-buildings-0-building-rootBlock-actionPanel-goldAccelerationLink";
inline constexpr std::string_view kUpgradeLink = "ILinkListener-upgradeLink-link";
inline constexpr std::string_view kConfirmLink = "ILinkListener-confirmLink";
inline constexpr std::string_view kStartLink = "ILinkListener-start-";       // + metal key
inline constexpr std::string_view kTankUpgradeLink = "ILinkListener-upgrade-";  // + parameter

// Distances below the mine's description line "Производит ресурсы<br/>" on "/buildings".
namespace mine_rows {
inline constexpr int kProductCell = 3;
inline constexpr int kProductTime = 6;  // three below the product cell
inline constexpr int kCollect = 9;
inline constexpr int kUpgradeLink = 12;
inline constexpr int kBuild = 15;
inline constexpr int kEnter = 16;
inline constexpr int kNote = 19;
inline constexpr int kUpgradeState = 22;
inline constexpr int kFreeAcceleration = 26;
inline constexpr int kPaidAcceleration = 29;
}  // namespace mine_rows

// Distances below a metal's title line on "/production/Mine".
namespace metal_rows {
inline constexpr int kAmount = 1;
inline constexpr int kTime = 3;
inline constexpr int kStart = 10;
inline constexpr int kSize = 12;  // lines per metal
}  // namespace metal_rows

// One building's block on "/buildings": a heading, then the description line, then a fixed
// number of lines addressed by their distance from the description. Lines nobody puts hold
// neutral markup, so a reader that looks at a distance finds nothing there.
// Bank, arsenal and polygon blocks are built the same way with their own description and rows.
class BuildingBlock {
 public:
  static constexpr int kRows = 32;  // the description and the 31 lines below it

  BuildingBlock(std::string heading, std::string description);
  void put(int distance, std::string line);
  const std::string& at(int distance) const { return rows_[distance]; }
  void render(std::vector<std::string>& out) const;

 private:
  std::string heading_;
  std::array<std::string, kRows> rows_;
};

// A page under construction: one entry per line.
struct Page {
  std::vector<std::string> lines;

  Page& operator<<(std::string line) {
    lines.push_back(std::move(line));
    return *this;
  }
  std::string str() const;
};

// The lines every page opens with (through `<div class="page">`) and closes with.
void open_page(Page& p, std::string_view title);
void close_page(Page& p);

std::string main_page(bool signed_in, bool signin_href);
std::string signin_page(bool with_form, bool failed);
std::string lapsed_page();
std::string not_found_page();
std::string error_page(int status);

std::string hangar_page(const Account& a);
std::string tank_upgrade_page(const Account& a, std::int64_t number);

BuildingBlock mine_block(const Account& a, std::int64_t now);
std::string buildings_page(const Account& a, std::int64_t now);
std::string mine_page(const Account& a, std::int64_t now);
std::string mine_upgrade_page(const Account& a, std::int64_t now);
std::string mine_confirm_page(const Account& a);

// Marker lines, exactly as the pages hold them (also used by the tests).
std::string gold_line(std::int64_t n);
std::string silver_line(std::int64_t n);
std::string fuel_line(std::int64_t n);
std::string metal_stock_line(Metal m, std::int64_t n);
std::string product_cell_line(Metal m, std::int64_t amount);
std::string time_cell_line(std::string_view hhmmss);
std::string metal_title_line(Metal m);

}  // namespace game_sim::pages
