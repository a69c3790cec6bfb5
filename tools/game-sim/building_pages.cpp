// What the arsenal's, bank's and polygon's pages share: the links and upgrade lines of their
// blocks on "/buildings", and their purchase and confirmation pages.
#include <fmt/format.h>

#include "base_pages.hpp"

namespace game_sim::pages {

namespace {

// Renders the parts that the buildings have in common: upgrade lines for a block, a purchase page
// and a confirmation page. The pages form a path: a building's block links to its purchase page
// while it is unbuilt, and the confirmation page's accepting link leads back to the purchase
// page's address with the confirm action. Costs and conditions come from the rules, and nothing
// here changes the account. Level 0 means not built yet, which switches both wording and price
// from upgrading to building.
std::string_view building_name(rules::Place p) {
  switch (p) {
    case rules::Place::bank: return "Банк";
    case rules::Place::arsenal: return "Оружейная";
    // Leaves the switch for the final return, so the function has a result for every value. With
    // no default label, a compiler that checks switches can point out a Place added later.
    case rules::Place::polygon: break;
  }
  return "Полигон";
}

}  // namespace

// The place goes in as its enum number, so renumbering rules::Place changes these links. The
// purchase pages name the place by code_of instead.
std::string block_link(rules::Place p, std::string_view action) {
  return fmt::format("buildings?0-1.{}{}{}{}", kBlockAction, static_cast<int>(p), kBlockPanel, action);
}

void put_upgrade(BuildingBlock& b, const Upgradable& u, rules::Place p, std::int64_t now) {
  namespace r = block_rows;
  // Does not return: a first build under way also gets the state and acceleration lines below.
  if (u.level == 0) {
    b.put(r::kBuild, fmt::format("<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" "
                                 "href=\"building-upgrade/{}\"><span><span>Построить</span></span></a></td>",
                                 rules::code_of(p)));
    b.put(r::kNote, fmt::format("{}: ещё не построено", building_name(p)));
  }
  if (!rules::upgrade_under_way(u, now)) return;
  b.put(r::kUpgradeState,
        fmt::format("Улучшение до уровня {}: осталось {}", u.level + 1, hms(u.upgrade_end_ms - now)));
  // One acceleration is shown at a time; the paid one appears only while the free one is not
  // offered.
  if (rules::free_acceleration_offered(u, now))
    b.put(r::kFreeAcceleration,
          fmt::format("<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" "
                      "href=\"{}\"><span><span>Ускорение</span></span></a>",
                      block_link(p, kFreeBoostAction)));
  else
    b.put(r::kPaidAcceleration,
          fmt::format("<a class=\"simple-but border\" href=\"{}\"><span><span>Ускорить за {} <img class=\"rico "
                      "vm\" src=\"/images/icons/gold.png?2\" alt=\"з\"/></span></span></a>",
                      block_link(p, kGoldBoostAction), rules::kGoldAccelerationCost));
}

std::string building_upgrade_page(const Account& a, rules::Place p, std::int64_t now) {
  const auto& u = rules::building(a, p);
  Page pg;
  open_page(pg, "Улучшение постройки");
  pg << "<div class=\"res-bar cntr\">"
     << "<span class=\"nwr\">" << silver_line(a.silver) << "</span>"
     << "</div>"
     << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">{}</span>, уровень {}</div>", building_name(p),
                    u.level);
  // The price for leaving the current level: at level 0 the building cost, at level 3 upgrade_cost
  // for 3, which leads to level 4.
  const std::int64_t cost = u.level == 0 ? rules::build_cost(p) : rules::upgrade_cost(p, u.level);
  // The order matters, because the last branch takes lack of silver as the only reason left. A new
  // condition in purchase_offered would need its own message here.
  if (rules::purchase_offered(a, p, now)) {
    pg << "<div class=\"cntr mt10\">"
       << fmt::format("<a class=\"simple-but border mb5\" href=\"{}?0-1.{}\">", rules::code_of(p), kUpgradeLink)
       << fmt::format("<span><span>{} за <img class=\"rico vm\" src=\"/images/icons/silver.png?2\" alt=\"с\"/> "
                      "{}</span></span></a>",
                      u.level == 0 ? "Построить" : "Улучшить", cost)
       << "</div>";
  } else if (rules::upgrade_under_way(u, now)) {
    pg << "<div class=\"cntr mt10 gray1\">Улучшение уже идёт</div>";
  } else {
    pg << fmt::format("<div class=\"cntr mt10 gray1\">Не хватает серебра: нужно {}</div>", cost);
  }
  pg << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(pg);
  return pg.str();
}

// Shows the question and the price only; it takes no time and does not decide whether the purchase
// can go through.
std::string building_confirm_page(const Account& a, rules::Place p) {
  const auto& u = rules::building(a, p);
  Page pg;
  open_page(pg, "Подтверждение");
  pg << (u.level == 0
             ? fmt::format("<div class=\"cntr mt10\">Построить: {} за {} серебра?</div>", building_name(p),
                           rules::build_cost(p))
             : fmt::format("<div class=\"cntr mt10\">Улучшить: {} до уровня {} за {} серебра?</div>",
                           building_name(p), u.level + 1, rules::upgrade_cost(p, u.level)))
     << "<div class=\"cntr mt10\">"
     // ".." and then the site path: the link leads from "/building-upgrade/" back to itself.
     << fmt::format("<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" "
                    "href=\"../building-upgrade/{}?0-2.{}\"><span><span>да, подтверждаю</span></span></a>",
                    rules::code_of(p), kConfirmLink)
     << "<a class=\"simple-but border w50 mXa\" href=\"../buildings\"><span><span>нет</span></span></a>"
     << "</div>";
  close_page(pg);
  return pg.str();
}

}  // namespace game_sim::pages
