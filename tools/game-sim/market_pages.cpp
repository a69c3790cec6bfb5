/*
 * Renders the market as HTML lines: its block for the list of buildings and its own page with a
 * single offer. The page function reads the account, asks the rules for the price and for whether
 * the deal is open, and appends lines to a Page between open_page and close_page. Nothing in the
 * account changes here; a purchase starts from the link put on the page. The distance from the
 * offer's button down to its price is a constant shared with the readers of the page. A separate
 * function gives the page for a server error.
 */
#include <fmt/format.h>

#include "market_fuel_labor_pages.hpp"

namespace game_sim::pages {

std::string market_price_line(std::int64_t price) {
  return fmt::format(
      "<img class=\"ico vm\" src=\"/images/icons/silver.png?2\" alt=\"Серебро\" title=\"Серебро\"> {}", price);
}

BuildingBlock market_block(const Account& a) {
  return bought_block("Рынок", "Market", "Обменивает серебро на золото<br/>", a.market.level, "market");
}

// An empty note leaves the feedback line out altogether, so the lines below it move up by one;
// readers must therefore look for markers and not for absolute line numbers.
std::string market_page(const Account& a, std::int64_t now, std::string_view note) {
  const auto& m = a.market;
  Page p;
  open_page(p, "Рынок");
  p << "<div class=\"res-bar cntr\">"
    << "<span class=\"nwr\">" << gold_line(a.gold) << "</span>"
    << "<span class=\"nwr\">" << silver_line(a.silver) << "</span>"
    << "</div>"
    << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">Рынок</span>, уровень {}</div>", m.level);
  if (!note.empty()) p << fmt::format("<div class=\"feedback red cntr\">{}</div>", note);
  // The level is tested before the price, so an unbuilt market gets its own message whatever price
  // the rules return. With the market built, a price of 0 means that nothing is left to buy.
  const auto price = rules::market_price(m);
  if (m.level == 0) {
    p << "<div class=\"cntr mt10 gray1\">Рынок ещё не построен</div>";
  } else if (price == 0) {
    p << "<div class=\"cntr mt10 gray1\">Предложений больше нет</div>";
  } else {
    // The offer: its button, then a fixed block of text down to its price.
    std::vector<std::string> lot(kMarketButtonAbovePrice + 1, "<div class=\"small gray1\">&nbsp;</div>");
    // The link carries the step plus one, so step 0 gives "market?0-1." and step 4 gives
    // "market?0-5.". Without an offer the same row holds plain text, which keeps the distance to
    // the price unchanged.
    if (rules::market_offered(a, now))
      lot[0] = fmt::format(
          "<a class=\"simple-but border mb5\" href=\"market?0-{}.{}\"><span><span>Получить {} <img class=\"rico "
          "vm\" src=\"/images/icons/gold.png?2\" alt=\"з\"/></span></span></a>",
          m.step + 1, kMarketBuyLink, rules::kMarketGoldPerLevel * m.level);
    else
      lot[0] = "<span class=\"gray1\">Не хватает серебра</span>";
    // Row 3 survives only while kMarketButtonAbovePrice is above 4: at 4 the label below would
    // overwrite it, and at 3 the price would.
    lot[3] = fmt::format("<div class=\"small\">Золото: {} за покупку</div>", rules::kMarketGoldPerLevel * m.level);
    lot[kMarketButtonAbovePrice - 1] = "<div class=\"small gray1\">Цена:</div>";
    lot[kMarketButtonAbovePrice] = market_price_line(price);
    for (auto& l : lot) p << std::move(l);
  }
  if (m.step > 0) p << fmt::format("Минимальная цена через {}", hms(m.reset_ms - now));
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

std::string server_error_page() {
  Page p;
  open_page(p, "Ошибка");
  p << fmt::format("<div class=\"cntr mt10\">{}</div>", kServerError);
  close_page(p);
  return p.str();
}

}  // namespace game_sim::pages
