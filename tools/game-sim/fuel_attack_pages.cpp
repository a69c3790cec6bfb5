// "/battle": quick fights for fuel. The hangar's "В бой!" leads to the list of opponents (the
// weakest first); a fight is two shots, 30 fuel each.
#include <fmt/format.h>

#include "activities.hpp"
#include "pages.hpp"
#include "state.hpp"

namespace game_sim::pages {

namespace {

// Indexed by the opponent's place in the list, so it needs an entry for each of the three rows
// battle_list_page draws.
constexpr std::string_view kNames[] = {"Новобранец", "Сержант", "Капитан"};

// With href false the anchor keeps its text but has no link, so a reader still finds the button
// and then fails to cut an address from it.
std::string fight_button(std::string_view link, std::string_view text, bool href) {
  if (!href) return fmt::format("<a class=\"simple-but border\"><span><span>{}</span></span></a>", text);
  return fmt::format("<a class=\"simple-but border\" href=\"battle?0-2.{}\"><span><span>{}</span></span></a>", link,
                     text);
}

std::string fuel_note(const Account& a) {
  return fmt::format("<div class=\"small gray1\">Топливо: {}, выстрел стоит {}</div>", a.fuel, activities::kShotFuel);
}

}  // namespace

std::string fuel_attack_button() {
  return "<a class=\"simple-but border mb1\" href=\"battle\"><span><span>В бой!</span></span></a>";
}

// Draws three opponents, each row holding the picture cell and the name with its strength; href
// false takes the links out of the cells.
std::string battle_list_page(const Account& a, bool href) {
  std::vector<std::string> lines{"<div class=\"cntr\"><span class=\"green2\">Выберите противника</span></div>",
                                 fuel_note(a), "<table class=\"opponents wa\">"};
  for (int i = 0; i < 3; ++i) {
    const auto img = fmt::format("<img class=\"tank-img\" alt=\"tank\" src=\"/tankimg?t={}&amp;c=1\"/>", 3 + i);
    // Both forms hold "opponents-opponents-" and the row number, in the address or in the class,
    // so the same marker finds the cell with and without a link.
    const auto cell = href ? fmt::format("<td class=\"cntr\"><a href=\"battle?0-1.{}{}-link\">{}</a></td>",
                                         kOpponentLink, i, img)
                           : fmt::format("<td class=\"cntr\"><a class=\"opponents-opponents-{}\">{}</a></td>", i, img);
    // The strength is a share of the player's own power, 70, 85 and 100 percent down the list:
    // power 1000 gives 700, 850 and 1000.
    lines.push_back(fmt::format("<tr>{}<td>{}, мощь {}</td></tr>", cell, kNames[i], a.power * (70 + 15 * i) / 100));
  }
  lines.push_back("</table>");
  lines.push_back("<div class=\"cntr mt10\"><a class=\"simple-but\" href=\"angar\"><span><span>В ангар</span></span></a></div>");
  return framed_page("Бой", lines);
}

// The stage decides the damage text and which of the two shots is offered, "Добить" while it is
// chosen and "Уничтожить" after that.
std::string battle_fight_page(const Account& a, bool href) {
  const auto& b = a.act.battle;
  const bool first = b.stage == FuelBattleState::Stage::chosen;
  std::vector<std::string> lines{
      "<div class=\"cntr\"><span class=\"green2\">Бой</span></div>",
      fmt::format("<div class=\"cntr\">Противник: {}</div>", kNames[0]),
      fuel_note(a),
      first ? "<div class=\"small\">Противник повреждён!</div>" : "<div class=\"small\">Противник едва держится!</div>",
  };
  // Revenge is tested before the stage, so it replaces the button of either shot while the damage
  // text still follows the stage.
  if (b.revenge)
    lines.push_back(fight_button(kRevengeLink, "Взять реванш", href));
  else if (first)
    lines.push_back(fight_button(kFinishLink, "Добить", href));
  else
    lines.push_back(fight_button(kDestroyLink, "Уничтожить", href));
  return framed_page("Бой", lines);
}

// Ends a fight step with the caller's text and the fuel left; the one link goes back to the list,
// so no further shot starts from here.
std::string battle_result_page(const Account& a, std::string_view text) {
  return framed_page("Бой", {fmt::format("<div class=\"cntr\"><span class=\"green2\">{}</span></div>", text), fuel_note(a),
                             "<div class=\"cntr mt10\"><a class=\"simple-but\" href=\"battle\"><span><span>К списку "
                             "противников</span></span></a></div>"});
}

}  // namespace game_sim::pages
