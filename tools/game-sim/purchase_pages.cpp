/*
 * Builds the HTML for the buildings bought with silver: the block for one on the base, the page
 * that offers its next level and the page that asks for confirmation. Level 0 stands for a
 * building not yet built and switches both wording and rows. Nothing is bought here: the pages
 * quote rules::building_cost and embed kUpgradeLink or kConfirmLink in their links, and
 * Site::page_purchase acts when one of those comes back in a query.
 */
#include <fmt/format.h>

#include "market_fuel_labor_pages.hpp"

namespace game_sim::pages {

std::string building_level_line(std::string_view name, int level) {
  return fmt::format("<span class=\"green2\">{} - {}</span><br/>", name, level);
}

std::string build_cell_line(std::string_view code) {
  return fmt::format(
      "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" "
      "href=\"building-upgrade/{}\"><span><span>Построить</span></span></a></td>",
      code);
}


BuildingBlock bought_block(std::string_view name, std::string_view code, std::string_view description,
                           int level, std::string_view enter) {
  BuildingBlock b(building_level_line(name, level), std::string(description));
  // An unbuilt place gets the build link and a note, and returns early, so it has neither an
  // upgrade link nor a way in, even when enter is given.
  if (level == 0) {
    b.put(bought_rows::kBuild, build_cell_line(code));
    b.put(bought_rows::kNote, fmt::format("{}: ещё не построено", name));
    return b;
  }
  b.put(bought_rows::kUpgrade, fmt::format("<a class=\"simple-but border\" href=\"building-upgrade/{}\"><span><span>"
                                    "Улучшить</span></span></a>",
                                    code));
  if (!enter.empty())
    b.put(bought_rows::kEnter, fmt::format("<td style=\"width:50%;padding-right:1px;\"><a class=\"simple-but border mb5\" "
                                    "href=\"{}\"><span><span>Войти</span></span></a></td>",
                                    enter));
  return b;
}

void market_fuel_labor_blocks(const Account& a, std::vector<std::string>& out) {
  market_block(a).render(out);
  fuel_store_block(a).render(out);
  laboratory_block(a).render(out);
}

std::string purchase_page(const Account& a, std::string_view code, std::string_view name, int level) {
  Page p;
  open_page(p, "Улучшение постройки");
  p << "<div class=\"res-bar cntr\">"
    << "<span class=\"nwr\">" << silver_line(a.silver) << "</span>"
    << "</div>"
    << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">{}</span>, уровень {}</div>", name, level);
  // The price is looked up by the present level, so level 0 gives the price of building and level
  // 2 the price of going from 2 to 3.
  const auto cost = rules::building_cost(level);
  if (rules::building_offered(a, level)) {
    p << "<div class=\"cntr mt10\">"
      << fmt::format("<a class=\"simple-but border mb5\" href=\"{}?0-1.{}\">", code, kUpgradeLink)
      << fmt::format(
             "<span><span>{} за <img class=\"rico vm\" src=\"/images/icons/silver.png?2\" alt=\"с\"/> "
             "{}</span></span></a>",
             level == 0 ? "Построить" : "Улучшить", cost)
      << "</div>";
  } else {
    p << fmt::format("<div class=\"cntr mt10 gray1\">Не хватает серебра: нужно {}</div>", cost);
  }
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

std::string purchase_confirm_page(std::string_view code, std::string_view name, int level) {
  Page p;
  open_page(p, "Подтверждение");
  // The cost takes the same present level as purchase_page, so both pages name one price; the text
  // alone adds one, so level 2 reads as an upgrade to level 3.
  p << fmt::format("<div class=\"cntr mt10\">{}: {} за {} серебра?</div>", name,
                   level == 0 ? "построить" : fmt::format("улучшить до уровня {}", level + 1),
                   rules::building_cost(level))
    << "<div class=\"cntr mt10\">"
    << fmt::format(
           "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" "
           "href=\"../building-upgrade/{}?0-2.{}\"><span><span>да, подтверждаю</span></span></a>",
           code, kConfirmLink)
    << "<a class=\"simple-but border w50 mXa\" href=\"../buildings\"><span><span>нет</span></span></a>"
    << "</div>";
  close_page(p);
  return p.str();
}

}  // namespace game_sim::pages
