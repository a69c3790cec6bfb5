// The bank's pages: "/production/Bank" with its two modes, and its block on "/buildings".
#include <array>

#include <fmt/format.h>

#include "base_pages.hpp"

namespace game_sim::pages {

// Builds the bank's HTML in two forms: a block of marker lines for the buildings view, and a full
// page with one group of lines per production mode. Both read the account without changing it and
// ask the rules what holds at `now`, so a way to start production shows only while can_start_bank
// allows it. Each value goes to a fixed row, because the bots find it by counting lines.
std::string silver_cell_line(std::int64_t amount) {
  return fmt::format("<td class=\"vam\"><div class=\"nwr pr5 gray1\"><img class=\"rico vm\" "
                     "src=\"/images/icons/silver.png?2\" alt=\"silver\"/>&nbsp;{}</div></td>",
                     amount);
}

BuildingBlock bank_block(const Account& a, std::int64_t now) {
  namespace r = block_rows;
  const auto& bk = a.bank;
  BuildingBlock b(fmt::format("<span class=\"green2\">Банк - {}</span><br/>", bk.level), "Производит серебро<br/>");
  // The body dereferences production without a test of its own, so it relies on production_running
  // being true only while production holds a value.
  if (rules::production_running(a, rules::Place::bank, now)) {
    b.put(r::kProductCell, silver_cell_line(bk.production->amount));
    b.put(r::kBankTime, time_cell_line(hms(bk.production->end_ms - now)));
  }
  if (rules::production_ready(a, rules::Place::bank, now))
    b.put(r::kCollect, fmt::format("<a class=\"simple-but border\" href=\"{}\"><span><span>Забрать</span></span></a>",
                                   block_link(rules::Place::bank, kTakeAction)));
  if (rules::can_start_bank(a, now))
    b.put(r::kBankProduction,
          "<a class=\"simple-but border\" href=\"production/Bank\"><span><span>Производство</span></span></a>");
  put_upgrade(b, bk, rules::Place::bank, now);
  return b;
}

std::string bank_page(const Account& a, std::int64_t now) {
  const auto& bk = a.bank;
  Page p;
  open_page(p, "Банк");
  p << "<span class=\"green2\">Серебро</span><br/>"
    << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">Банк</span>, уровень {}</div>", bk.level);
  if (rules::production_running(a, rules::Place::bank, now))
    p << "<div class=\"cntr small\">Идёт производство серебра</div>";
  else if (bk.production)
    p << "<div class=\"cntr small\">Серебро готово: заберите его на базе</div>";
  else
    p << "<div class=\"cntr small\">Выберите режим</div>";
  for (int mode = 1; mode <= kBankModes; ++mode) {
    std::array<std::string, bank_rows::kSize> rows;
    // Filler keeps all twelve lines in place. Without a start button its row stays a blank line,
    // and the next mode still begins twelve lines below this one.
    rows.fill("<div class=\"small\">&nbsp;</div>");
    rows[0] = fmt::format("Кол-во: <span class=\"green2\">{}</span><br/>", rules::bank_amount(bk, mode));
    rows[1] = "<div class=\"small gray1\">Время производства:</div>";
    // hms takes milliseconds, hence the factor: 90 seconds go in as 90000.
    rows[bank_rows::kDuration] = hms(rules::bank_seconds(bk, mode) * 1000);
    if (rules::can_start_bank(a, now))
      rows[bank_rows::kStart] = fmt::format(
          "<a class=\"simple-but border\" href=\"Bank?0-{}.{}{}\"><span><span>Начать производство</span></span></a>",
          mode, kStartLink, mode);
    for (auto& row : rows) p << std::move(row);
  }
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

}  // namespace game_sim::pages
