// "/missions/": the daily missions, each in a block with its award a fixed number of lines below
// its text.
#include <fmt/format.h>

#include "activities.hpp"
#include "pages.hpp"
#include "state.hpp"

namespace game_sim::pages {

namespace {

// Neutral markup of a mission block's rows; the text, progress and award go over some of them.
constexpr std::array<std::string_view, kMissionRows> kMissionSkeleton{{
    "",  // the mission's text
    "",  // its progress
    "<div class=\"small gray1\">",
    "&nbsp;",
    "</div>",
    "<table class=\"wa mt5\"><tr>",
    "<td class=\"vam\"><img class=\"rico vm\" src=\"/images/icons/mission.png?1\" alt=\"m\"/></td>",
    "<td class=\"vam w100\">&nbsp;</td>",
    "</tr></table>",
    "<div class=\"small\">",
    "<span class=\"gray1\">Награда:</span>",
    "<img class=\"rico vm\" src=\"/images/icons/gold.png?2\" alt=\"з\"/>",
    "</div>",
    "<div class=\"small gray1\">",
    "&nbsp;",
    "</div>",
    "<div class=\"cntr mt5\">",
    "<span class=\"gray1\">&nbsp;</span>",
    "</div>",
    "<div class=\"cntr\">",
    "<span class=\"gray1\">&nbsp;</span>",
    "</div>",
    "<div class=\"cntr\">",
    "<span class=\"gray1\">&nbsp;</span>",
    "</div>",
    "<span class=\"gray1\">&nbsp;</span>",
    "</div>",
}};

}  // namespace

std::string award_line(std::string_view href) {
  return fmt::format("<a class=\"simple-but border\" href=\"{}\"><span><span>Получить награду</span></span></a>",
                     href);
}

// Appends to out without clearing it: one opening line, then kMissionRows rows, so row r lands r +
// 1 lines below the opening div. The closing tag comes from the skeleton's last row, which an
// award must not replace.
void mission_block(std::vector<std::string>& out, std::string_view text, std::string_view progress,
                   int award_row, std::string_view award_href) {
  out.push_back("<div class=\"mission mt10\">");
  for (int r = 0; r < kMissionRows; ++r) {
    // The text and the progress are tested first, so an award_row of 0 or 1 would never show its
    // link. With award_row 8 the link stands 8 lines below the text. An empty award_href leaves
    // the skeleton's row in place, and the block keeps its length.
    if (r == 0)
      out.emplace_back(text);
    else if (r == 1)
      out.push_back(fmt::format("<span class=\"gray1\">{}</span><br/>", progress));
    else if (r == award_row && !award_href.empty())
      out.push_back(award_line(award_href));
    else
      out.emplace_back(kMissionSkeleton[r]);
  }
}

std::string missions_page(const Account& a) {
  std::vector<std::string> lines{"<div class=\"cntr\"><span class=\"green2\">Ежедневные миссии</span></div>"};
  // The index i ties together the mission's description, its claimed flag and the number in its
  // link, so the order of missions must be the same in all three.
  for (int i = 0; i < kMissionCount; ++i) {
    const auto& mi = mission_info(i);
    const bool claimed = a.act.missions.claimed[i];
    // A claimed mission is no longer offered even though its goal is still met, so its link
    // disappears after the award is taken.
    const bool offered = !claimed && activities::mission_done(a, i);
    // The progress text and the link both follow from claimed and offered, so they can't disagree:
    // "Выполнено" appears exactly when there is a link. The link holds the index counted from
    // zero, so the first mission gives "missions-cc-0" followed by kAwardLink.
    mission_block(lines, mi.text, claimed ? "Награда получена" : offered ? "Выполнено" : "Не выполнено",
                  mi.award_row,
                  offered ? fmt::format("?0-1.ILinkListener-missions-cc-{}{}", i, kAwardLink) : std::string());
  }
  lines.push_back(
      "<div class=\"cntr mt10\"><a class=\"simple-but\" href=\"/angar\"><span><span>В ангар</span></span></a></div>");
  return framed_page("Миссии", lines);
}

}  // namespace game_sim::pages
