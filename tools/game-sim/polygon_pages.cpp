// The polygon's pages: "/polygon" with its four boosts, and its block on "/buildings".
#include <array>

#include <fmt/format.h>

#include "base_pages.hpp"

namespace game_sim::pages {

BuildingBlock polygon_block(const Account& a, std::int64_t now) {
  const auto& pg = a.polygon;
  BuildingBlock b(fmt::format("<span class=\"green2\">Полигон - {}</span><br/>", pg.level),
                  "Производит усиление танка<br/>");
  // A set boost counts as active here without comparing its end with now, so one that has run out
  // must be cleared before the block is made. Otherwise the row keeps its neutral markup.
  if (pg.boost)
    b.put(block_rows::kProductCell, fmt::format("<div class=\"small\">Активно: {} +{}, осталось {}</div>",
                                                tank_param_info(pg.boost->param).row, pg.boost->size,
                                                hms(pg.boost->end_ms - now)));
  put_upgrade(b, pg, rules::Place::polygon, now);
  return b;
}

std::string polygon_page(const Account& a, std::int64_t now) {
  namespace r = polygon_rows;
  const auto& pg = a.polygon;
  Page p;
  open_page(p, "Полигон");
  p << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">Полигон</span>, уровень {}</div>", pg.level);
  if (pg.level == 0) {
    p << "<div class=\"cntr mt10 gray1\">Полигон ещё не построен</div>";
  } else {
    for (int i = 0; i < kTankParamCount; ++i) {
      const auto param = TankParam(i);
      const auto& ti = tank_param_info(param);
      // At most one parameter can be active, since the polygon holds a single optional boost.
      const bool active = pg.boost && pg.boost->param == param;
      std::array<std::string, r::kRows> rows;
      // The filler goes in first, so rows that aren't set below still take up a line and each
      // parameter has exactly kRows of them.
      rows.fill("<div class=\"small\">&nbsp;</div>");
      rows[0] = fmt::format("<div class=\"mt5\"><span class=\"green2\">{}</span></div>", ti.row);
      // An active boost shows the size stored when it was given, the others what the rules would
      // give now. The long long factor turns seconds into milliseconds in 64 bits: 1800 becomes
      // 1800000.
      rows[r::kSize] = fmt::format("<span class=\"green2\">+{} на {}</span>",
                                   active ? pg.boost->size : rules::boost_size(pg), hms(pg.boost_s * 1000LL));
      // The time left and the offer share one row, so a parameter shows one or the other. When it
      // is neither active nor offered, that row keeps the filler, and a reader finds no link
      // there.
      if (active) {
        rows[r::kOffer] = fmt::format("<span class=\"gray1\">Осталось: {}</span>", hms(pg.boost->end_ms - now));
        rows[r::kActive] = "<span>Активно</span>";
      } else if (rules::boost_offered(a, now)) {
        rows[r::kOffer] = fmt::format("<a class=\"simple-but border\" href=\"polygon?0-1.{}{}\"><span><span>"
                                      "Получить бесплатно</span></span></a>",
                                      kBoostLink, ti.key);
      }
      for (auto& row : rows) p << std::move(row);
    }
  }
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

}  // namespace game_sim::pages
