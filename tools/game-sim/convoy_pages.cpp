// "/convoy": the glory line, the step the convoy offers (choose a convoy, scout, mask, fight, or
// the wait for the next one) and the blocks of its two missions.
#include <fmt/format.h>

#include "activities.hpp"
#include "pages.hpp"
#include "state.hpp"

namespace game_sim::pages {

namespace {

// A convoy step's button: its w:id, its link and its text.
std::string step_line(std::string_view id, std::string_view cls, int n, std::string_view link, std::string_view text) {
  // cls goes straight after "border" with no gap, so a caller passes it with its own leading space
  // (" red") or empty. n is the number after "0-" in the link, 2 to 4 for the three steps built
  // here.
  return fmt::format(
      "<div class=\"bot\"><a class=\"simple-but border{}\" w:id=\"{}\" href=\"convoy?0-{}.{}\"><span><span>{}</span>"
      "</span></a></div>",
      cls, id, n, link, text);
}

}  // namespace

// The figure closes the line with nothing after it, because readers take all that follows the
// image tag as the number.
std::string glory_line(std::int64_t glory) {
  return fmt::format("<img class=\"rico vm\" src=\"/images/icons/glory.png?1\" alt=\"Слава\" title=\"Слава\"> {}", glory);
}

// Renders the account as it stands and changes nothing: the phase picks one step, and both mission
// blocks follow in every phase.
std::string convoy_page(const Account& a, std::int64_t now) {
  const auto& c = a.act.convoy;
  using P = ConvoyState::Phase;
  std::vector<std::string> lines{
      "<div class=\"res-bar cntr\">",
      glory_line(c.glory),
      "</div>",
      "<div class=\"cntr mt10\">",
  };
  switch (c.phase) {
    case P::choose:
      lines.push_back("<div class=\"small gray1\">Выберите конвой</div>");
      lines.push_back(fmt::format(
          "<a href=\"convoy?0-1.{}\" class=\"simple-but gray\"><span><span>ОБЫЧНЫЕ</span></span></a>",
          kConvoyKindLink));
      // A span without a link, so this kind can't be chosen whatever the account's level is.
      lines.push_back("<span class=\"simple-but gray\"><span><span>ЭЛИТНЫЕ (с 30 уровня)</span></span></span>");
      break;
    case P::scout:
      lines.push_back(step_line("findEnemy", "", 2, kFindEnemyLink, "Начать разведку"));
      break;
    case P::found:
      lines.push_back("<div class=\"small\">Конвой обнаружен! Замаскируйтесь перед атакой.</div>");
      // This button carries the same text as the fight button of the masked phase; the w:id and
      // the link tell the two steps apart.
      lines.push_back(step_line("startMasking", "", 3, kMaskingLink, "В БОЙ!"));
      break;
    case P::masked:
      lines.push_back("<div class=\"small\">Вы замаскированы. Конвой рядом.</div>");
      lines.push_back(step_line("startFight", " red", 4, kFightLink, "В БОЙ!"));
      break;
    case P::cooldown:
      // The time left is worked out at each rendering: a fight that sets a 300 s cooldown shows
      // 00:05:00 while the clock stands still.
      lines.push_back(fmt::format("<div class=\"small gray1\">Следующий конвой через: {}</div>",
                                  hms(c.cooldown_end_ms - now)));
      break;
  }
  lines.push_back("</div>");
  lines.push_back("<div class=\"hr\"></div>");
  lines.push_back("<div class=\"cntr\"><span class=\"green2\">Задания конвоя</span></div>");
  // The award link is offered from the first scouting until it is claimed; otherwise mission_block
  // gets an empty link.
  const bool scout = c.scoutings >= 1 && !c.scout_claimed;
  // The count is capped at the goal, so three scoutings still read 1/1.
  mission_block(lines, "Проведи разведку в конвое<br/>",
                c.scout_claimed ? "Награда получена" : fmt::format("Разведок: {}/1", std::min(c.scoutings, 1)),
                kConvoyAwardRow, scout ? fmt::format("convoy?0-5.ILinkListener-missions-cc-0{}", kAwardLink) : "");
  // Same rule as for scouting, with the goal taken from kConvoyFragsMission. The links differ in
  // their mission index, cc-0 above and cc-1 here.
  const bool frags = c.frags >= activities::kConvoyFragsMission && !c.frags_claimed;
  mission_block(lines, "Уничтожь 6 танков в конвое<br/>",
                c.frags_claimed ? "Награда получена"
                                : fmt::format("Уничтожено: {}/{}", std::min(c.frags, activities::kConvoyFragsMission),
                                              activities::kConvoyFragsMission),
                kConvoyAwardRow, frags ? fmt::format("convoy?0-6.ILinkListener-missions-cc-1{}", kAwardLink) : "");
  lines.push_back(
      "<div class=\"cntr mt10\"><a class=\"simple-but\" href=\"angar\"><span><span>В ангар</span></span></a></div>");
  return framed_page("Конвой", lines);
}

}  // namespace game_sim::pages
