// The arsenal's pages: "/production/Armory" with its stocks, collect button and four products,
// and its block on "/buildings".
#include <array>

#include <fmt/format.h>

#include "base_pages.hpp"

namespace game_sim::pages {

namespace {

// Order of the product blocks only. The stock lines follow the numeric order of Shell, and start
// links use the Shell value, so changing this order doesn't alter any link.
constexpr std::array<Shell, kShellCount> kPageOrder = {Shell::repair_kit, Shell::high_explosive,
                                                       Shell::hollow_charge, Shell::armor_piercing};

std::string picture(Shell s) { return fmt::format("/images/shells/{}", shell_info(s).picture); }

}  // namespace

// A repair kit's line has no alt or title and no trailing spaces, unlike the other shells'.
std::string shell_stock_line(Shell s, std::int64_t n) {
  if (s == Shell::repair_kit)
    return fmt::format("<span class=\"nwr\"><img class=\"rico vm\" src=\"{}\"/> {}</span>", picture(s), n);
  const auto& si = shell_info(s);
  return fmt::format("<span class=\"nwr\"><img class=\"rico vm\" src=\"{}\" alt=\"{}\" title=\"{}\"/> {} "
                     "&nbsp;&nbsp;</span>",
                     picture(s), si.title, si.title, n);
}

std::string shell_cell_line(Shell s, std::int64_t amount) {
  return fmt::format("<td class=\"vam\"><div class=\"nwr pr5 gray1\"><img class=\"rico vm\" src=\"{}\" "
                     "alt=\"{}\"/>&nbsp;{}</div></td>",
                     picture(s), shell_info(s).title, amount);
}

std::string shell_title_line(Shell s) {
  return fmt::format("<span class=\"green2\">{}</span><br/>", shell_info(s).title);
}

// Each part goes into a named row of the block, and parts that don't apply are simply not put.
// What shows depends on two things: the level, and whether a production is held and still running.
BuildingBlock arsenal_block(const Account& a, std::int64_t now) {
  namespace r = block_rows;
  const auto& ar = a.arsenal;
  // A built arsenal is headed by its level as the armoury; one still to build by its own name.
  BuildingBlock b(ar.level == 0 ? "<span class=\"green2\">Арсенал - 0</span><br/>"
                                : fmt::format("<span class=\"green2\">Оружейная - {}</span><br/>", ar.level),
                  "Производит снаряды, ремкомплекты<br/>");
  // A production stays set after its time is up, until it is collected. Held but no longer running
  // therefore means ready, and the product cell shows in both cases.
  if (const auto& p = ar.production) {
    b.put(r::kProductCell, shell_cell_line(p->shell, p->amount));
    if (rules::production_running(a, rules::Place::arsenal, now))
      b.put(r::kProductTime, time_cell_line(hms(p->end_ms - now)));
    else
      b.put(r::kNote, "Продукция готова: заберите в оружейной");
  }
  // At level 0 there is no armoury to enter yet, so the button is left out.
  if (ar.level > 0)
    b.put(r::kEnter, "<td style=\"width:50%;padding-right:1px;\"><a class=\"simple-but border mb5\" "
                     "href=\"production/Armory\"><span><span>Войти</span></span></a></td>");
  put_upgrade(b, ar, rules::Place::arsenal, now);
  return b;
}

// Builds the page from blocks with fixed line positions, given by armory_rows. Optional parts
// replace a filler line instead of adding one, so the lines after them don't shift.
std::string arsenal_page(const Account& a, std::int64_t now) {
  const auto& ar = a.arsenal;
  Page p;
  open_page(p, "Оружейная");
  p << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">Оружейная</span>, уровень {}</div>", ar.level);
  // Order matters: the running case is tested first, so the next branch can take any production
  // still held as finished.
  if (rules::production_running(a, rules::Place::arsenal, now))
    p << fmt::format("<div class=\"cntr small\">Идёт производство: {}</div>", shell_info(ar.production->shell).title);
  else if (ar.production)
    p << "<div class=\"cntr small\">Производство завершено, заберите продукцию</div>";
  else
    p << "<div class=\"cntr small\">Выберите, что производить</div>";

  // Sized so that the collect line is the last one. Each line starts as a blank filler; the
  // heading, stocks and button then overwrite theirs, and without a button the filler keeps the
  // block's length.
  std::array<std::string, armory_rows::kCollect + 1> mine;
  mine.fill("<div class=\"small\">&nbsp;</div>");
  mine[0] = "<div class=\"cntr mt5\"><span class=\"green2\">Моя амуниция</span></div>";
  // Shell(i) and stock[i] use the same index, so Shell values must run from 0 to kShellCount - 1
  // without gaps.
  for (int i = 0; i < kShellCount; ++i)
    mine[armory_rows::kStocks + i] = shell_stock_line(Shell(i), ar.stock[i]);
  if (rules::production_ready(a, rules::Place::arsenal, now))
    mine[armory_rows::kCollect] = fmt::format(
        "<a class=\"simple-but border\" href=\"production/Armory?0-1.{}\"><span><span>Забрать</span></span></a>",
        kArsenalTakeLink);
  for (auto& l : mine) p << std::move(l);

  for (Shell s : kPageOrder) {
    const auto& si = shell_info(s);
    // The shell in production shows its actual batch: the amount stored with it and the time to
    // its end. The others show what a new batch would give by the rules.
    const bool current = ar.production && ar.production->shell == s;
    // The entries stand in the order of the armory_rows positions. A row added or removed here
    // must be matched there, or the start button lands on the wrong line. Times go to hms in
    // milliseconds, so the seconds from shell_seconds are multiplied by 1000: 90 becomes 90000.
    std::array<std::string, armory_rows::kSize> rows{
        shell_title_line(s),
        fmt::format("Кол-во: <span class=\"green2\">{}</span><br/>",
                    current ? ar.production->amount : rules::shell_amount(ar, s)),
        "<div class=\"small gray1\">Время производства:</div>",
        hms(current ? ar.production->end_ms - now : rules::shell_seconds(ar, s) * 1000),
        "<br/>",
        "<div class=\"small gray1\">",
        "&nbsp;",
        "</div>",
        "<div class=\"cntr mt5\">",
        "<div>",
        std::string(kArsenalBusy),
        "</div>",
    };
    // Overwrites one row in place, so a product block has kSize lines whether or not it can be
    // started. The number in the link is the Shell value plus one: value 2 gives "Armory?0-3.".
    if (rules::can_start_shell(a, now))
      rows[armory_rows::kStart] =
          fmt::format("<a class=\"simple-but border\" href=\"Armory?0-{}.{}{}\"><span><span>Начать "
                      "производство</span></span></a>",
                      static_cast<int>(s) + 1, kStartLink, si.key);
    for (auto& row : rows) p << std::move(row);
  }
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

}  // namespace game_sim::pages
