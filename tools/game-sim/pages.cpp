/*
 * Turns an account and the current game time into the HTML of the login steps, the hangar, the
 * tank upgrade and the base with its mine. The page functions share one path: open_page, the body
 * lines, close_page, then Page::str to join them. The account is only read; the rules functions
 * decide which actions are offered, and an offered action becomes a link whose text the site
 * recognises later. Readers find values by counting lines from a marker, so one << means one
 * output line, and rows without content are filled instead of dropped. Times are in milliseconds
 * on the same clock as now.
 */
#include "pages.hpp"

#include <fmt/format.h>

namespace game_sim::pages {

// The last line also gets its "\n". An entry must not contain a line break of its own, or the
// distances counted in entries would no longer match those in the output.
std::string Page::str() const {
  std::string s;
  for (const auto& l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

// Leaves the body and the page div open, so close_page has to follow once the content is in. The
// title is inserted as it is and has to be valid HTML text already.
void open_page(Page& p, std::string_view title) {
  p << "<!DOCTYPE html>"
    << "<html>"
    << "<head>"
    << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>"
    << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"
    << fmt::format("<title>{}</title>", title)
    << "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/main.css?2\"/>"
    << "</head>"
    << "<body>"
    << "<div class=\"page\">";
}

// Closes the foot first, then the page div, body and html that open_page left open. Content added
// after this call would land outside the document.
void close_page(Page& p) {
  p << "<div class=\"foot cntr small gray1\">"
    << "<a class=\"gray1\" href=\"/\">Главная</a>"
    << "</div>"
    << "</div>"
    << "</body>"
    << "</html>";
}

namespace {

// The href is written unchanged, so its form matters: "angar" is resolved against the address of
// the current page, while "/angar" starts at the site's root. Pages in a subdirectory need the
// second form or a "..".
std::string button(std::string_view href, std::string_view text) {
  return fmt::format("<a class=\"simple-but\" href=\"{}\"><span><span>{}</span></span></a>", href,
                     text);
}

// The name is used three times, as alt, as title and as the visible label, so a search for it
// alone matches inside the image tag before it reaches the number.
std::string param_line(std::string_view icon, std::string_view name, std::int64_t n) {
  return fmt::format(
      "<img width=\"14\" height=\"14\" src=\"/images/icons/{}.png?1\" alt=\"{}\" title=\"{}\"/> "
      "{} <span class=\"green2\">{}</span><br/>",
      icon, name, name, name, n);
}

}  // namespace

// ---- marker lines ---------------------------------------------------------

std::string gold_line(std::int64_t n) {
  // The number ends the line with nothing after it, so a reader can take everything behind the
  // tag. Callers put the surrounding span on lines of its own to keep it that way.
  return fmt::format("<img title=\"Золото\" alt=\"Золото\" src=\"/images/icons/gold.png?2\"/> {}", n);
}

std::string silver_line(std::int64_t n) {
  return fmt::format(
      "<img title=\"Серебро\" alt=\"Серебро\" src=\"/images/icons/silver.png?2\"/> {}", n);
}

std::string fuel_line(std::int64_t n) {
  return fmt::format(
      "<img title=\"Топливо\" alt=\"Топливо\" src=\"/images/icons/fuel.png?2\"/> {}", n);
}

// Here the closing span is part of the same line, so the number is followed by a space and
// "&nbsp;" and doesn't run to the end of the line as in gold_line.
std::string metal_stock_line(Metal m, std::int64_t n) {
  const auto& mi = metal_info(m);
  return fmt::format(
      "<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/icons/{}.png?2\" alt=\"{}\" "
      "title=\"{}\"/> {} &nbsp;&nbsp;</span>",
      mi.icon, mi.title, mi.title, n);
}

// The alt text is the icon's name and not the metal's title, unlike in metal_stock_line; the cell
// thus identifies the product by the same word as its image file.
std::string product_cell_line(Metal m, std::int64_t amount) {
  const auto& mi = metal_info(m);
  return fmt::format(
      "<td class=\"vam\"><div class=\"nwr pr5 gray1\"><img class=\"rico vm\" "
      "src=\"/images/icons/{}.png?2\" alt=\"{}\"/>&nbsp;{}</div></td>",
      mi.icon, mi.icon, amount);
}

// Expects time that is already formatted; mine_block passes the result of hms.
std::string time_cell_line(std::string_view hhmmss) {
  return fmt::format("<td><div class=\"value-block lh1\"><span><span>{}</span></span></div></td>",
                     hhmmss);
}

// This line is the anchor of a metal's rows on the mine page: the distances in metal_rows are
// counted from it.
std::string metal_title_line(Metal m) {
  return fmt::format("<span class=\"green2\">{}</span><br/>", metal_info(m).title);
}

// ---- login walk -----------------------------------------------------------

std::string main_page(bool signed_in, bool signin_href) {
  Page p;
  open_page(p, "Танки");
  p << "<div class=\"cntr mt10\">"
    << "<img src=\"/images/logo.png?2\" alt=\"Танки\"/>"
    << "</div>"
    << "<div class=\"cntr mt10\">Танковые сражения в твоём телефоне</div>";
  // signin_href matters only to a visitor who isn't signed in. One who is signed in gets the
  // hangar button and no sign-in link of either kind.
  if (signed_in) {
    p << "<div class=\"cntr mt10\">" << button("angar", "В ангар") << "</div>";
  } else {
    p << "<div class=\"cntr mt10\">";
    // Both variants carry the same w:id, so the marker is found either way, and only the href
    // tells whether there is an address to follow.
    if (signin_href)
      p << fmt::format("<a w:id=\"showSigninLink\" href=\"{}\"><span><span>Вход</span></span></a>",
                       kSigninHref);
    else
      p << "<a w:id=\"showSigninLink\"><span><span>Вход</span></span></a>";
    p << "</div>";
  }
  close_page(p);
  return p.str();
}

// with_form doesn't decide whether a form appears: the fields are there in both cases. It decides
// whether the form tag has an id and an action to post to.
std::string signin_page(bool with_form, bool failed) {
  Page p;
  open_page(p, "Вход");
  p << "<div class=\"cntr mt10\"><span class=\"green2\">Вход в игру</span></div>";
  if (failed) p << "<div class=\"feedback red cntr\">Неверный логин или пароль</div>";
  if (with_form)
    p << fmt::format(
        "<form w:id=\"loginForm\" id=\"id1\" method=\"post\" action=\"{}\"><div "
        "style=\"display:none\">",
        kLoginAction);
  else
    p << "<form w:id=\"loginForm\" method=\"post\"><div style=\"display:none\">";
  // The first </div> closes the hidden div that was opened at the end of the form line above, so
  // both variants of that line must leave it open.
  p << "<input type=\"hidden\" name=\"id1_hf_0\" id=\"id1_hf_0\"/></div>"
    << "<div class=\"mt5\">Логин:<br/><input type=\"text\" name=\"login\" value=\"\"/></div>"
    << "<div class=\"mt5\">Пароль:<br/><input type=\"password\" name=\"password\" value=\"\"/></div>"
    << "<div class=\"mt10\"><input type=\"submit\" class=\"simple-but\" value=\"Войти\"/></div>"
    << "</form>";
  close_page(p);
  return p.str();
}

std::string lapsed_page() {
  Page p;
  open_page(p, "Вы сделали слишком большую паузу");
  p << "<div class=\"cntr mt10\">Вы сделали слишком большую паузу, и игра прервалась.</div>"
    << "<div class=\"cntr mt10\">" << button("/", "Продолжить") << "</div>";
  close_page(p);
  return p.str();
}

std::string not_found_page() {
  Page p;
  open_page(p, "Страница не найдена");
  p << "<div class=\"cntr mt10\">Такой страницы нет.</div>";
  close_page(p);
  return p.str();
}

// The status appears only as text in the body; the function returns a string, so the response's
// own status has to be set by the caller.
std::string error_page(int status) {
  Page p;
  open_page(p, "Ошибка");
  p << fmt::format("<div class=\"cntr mt10\">Ошибка сервера ({})</div>", status);
  close_page(p);
  return p.str();
}

// ---- hangar and tank ------------------------------------------------------

std::string hangar_page(const Account& a) {
  Page p;
  open_page(p, "Ангар");
  // Each << adds one line, so the amounts stand alone between the lines of their spans. Joining
  // two of these pieces would put markup behind a number that now ends its line.
  p << "<div class=\"res-bar cntr\">"
    << "<span class=\"nwr\">" << gold_line(a.gold) << "</span>"
    << "<span class=\"nwr\">" << silver_line(a.silver) << "</span>"
    << "<span class=\"nwr\">" << fuel_line(a.fuel) << "</span>"
    << "</div>"
    << "<table class=\"wa mt5\"><tr>"
    << fmt::format(
           "<td><div class=\"value-block lh1\"><span><span><img height=\"14\" width=\"14\" "
           "src=\"/images/icons/level.png?2\"/> {}</span></span></div></td>",
           a.level)
    << fmt::format(
           "<td class=\"progr\"><div class=\"scale-block\"><div class=\"scale\" "
           "style=\"width:{}%;\">&nbsp;</div></div></td>",
           a.progress)
    << "</tr></table>"
    << "<div class=\"tank-params mt5\">"
    << param_line("attack", "Атака", a.attack)
    << param_line("armor", "Броня", a.armor)
    << param_line("accuracy", "Точность", a.accuracy)
    << param_line("durability", "Прочность", a.durability)
    << fmt::format(
           "<img src=\"/images/icons/power.png?2\" height=\"14\" width=\"14\"> <span "
           "class=\"green2\">Танковая мощь: {}</span>",
           a.power)
    << "</div>"
    << "<div class=\"cntr mt5\">"
    << fmt::format(
           "<a class=\"simple-but border\" href=\"power/{}\"><span><span>Повысить "
           "параметры</span></span></a>",
           a.player)
    << "</div>"
    << "<div class=\"cntr mt10\">" << button("pve", "В бой!") << "</div>"
    << "<div class=\"cntr mt5\">" << button("buildings", "База") << "</div>"
    << "<div class=\"cntr mt5\">" << button("convoy", "Конвой") << "</div>"
    << "<div class=\"cntr mt5\">" << button("missions/", "Миссии") << "</div>";
  // The + operators bind tighter than <<, so the link, the count and the closing span form a
  // single line. Without online_line the whole group is absent, which shifts the lines after it.
  if (a.online_line)
    p << "<div class=\"cntr mt10 small\">"
      << "<a class=\"gray1\" href=\"online\">Онлайн</a>: <span class=\"yellow1\">" +
             std::to_string(a.online) + "</span>"
      << "</div>";
  close_page(p);
  return p.str();
}

// The number is the player number asked for. A number other than the account's own still gets a
// page with the values of this account, but without upgrade links or the remark about missing
// silver.
std::string tank_upgrade_page(const Account& a, std::int64_t number) {
  struct Param {
    const char* key;
    const char* icon;
    const char* name;
    std::int64_t value;
  };
  const Param params[] = {{"attack", "attack", "Атака", a.attack},
                          {"armor", "armor", "Броня", a.armor},
                          {"accuracy", "accuracy", "Точность", a.accuracy},
                          {"durability", "durability", "Прочность", a.durability}};
  const bool own = number == a.player;
  // Having exactly the cost is enough. One price applies to all four parameters, so the links
  // appear or vanish together.
  const bool affordable = a.silver >= rules::kTankUpgradeCost;
  Page p;
  open_page(p, "Улучшение танка");
  p << "<div class=\"res-bar cntr\">"
    << "<span class=\"nwr\">" << silver_line(a.silver) << "</span>"
    << "</div>";
  int n = 0;
  for (const auto& prm : params) {
    // The count goes up for each parameter whether or not a link is written, so a link's number
    // depends on its place in the table. Armor is second and gives
    // "?0-2.ILinkListener-upgrade-armor"; reordering the table would change the links.
    ++n;
    p << "<div class=\"mt5\">" << param_line(prm.icon, prm.name, prm.value);
    if (own && affordable)
      p << fmt::format("<a class=\"simple-but border mb5\" href=\"{}?0-{}.{}{}\">", a.player, n,
                       kTankUpgradeLink, prm.key)
        << fmt::format(
               "<span><span>Улучшить за <img class=\"rico vm\" src=\"/images/icons/silver.png?2\" "
               "alt=\"с\"/> {}</span></span></a>",
               rules::kTankUpgradeCost);
    else if (own)
      p << "<span class=\"gray1\">Не хватает серебра</span>";
    p << "</div>";
  }
  p << "<div class=\"cntr mt10\">" << button("/angar", "В ангар") << "</div>";
  close_page(p);
  return p.str();
}

// ---- base -----------------------------------------------------------------

namespace {

// Neutral markup of a block's rows; a building puts its own lines over some of them.
constexpr std::array<std::string_view, BuildingBlock::kRows> kSkeleton{{
    "",  // the description line
    "</div>",
    "<table class=\"wa mt5\"><tr>",
    "<td class=\"vam\"><div class=\"nwr pr5 gray1\">&nbsp;</div></td>",
    "<td class=\"vam w100\">&nbsp;</td>",
    "</tr><tr>",
    "<td>&nbsp;</td>",
    "</tr></table>",
    "<div class=\"cntr mt5\">",
    "<span class=\"gray1\">&nbsp;</span>",
    "</div>",
    "<div class=\"cntr\">",
    "<span class=\"gray1\">&nbsp;</span>",
    "</div>",
    "<table class=\"wa mt5\"><tr>",
    "<td style=\"width:50%;padding-left:1px;\">&nbsp;</td>",
    "<td style=\"width:50%;padding-right:1px;\">&nbsp;</td>",
    "</tr></table>",
    "<div class=\"small gray1 mt5\">",
    "&nbsp;",
    "</div>",
    "<div class=\"small mt5\">",
    "&nbsp;",
    "</div>",
    "<div class=\"mt5\">",
    "<table class=\"wa\"><tr>",
    "<td style=\"width:50%;padding-left:1px;\">&nbsp;</td>",
    "</tr></table>",
    "<div class=\"cntr mt5\">",
    "<span class=\"gray1\">&nbsp;</span>",
    "</div>",
    "</div>",
}};

}  // namespace

// Starts with a copy of the skeleton, so a block is complete before any put. Row 0 of the skeleton
// is an empty placeholder that the description replaces, which makes every later distance count
// from the description.
BuildingBlock::BuildingBlock(std::string heading, std::string description)
    : heading_(std::move(heading)) {
  for (int i = 0; i < kRows; ++i) rows_[i] = std::string(kSkeleton[i]);
  rows_[0] = std::move(description);
}

// Replaces the whole row, so the line must bring along any cell tags the skeleton had there. A
// distance outside 0 to 31 throws std::out_of_range; a negative one does too, since it becomes a
// huge unsigned index. A second put to the same distance wins.
void BuildingBlock::put(int distance, std::string line) { rows_.at(distance) = std::move(line); }

// Appends 36 lines: three before the description, counting the heading, then the 32 rows and the
// closing div. The "small" div opened here is closed by row 1 of the skeleton, and the last line
// closes the block itself.
void BuildingBlock::render(std::vector<std::string>& out) const {
  out.push_back("<div class=\"bldg mt10\">");
  out.push_back(heading_);
  out.push_back("<div class=\"small\">");
  for (const auto& r : rows_) out.push_back(r);
  out.push_back("</div>");
}

// Starts from neutral rows and overwrites only those that apply to the mine's state. Production,
// building and upgrading are checked separately, so a block can show a product to collect and a
// running upgrade at once.
BuildingBlock mine_block(const Account& a, std::int64_t now) {
  namespace r = mine_rows;
  const auto& m = a.mine;
  BuildingBlock b(fmt::format("<span class=\"green2\">Шахта - {}</span><br/>", m.level),
                  "Производит ресурсы<br/>");
  // The product is read straight from m.production, so production_running may be true only while a
  // production is set. The time cell lands three rows below the product cell, at rows 6 and 3.
  if (rules::production_running(m, now)) {
    b.put(r::kProductCell, product_cell_line(m.production->metal, m.production->amount));
    b.put(r::kProductTime, time_cell_line(hms(m.production->end_ms - now)));
  }
  if (rules::production_ready(m, now))
    b.put(r::kCollect,
          fmt::format("<a class=\"simple-but border\" href=\"buildings?0-1.{}\"><span><span>"
                      "Забрать</span></span></a>",
                      kCollectLink));
  // Building and upgrading use different rows: at level 0 the link is at row 15, and from level 1
  // on it is at row 12 with the entrance at row 16. A reader can tell the states apart by which
  // distance holds a link.
  if (m.level == 0) {
    b.put(r::kBuild,
          "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" "
          "href=\"building-upgrade/Mine\"><span><span>Построить</span></span></a></td>");
    b.put(r::kNote, "Шахта ещё не построена");
  } else {
    b.put(r::kUpgradeLink,
          "<a class=\"simple-but border\" href=\"building-upgrade/Mine\"><span><span>Улучшить"
          "</span></span></a>");
    b.put(r::kEnter,
          "<td style=\"width:50%;padding-right:1px;\"><a class=\"simple-but border mb5\" "
          "href=\"production/Mine\"><span><span>Войти</span></span></a></td>");
    b.put(r::kNote, "Чем выше уровень шахты, тем быстрее производство");
  }
  // The level stays at its old value while the upgrade runs, so the target is one higher: a mine
  // at level 3 shows "до уровня 4".
  if (rules::upgrade_under_way(m, now)) {
    b.put(r::kUpgradeState, fmt::format("Улучшение до уровня {}: осталось {}", m.level + 1,
                                        hms(m.upgrade_end_ms - now)));
    // Just one kind of acceleration is shown at a time, and each has its own row, 26 for the free
    // one and 29 for the paid one. The row not chosen keeps its neutral markup, so the paid link
    // can't be mistaken for the free one.
    if (rules::free_acceleration_offered(m, now))
      b.put(r::kFreeAcceleration,
            fmt::format("<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" "
                        "href=\"buildings?0-1.{}\"><span><span>Ускорение</span></span></a>",
                        kFreeAccelerationLink));
    else
      b.put(r::kPaidAcceleration,
            fmt::format("<a class=\"simple-but border\" href=\"buildings?0-1.{}\"><span><span>"
                        "Ускорить за {} <img class=\"rico vm\" src=\"/images/icons/gold.png?2\" "
                        "alt=\"з\"/></span></span></a>",
                        kGoldAccelerationLink, rules::kGoldAccelerationCost));
  }
  return b;
}

std::string buildings_page(const Account& a, std::int64_t now) {
  Page p;
  open_page(p, "База");
  p << "<div class=\"res-bar cntr\">";
  // The loop index serves both as the Metal value and as the index into stock, so the stock array
  // must follow the order of the enumeration.
  for (int i = 0; i < kMetalCount; ++i) p << metal_stock_line(Metal(i), a.mine.stock[i]);
  p << "</div>"
    << "<div class=\"hr\"></div>";
  // Place 0 on the page is the mine; further buildings follow it in their own blocks.
  mine_block(a, now).render(p.lines);
  p << "<div class=\"hr\"></div>"
    << "<div class=\"cntr mt10\">" << button("angar", "В ангар") << "</div>";
  close_page(p);
  return p.str();
}

// Lists the metals as blocks of equal length, each headed by its title line. A metal the level
// doesn't allow is left out whole, so the distances within the other blocks stay the same.
std::string mine_page(const Account& a, std::int64_t now) {
  namespace r = metal_rows;
  const auto& m = a.mine;
  Page p;
  open_page(p, "Шахта");
  p << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">Шахта</span>, уровень {}</div>",
                   m.level);
  if (rules::production_running(m, now))
    p << fmt::format("<div class=\"cntr small\">Идёт производство: {}</div>",
                     metal_info(m.production->metal).title);
  else if (rules::production_ready(m, now))
    p << "<div class=\"cntr small\">Производство завершено, заберите продукцию</div>";
  else
    p << "<div class=\"cntr small\">Выберите, что производить</div>";
  for (int i = 0; i < kMetalCount; ++i) {
    const auto metal = Metal(i);
    // Ore is always listed, even before the mine is built: it is the mine page's own title.
    if (i > 0 && !rules::metal_allowed(metal, m.level)) continue;
    const auto& mi = metal_info(metal);
    // The running metal shows the amount and end time stored with its production, while the others
    // show what a new start would yield at the present level.
    const bool current = m.production && m.production->metal == metal;
    const std::int64_t amount =
        current ? m.production->amount : rules::production_amount(metal, m.level);
    // Both branches give milliseconds for hms: the stored end is already in that unit, while the
    // rule returns seconds, so 90 seconds become 90000.
    const std::int64_t time_ms =
        current ? m.production->end_ms - now : rules::production_seconds(m, metal) * 1000;
    // The order of these entries is what makes metal_rows true: the amount is entry 1, the time
    // entry 3 and the start link entry 10. Inserting a line here means changing those constants
    // with it.
    std::array<std::string, r::kSize> rows{
        metal_title_line(metal),
        fmt::format("Кол-во: <span class=\"green2\">{}</span><br/>", amount),
        "<div class=\"small gray1\">Время производства:</div>",
        hms(time_ms),
        "<br/>",
        fmt::format("<img class=\"rico vm\" src=\"/images/icons/{}.png?2\" alt=\"{}\"/>",
                    mi.icon, mi.title),
        "<div class=\"small gray1\">",
        "&nbsp;",
        "</div>",
        "<div class=\"cntr mt5\">",
        "",
        "</div>",
    };
    // The link's number is the metal's place in the enumeration plus one, skipped metals included,
    // so it doesn't depend on the level: index 2 gives "Mine?0-3." even if index 1 is hidden. The
    // other two branches fill the same row without a link.
    if (rules::can_start(a, metal, now))
      rows[r::kStart] = fmt::format(
          "<a class=\"simple-but border\" href=\"Mine?0-{}.{}{}\"><span><span>Начать "
          "производство</span></span></a>",
          i + 1, kStartLink, mi.key);
    else if (current)
      rows[r::kStart] = "<span class=\"gray1\">Идёт производство</span>";
    else
      rows[r::kStart] = "<span class=\"gray1\">&nbsp;</span>";
    for (auto& row : rows) p << std::move(row);
  }
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

// Serves both the first building and later upgrades: the level picks the price and the wording,
// while the link's text is the same for both.
std::string mine_upgrade_page(const Account& a, std::int64_t now) {
  const auto& m = a.mine;
  Page p;
  open_page(p, "Улучшение постройки");
  p << "<div class=\"res-bar cntr\">"
    << "<span class=\"nwr\">" << silver_line(a.silver) << "</span>"
    << "</div>"
    << fmt::format("<div class=\"cntr\"><span class=\"yellow1\">Шахта</span>, уровень {}</div>",
                   m.level);
  // Level 0 has a fixed price of its own; from level 1 on the price is computed from the current
  // level, not the target one.
  const std::int64_t cost = m.level == 0 ? rules::kMineBuildCost : rules::mine_upgrade_cost(m.level);
  // The order decides the message. An offer comes first, then an upgrade already running, and
  // whatever remains is reported as too little silver together with the price.
  if (rules::mine_upgrade_offered(a, now)) {
    p << "<div class=\"cntr mt10\">"
      << fmt::format("<a class=\"simple-but border mb5\" href=\"Mine?0-1.{}\">", kUpgradeLink)
      << fmt::format(
             "<span><span>{} за <img class=\"rico vm\" src=\"/images/icons/silver.png?2\" "
             "alt=\"с\"/> {}</span></span></a>",
             m.level == 0 ? "Построить" : "Улучшить", cost)
      << "</div>";
  } else if (rules::upgrade_under_way(m, now)) {
    p << "<div class=\"cntr mt10 gray1\">Улучшение уже идёт</div>";
  } else {
    p << fmt::format("<div class=\"cntr mt10 gray1\">Не хватает серебра: нужно {}</div>", cost);
  }
  p << "<div class=\"cntr mt10\">" << button("/buildings", "На базу") << "</div>";
  close_page(p);
  return p.str();
}

// Asks about one level above the present one. The price is computed from the current level, as on
// mine_upgrade_page for a mine that is already built, so the two pages name the same sum.
std::string mine_confirm_page(const Account& a) {
  Page p;
  open_page(p, "Подтверждение");
  p << fmt::format(
         "<div class=\"cntr mt10\">Улучшить шахту до уровня {} за {} серебра?</div>",
         a.mine.level + 1, rules::mine_upgrade_cost(a.mine.level))
    << "<div class=\"cntr mt10\">"
    // ".." and then the site path: the link leads from "/building-upgrade/" back to itself.
    << fmt::format(
           "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" "
           "href=\"../building-upgrade/Mine?0-2.{}\"><span><span>да, подтверждаю</span></span></a>",
           kConfirmLink)
    << "<a class=\"simple-but border w50 mXa\" href=\"../buildings\"><span><span>нет</span></span></a>"
    << "</div>";
  close_page(p);
  return p.str();
}

}  // namespace game_sim::pages
