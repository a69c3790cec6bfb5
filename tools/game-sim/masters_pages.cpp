// "/pvp": the masters battle with the time until its next update.
#include <fmt/format.h>

#include "activities.hpp"
#include "pages.hpp"
#include "state.hpp"

namespace game_sim::pages {

std::string pvp_page(const Account& a, std::int64_t now) {
  const std::int64_t period_ms = std::int64_t{a.act.pvp.period_s} * 1000;
  const std::int64_t next = (now / period_ms + 1) * period_ms;  // updates fall on whole periods of game time
  const std::int64_t at_s = next / 1000 % 86400;
  return framed_page(
      "Битва мастеров",
      {"<div class=\"cntr\"><img class=\"rico vm\" src=\"/images/icons/pvp.png?1\" alt=\"pvp\"/> Битва мастеров </div>",
       "<div class=\"cntr small gray1\">Лучшие танкисты сражаются за звание мастера</div>",
       fmt::format("<div class=\"cntr\">Обновление через: {} (в {:02}:{:02})</div>", hms(next - now), at_s / 3600,
                   at_s / 60 % 60),
       "<div class=\"cntr mt10\"><a class=\"simple-but\" href=\"angar\"><span><span>В ангар</span></span></a></div>"});
}

}  // namespace game_sim::pages
