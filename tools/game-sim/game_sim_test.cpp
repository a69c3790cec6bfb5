// The simulated site read the way the bots read it: first line holding a marker, lines at fixed
// distances, values cut between fixed texts. Everything runs in-process on a hand-moved clock.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "base_pages.hpp"
#include "activities.hpp"
#include "pages.hpp"
#include "site.hpp"
#include "battle_pages.hpp"

namespace game_sim {
namespace {

using Lines = std::vector<std::string>;

// Cuts at every newline and keeps what follows the last one, so a body that ends in a newline
// gives one extra empty line and an empty body gives a single empty line. The result therefore
// holds at least one element. Row distances in the tests count these elements.
Lines split(const std::string& body) {
  Lines out;
  std::size_t start = 0;
  for (;;) {
    const auto nl = body.find('\n', start);
    // On the last piece nl is npos, and npos - start is still larger than what remains, so substr
    // clamps it to the rest of the body. When the body ends in a newline, start equals
    // body.size(), which substr accepts and answers with an empty string.
    out.push_back(body.substr(start, nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

// Returns the index of the first line holding the marker, as a signed int so that -1 can mean
// absent. Check for -1 before using the result as an index: converted to size_t it becomes a huge
// number. When a marker stands on several lines, the later ones are not reached.
int find(const Lines& ls, std::string_view marker) {
  for (std::size_t i = 0; i < ls.size(); ++i)
    if (ls[i].find(marker) != std::string::npos) return static_cast<int>(i);
  return -1;
}

bool has(const Lines& ls, std::string_view marker) { return find(ls, marker) >= 0; }

// "Trimmed": both texts must be there, at the very start and the very end.
std::optional<std::string> trimmed(std::string_view line, std::string_view lead,
                                   std::string_view trail) {
  // The size test comes first because lead and trail could otherwise share characters. Line "aba"
  // with lead "ab" and trail "ba" passes both the starts_with and the ends_with test, and 3 - 2 -
  // 2 in the return below would wrap around.
  if (line.size() < lead.size() + trail.size() || !line.starts_with(lead) || !line.ends_with(trail))
    return std::nullopt;
  // An empty trail is allowed: the result then runs to the end of the line, which is how the price
  // and fuel figures further down are read.
  return std::string(line.substr(lead.size(), line.size() - lead.size() - trail.size()));
}

// "Cut": after the first `open`, before the next `close`.
std::optional<std::string> cut(std::string_view line, std::string_view open,
                               std::string_view close) {
  // Unlike trimmed, this ignores whatever stands before the opening text and after the closing
  // one, so it proves the value but not the whole line.
  const auto a = line.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const auto rest = line.substr(a + open.size());
  // The closing text is searched only in the part after the opening one, so an earlier copy of it
  // does no harm. In "a;x=5;y" with open "x=" and close ";" the result is "5".
  const auto b = rest.find(close);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, b));
}

// A site with one account and a clock the test moves by hand.
class SiteTest : public ::testing::Test {
 protected:
  // The clock reads real_ms_ through the captured this pointer, so changing that field is what
  // moves time. The factor 1.0 keeps game time and the hand-moved time at the same pace: a minute
  // passed here is a minute off the countdowns.
  SiteTest() : site_(GameClock(1.0, [this] { return real_ms_; })) {
    // Every test starts with this one account, whose login and password the helpers below repeat.
    site_.world().add("tanker", "secret", site_.clock().now());
  }

  // Sends the kept session cookie, if there is one, and passes the answer through remember, so a
  // chain of calls behaves like one browser session. A test that wants a new session clears
  // cookie_ first.
  Response get(const std::string& target, const std::string& scheme = "https") {
    Request r;
    r.target = target;
    r.scheme = scheme;
    if (!cookie_.empty()) r.headers.emplace_back("cookie", cookie_);
    return remember(site_.handle(r));
  }

  // Works like get but with a body. Game forms use the default content type, while the calls to
  // "/_sim/" below pass "application/json".
  Response post(const std::string& target, const std::string& body,
                const std::string& type = "application/x-www-form-urlencoded") {
    Request r;
    r.method = "POST";
    r.target = target;
    r.body = body;
    r.headers.emplace_back("content-type", type);
    if (!cookie_.empty()) r.headers.emplace_back("cookie", cookie_);
    return remember(site_.handle(r));
  }

  // Keeps the session going between requests: both get and post return through here, so a cookie
  // set by an answer is already in place for the next request.
  Response remember(Response resp) {
    for (const auto& [n, v] : resp.headers)
      if (n == "Set-Cookie") cookie_ = v.substr(0, v.find(';'));
    return resp;
  }

  // Gives an empty string when the answer has no Location header, so a comparison with an expected
  // target simply fails.
  static std::string location(const Response& r) {
    for (const auto& [n, v] : r.headers)
      if (n == "Location") return v;
    return {};
  }

  // The first page is fetched so that the login post already carries a session cookie. A 302 is
  // the mark of success, because a refused login answers 200 with the form again. The ASSERT ends
  // only this helper, not the calling test.
  void sign_in() {
    get("/");
    ASSERT_EQ(post("/" + std::string(pages::kLoginAction), "id1_hf_0=&login=tanker&password=secret")
                  .status,
              302);
  }

  void set_state(const nlohmann::json& j) {
    // A copy is taken because the login key has to be added to the settings, while the caller
    // passes them as a const reference.
    auto body = j;
    body["login"] = "tanker";
    ASSERT_EQ(post("/_sim/state", body.dump(), "application/json").status, 200);
  }

  // The purchase-page pair as the bank and the polygon walk it: the offered link, then the
  // confirmation under "../".
  void buy_and_confirm(const std::string& code) {
    // Walks the purchase in two requests and leaves the level raised and the price paid. The
    // caller must see to it that the account has enough silver, otherwise no link is offered and
    // the first ASSERT ends the walk.
    auto ls = split(get("/building-upgrade/" + code).body);
    const int b = find(ls, "href=\"" + code + "?");
    ASSERT_GE(b, 0);
    // The link is relative to "/building-upgrade/", so that directory is put in front of it for
    // the next request.
    const auto link = trimmed(ls[b], "<a class=\"simple-but border mb5\" href=\"", "\">");
    ASSERT_TRUE(link);
    ls = split(get("/building-upgrade/" + *link).body);
    // The press alone buys nothing yet: the answer must have the confirm link in place of the buy
    // link, so that the same button cannot be found twice.
    EXPECT_FALSE(has(ls, "href=\"" + code + "?"));
    const int c = find(ls, ".ILinkListener-confirmLink");
    ASSERT_GE(c, 0);
    // The expected lead swallows the "../", which climbs from "/building-upgrade/" to the root.
    // What is left is a path from the root without its slash, which is why the next request adds
    // "/".
    const auto rest = trimmed(ls[c], "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" href=\"../",
                              "\"><span><span>да, подтверждаю</span></span></a>");
    ASSERT_TRUE(rest);
    EXPECT_TRUE(has(split(get("/" + *rest).body), "<title>База</title>"));
  }

  // Reads the stored account directly, with no request in between. Figures that depend on time are
  // therefore checked after a page has been fetched, as in the silver and fuel test.
  Account& account() { return *site_.world().find("tanker"); }
  // Moves only the clock and sends nothing. The factor is widened to 64 bits before the
  // multiplication, as a plain int would overflow beyond 35791 minutes.
  void pass_minutes(int m) { real_ms_ += std::int64_t{m} * 60000; }

  // Must stay declared before site_: members are built in this order, and the clock inside site_
  // reads this field already in the constructor's body. The start value is 1 700 000 000 s, and
  // the countdowns expected in the battle tests are worked out from it.
  std::int64_t real_ms_ = 1'700'000'000'000;
  Site site_;
  // One "name=value" pair; empty means that requests go out without a session.
  std::string cookie_;
};

// Takes each address from the page before it, as a bot must, instead of using known paths: main
// page, sign-in link, form action, then the posted login.
TEST_F(SiteTest, LoginWalkAsTheBotWalksIt) {
  const auto main = get("/");
  ASSERT_FALSE(cookie_.empty());
  EXPECT_TRUE(cookie_.starts_with("JSESSIONID="));
  const auto ls = split(main.body);
  const int i = find(ls, "w:id=\"showSigninLink\"");
  ASSERT_GE(i, 0);
  const auto href = cut(ls[i], "href=\"", "\"><span><span>");
  ASSERT_TRUE(href);
  // The site's links are relative, so the walk puts the "/" in front itself. A leading slash here
  // would double it.
  EXPECT_FALSE(href->starts_with("/"));

  const auto signin = split(get("/" + *href).body);
  const int f = find(signin, "<form w:id=\"loginForm\" id=");
  ASSERT_GE(f, 0);
  // The form's line must also hold the opening of the hidden block, because the action is cut
  // below with that block's start as its closing text.
  EXPECT_TRUE(signin[f].ends_with("<div style=\"display:none\">"));
  const auto action = cut(signin[f], " action=\"", "\"><div style=");
  ASSERT_TRUE(action);

  // Before the login a game page answers with the long-pause page under its own title, which is
  // how a missing session is told apart from the hangar.
  EXPECT_TRUE(has(split(get("/angar").body), "<title>Вы сделали слишком большую паузу</title>"));
  // A wrong password is not an error status: the answer is 200 with the form shown again, and the
  // same action can be posted once more.
  const auto wrong = post("/" + *action, "id1_hf_0=&login=tanker&password=nope");
  EXPECT_EQ(wrong.status, 200);
  EXPECT_TRUE(has(split(wrong.body), "<form w:id=\"loginForm\" id="));

  const auto ok = post("/" + *action, "id1_hf_0=&login=tanker&password=secret");
  EXPECT_EQ(ok.status, 302);
  EXPECT_EQ(location(ok), "/angar");
  EXPECT_TRUE(has(split(get("/angar").body), "<title>Ангар</title>"));
  // For a signed-in session the main page leaves the sign-in line out, so its absence means that
  // no login is needed.
  EXPECT_FALSE(has(split(get("/").body), "w:id=\"showSigninLink\""));
  // The same session works over plain HTTP.
  EXPECT_TRUE(has(split(get("/buildings", "http").body), "<title>База</title>"));
}

// With signin_line switched off even a request without a cookie ends up signed in, so the hangar
// opens with no login form posted.
TEST_F(SiteTest, RememberedAccountGetsNoSigninLine) {
  set_state({{"signin_line", false}});
  // The control post above goes through the same cookie handling as any page, so the cookie is
  // dropped to make the next request open a new session.
  cookie_.clear();
  EXPECT_FALSE(has(split(get("/").body), "w:id=\"showSigninLink\""));
  EXPECT_TRUE(has(split(get("/angar").body), "<title>Ангар</title>"));
  // Switched back: a new session must sign in again.
  set_state({{"signin_line", true}});
  // Without this the check would look at the session that was opened while the setting was off,
  // not at a new one.
  cookie_.clear();
  EXPECT_TRUE(has(split(get("/").body), "w:id=\"showSigninLink\""));
}

TEST_F(SiteTest, HangarFiguresEndTheirLines) {
  sign_in();
  const auto ls = split(get("/angar").body);
  // Some figures have no closing text and run to the end of the line. The lambda finds the line by
  // a short marker, then returns everything after the longer text, so any stray character behind
  // the number makes the comparison fail.
  const auto tail = [&](std::string_view line_marker, std::string_view split_text) {
    const int i = find(ls, line_marker);
    EXPECT_GE(i, 0) << line_marker;
    const auto at = ls[i].find(split_text);
    EXPECT_NE(at, std::string::npos) << line_marker;
    return ls[i].substr(at + split_text.size());
  };
  EXPECT_EQ(tail("<img title=\"Золото\" ",
                 "<img title=\"Золото\" alt=\"Золото\" src=\"/images/icons/gold.png?2\"/> "),
            "1250");
  EXPECT_EQ(tail("<img title=\"Серебро\" ",
                 "<img title=\"Серебро\" alt=\"Серебро\" src=\"/images/icons/silver.png?2\"/> "),
            "1000");
  EXPECT_EQ(tail("<img title=\"Топливо\" ",
                 "<img title=\"Топливо\" alt=\"Топливо\" src=\"/images/icons/fuel.png?2\"/> "),
            "100");

  // line is the short marker that finds the row, prefix and suffix enclose the figure, and value
  // is what a fresh account must show there.
  struct Case {
    std::string_view line, prefix, suffix, value;
  };
  const Case cases[] = {
      {"/images/icons/level.png?2",
       "<td><div class=\"value-block lh1\"><span><span><img height=\"14\" width=\"14\" "
       "src=\"/images/icons/level.png?2\"/> ",
       "</span></span></div></td>", "12"},
      {"class=\"progr\"",
       "<td class=\"progr\"><div class=\"scale-block\"><div class=\"scale\" style=\"width:",
       "%;\">&nbsp;</div></div></td>", "45"},
      {"/images/icons/attack.png?1",
       "<img width=\"14\" height=\"14\" src=\"/images/icons/attack.png?1\" alt=\"Атака\" "
       "title=\"Атака\"/> Атака <span class=\"green2\">",
       "</span><br/>", "100"},
      {"/images/icons/armor.png?1",
       "<img width=\"14\" height=\"14\" src=\"/images/icons/armor.png?1\" alt=\"Броня\" "
       "title=\"Броня\"/> Броня <span class=\"green2\">",
       "</span><br/>", "90"},
      {"/images/icons/accuracy.png?1",
       "<img width=\"14\" height=\"14\" src=\"/images/icons/accuracy.png?1\" alt=\"Точность\" "
       "title=\"Точность\"/> Точность <span class=\"green2\">",
       "</span><br/>", "80"},
      {"/images/icons/durability.png?1",
       "<img width=\"14\" height=\"14\" src=\"/images/icons/durability.png?1\" "
       "alt=\"Прочность\" title=\"Прочность\"/> Прочность <span class=\"green2\">",
       "</span><br/>", "70"},
      {"/images/icons/power.png?2",
       "<img src=\"/images/icons/power.png?2\" height=\"14\" width=\"14\"> <span "
       "class=\"green2\">Танковая мощь: ",
       "</span>", "1000"},
      {">Онлайн</a>: ", "<span class=\"yellow1\">", "</span>", "812"},
      {"href=\"power/", "<a class=\"simple-but border\" href=\"power/",
       "\"><span><span>Повысить параметры</span></span></a>", "10000"},
  };
  for (const auto& c : cases) {
    const int i = find(ls, c.line);
    ASSERT_GE(i, 0) << c.line;
    // value_or("?") turns a failed cut into an ordinary mismatch, so the message names the row and
    // the loop goes on to the remaining cases.
    EXPECT_EQ(cut(ls[i], c.prefix, c.suffix).value_or("?"), c.value) << c.line;
  }
  // The table above only cuts the number out. This demands that the link fills its line from start
  // to end, with nothing before or after it.
  EXPECT_EQ(trimmed(ls[find(ls, "href=\"power/")], "<a class=\"simple-but border\" href=\"power/",
                    "\"><span><span>Повысить параметры</span></span></a>"),
            "10000");
  EXPECT_TRUE(has(ls, "В бой!"));

  // The online figure is optional on the page; switching it off must remove its whole marker, not
  // leave an empty value.
  set_state({{"online_line", false}});
  EXPECT_FALSE(has(split(get("/angar").body), ">Онлайн</a>: "));
}

// One press takes 10 silver and adds one attack: 1000 becomes 990 and 100 becomes 101. The clock
// stands still, so no income mixes into these figures.
TEST_F(SiteTest, TankUpgradeButtonRaisesAttack) {
  sign_in();
  const std::string lead = "<a class=\"simple-but border mb5\" href=\"";
  const auto ls = split(get("/pimp/10000").body);
  // The lead ends with the opening quote, so adding the number finds a link that begins with the
  // player's own number and no other button in the same style.
  const int i = find(ls, lead + "10000");
  ASSERT_GE(i, 0);
  const auto rest = trimmed(ls[i], lead, "\">");
  ASSERT_TRUE(rest);
  get("/pimp/" + *rest);
  EXPECT_EQ(account().attack, 101);
  EXPECT_EQ(account().silver, 990);

  // 5 silver is below the price of 10, so the page must leave the button out altogether.
  set_state({{"silver", 5}});
  EXPECT_FALSE(has(split(get("/pimp/10000").body), lead + "10000"));
  EXPECT_EQ(location(get("/power/10000")), "/pimp/10000");
}

// Each minute brings 10 silver and 4 fuel: after three minutes 1000 + 30 = 1030 and 100 + 12 =
// 112. A page is fetched before each check so that the account is brought up to date.
TEST_F(SiteTest, SilverAndFuelGrowWithGameTime) {
  sign_in();
  pass_minutes(3);
  get("/angar");
  EXPECT_EQ(account().silver, 1030);
  EXPECT_EQ(account().fuel, 112);
  pass_minutes(100);
  get("/angar");
  // Fuel has a ceiling: 112 + 100 × 4 would be 512, but the store stops at 300.
  EXPECT_EQ(account().fuel, 300);
}

TEST_F(SiteTest, BuildingsRowsSitAtTheirDistances) {
  sign_in();
  // A production and an upgrade run side by side. 3723 s is 1 h 2 min 3 s, expected below as
  // "01:02:03", and 200 s of upgrade is short enough for the free acceleration.
  set_state({{"mine",
              {{"level", 2}, {"ore", 120}, {"iron", 7},
               {"production", {{"metal", "iron"}, {"amount", 40}, {"left_s", 3723}}},
               {"upgrade_left_s", 200}}}});
  auto ls = split(get("/buildings").body);
  EXPECT_TRUE(has(ls, "<title>База</title>"));
  // Every row of the mine's block is counted down from this description line, so inserting or
  // removing a line inside the block breaks the distances checked below.
  const int d = find(ls, "Производит ресурсы<br/>");
  ASSERT_GE(d, 0);
  EXPECT_EQ(ls[d], "Производит ресурсы<br/>");
  // Row 26 holds the free acceleration and row 29 the paid one; only one of the two may be present
  // at a time.
  EXPECT_EQ(ls[d + 26],
            "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" "
            "href=\"buildings?0-1.ILinkListener-buildings-0-building-rootBlock-actionPanel-"
            "freeAccelerationLink\"><span><span>Ускорение</span></span></a>");
  EXPECT_EQ(ls[d + 29].find("Ускорить за"), std::string::npos);

  const int ore = find(ls, "<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/icons/ore.png?2\" "
                           "alt=\"Руда\" title=\"Руда\"/>");
  ASSERT_GE(ore, 0);
  EXPECT_EQ(ls[ore], "<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/icons/ore.png?2\" "
                     "alt=\"Руда\" title=\"Руда\"/> 120 &nbsp;&nbsp;</span>");
  // Here the page is compared with the site's own line builder, so this checks that the row is
  // present with the right amount, not its wording.
  EXPECT_EQ(ls[find(ls, "alt=\"Железо\" title=\"Железо\"/> ")],
            pages::metal_stock_line(Metal::iron, 7));

  const int lv = find(ls, "<span class=\"green2\">Шахта - ");
  ASSERT_GE(lv, 0);
  EXPECT_EQ(trimmed(ls[lv], "<span class=\"green2\">Шахта - ", "</span><br/>"), "2");
  // A mine that already has a level must not offer the build link.
  EXPECT_FALSE(has(ls, "href=\"building-upgrade/Mine\"><span><span>Построить</span></span>"));

  // The product cell has the lower-case alt "iron", while the stock line has the Russian name, so
  // this marker cannot hit the stock row by mistake.
  const int cell = find(ls, "src=\"/images/icons/iron.png?2\" alt=\"iron\"");
  ASSERT_GE(cell, 0);
  EXPECT_EQ(trimmed(ls[cell],
                    "<td class=\"vam\"><div class=\"nwr pr5 gray1\"><img class=\"rico vm\" "
                    "src=\"/images/icons/iron.png?2\" alt=\"iron\"/>&nbsp;",
                    "</div></td>"),
            "40");
  EXPECT_EQ(trimmed(ls[cell + 3], "<td><div class=\"value-block lh1\"><span><span>",
                    "</span></span></div></td>"),
            "01:02:03");

  // The free acceleration link ends the upgrade and answers the base page.
  const auto href = cut(ls[d + 26],
                        "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" "
                        "href=\"",
                        "\"><span><span>Ускорение</span></span></a>");
  ASSERT_TRUE(href);
  EXPECT_TRUE(has(split(get("/" + *href).body), "<title>База</title>"));
  // The upgrade started from level 2 and had 200 s left; the press completes it at once, with no
  // time passed.
  EXPECT_EQ(account().mine.level, 3);

  // With an hour left the acceleration is no longer free, so the two rows swap roles: text in row
  // 29, no free link in row 26.
  set_state({{"mine", {{"upgrade_left_s", 3600}}}});
  ls = split(get("/buildings").body);
  // d still comes from the first page, so this also demands that the mine's description has not
  // moved on the new page.
  EXPECT_NE(ls[d + 29].find("Ускорить за"), std::string::npos);
  EXPECT_EQ(ls[d + 26].find(">Ускорение<"), std::string::npos);
}

// Follows one mine from level 0 to collected ore, taking every link from the page before. The
// later figures depend on the earlier steps, so the order of the blocks matters.
TEST_F(SiteTest, MineLifeFromBuildToCollect) {
  sign_in();
  // Build: the "Построить" link, the purchase page, its buy link.
  auto ls = split(get("/buildings", "http").body);
  const int b = find(ls, "href=\"building-upgrade/Mine\"><span><span>Построить</span></span>");
  ASSERT_GE(b, 0);
  const auto buy_page = trimmed(ls[b],
                                "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but "
                                "border mb5\" href=\"",
                                "\"><span><span>Построить</span></span></a></td>");
  ASSERT_TRUE(buy_page);
  ls = split(get("/" + *buy_page).body);
  int u = find(ls, "ILinkListener-upgradeLink-link");
  ASSERT_GE(u, 0);
  auto link = trimmed(ls[u], "<a class=\"simple-but border mb5\" href=\"", "\">");
  ASSERT_TRUE(link);
  ASSERT_EQ(get("/building-upgrade/" + *link).status, 200);
  // The first level is bought with a single press, without a confirmation, and costs 100 of the
  // 1000 silver. Only the upgrade that follows asks for one.
  EXPECT_EQ(account().mine.level, 1);
  EXPECT_EQ(account().silver, 900);

  // Upgrade: buy, then confirm through the "../" link.
  ls = split(get("/building-upgrade/Mine").body);
  u = find(ls, "ILinkListener-upgradeLink-link");
  ASSERT_GE(u, 0);
  link = trimmed(ls[u], "<a class=\"simple-but border mb5\" href=\"", "\">");
  ls = split(get("/building-upgrade/" + *link).body);
  // The answer to the press offers only the confirmation; the buy link must be gone, so a reader
  // can tell the two pages apart.
  EXPECT_FALSE(has(ls, "ILinkListener-upgradeLink-link"));
  const int c = find(ls, "ILinkListener-confirmLink");
  ASSERT_GE(c, 0);
  // The lead stops at ".." and leaves the slash in the result, so the rest can be requested as it
  // is.
  const auto rest = trimmed(ls[c],
                            "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" "
                            "href=\"..",
                            "\"><span><span>да, подтверждаю</span></span></a>");
  ASSERT_TRUE(rest);
  ASSERT_TRUE(rest->starts_with("/"));

  // The fault hits one confirmation only. The first try must answer the long-pause page and change
  // nothing; the second, with the same link, must go through.
  ASSERT_EQ(post("/_sim/fault", R"({"path":"/building-upgrade/Mine","kind":"confirm_pause","count":1})",
                 "application/json").status, 200);
  EXPECT_TRUE(has(split(get(*rest).body), "<title>Вы сделали слишком большую паузу</title>"));
  EXPECT_EQ(account().mine.level, 1);
  EXPECT_FALSE(has(split(get(*rest).body), "<title>Вы сделали слишком большую паузу</title>"));
  EXPECT_EQ(account().mine.level, 2);
  // The second level costs 200: 900 becomes 700. A charge on the interrupted try as well would
  // show up here.
  EXPECT_EQ(account().silver, 700);

  // Production: the mine page's ore block, its start button, the running page.
  ls = split(get("/production/Mine").body);
  // The title line is the anchor for the ore block: the amount is one line below it, the time
  // three and the start button ten.
  const int t = find(ls, "<span class=\"green2\">Руда</span><br/>");
  ASSERT_GE(t, 0);
  EXPECT_EQ(cut(ls[t + 1], "Кол-во: <span class=\"green2\">", "</span><br/>"), "200");
  // 36000 / 11 is 3272.7 s; the fraction is dropped, and 3272 s is 54 min 32 s.
  EXPECT_EQ(ls[t + 3], "00:54:32");  // 3600 s × 10 / 11 at level 2
  const auto start = trimmed(ls[t + 10], "<a class=\"simple-but border\" href=\"",
                             "\"><span><span>Начать производство</span></span></a>");
  ASSERT_TRUE(start);
  // Which products are offered depends on the level: at level 2 iron is there and steel is not
  // yet.
  EXPECT_TRUE(has(ls, "<span class=\"green2\">Железо</span><br/>"));
  EXPECT_FALSE(has(ls, "<span class=\"green2\">Сталь</span><br/>"));
  ls = split(get("/production/" + *start).body);
  // While one product runs, no product on the page may keep its start button, not only the one
  // that was started.
  EXPECT_FALSE(has(ls, "><span><span>Начать производство</span></span></a>"));
  EXPECT_TRUE(has(ls, "<span class=\"green2\">Руда</span><br/>"));
  EXPECT_FALSE(has(ls, "<title>База</title>"));
  // A second start while the first runs is refused with the base page.
  EXPECT_TRUE(has(split(get("/production/Mine?0-2.ILinkListener-start-iron").body),
                  "<title>База</title>"));

  ls = split(get("/buildings").body);
  // The lower-case alt "ore" belongs to the running product's cell; the stock line names the ore
  // in Russian. The cell shows a production in progress, the collect link a finished one, and they
  // must not appear together.
  EXPECT_TRUE(has(ls, "src=\"/images/icons/ore.png?2\" alt=\"ore\""));
  EXPECT_FALSE(has(ls, "takeProductionLink"));

  // 55 minutes are 3300 s, just over the 3272 s that the production takes.
  pass_minutes(55);
  ls = split(get("/buildings").body);
  EXPECT_FALSE(has(ls, "src=\"/images/icons/ore.png?2\" alt=\"ore\""));
  // The number after "buildings-" is the place on the base page; the mine stands at place 0.
  const int k = find(ls, ".ILinkListener-buildings-0-building-rootBlock-actionPanel-takeProductionLink");
  ASSERT_GE(k, 0);
  const auto take = trimmed(ls[k], "<a class=\"simple-but border\" href=\"",
                            "\"><span><span>Забрать</span></span></a>");
  ASSERT_TRUE(take);
  EXPECT_TRUE(has(split(get("/" + *take).body), "<span class=\"green2\">Руда</span><br/>"));
  // stock[0] is the ore, and it receives the 200 that the mine page promised before the start.
  EXPECT_EQ(account().mine.stock[0], 200);
  // The page is fetched twice, once for the lines and once for the index. This fits together
  // because the clock stands still and fetching the page changes nothing on it.
  EXPECT_EQ(trimmed(split(get("/buildings").body)[find(split(get("/buildings").body),
                                                      "alt=\"Руда\" title=\"Руда\"/> ")],
                    "<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/icons/ore.png?2\" "
                    "alt=\"Руда\" title=\"Руда\"/> ",
                    " &nbsp;&nbsp;</span>"),
            "200");
}

// A test's own production time: the mine page shows it, a start lasts it, and then the base
// offers the collect link.
TEST_F(SiteTest, MineProductionTimeSetByControl) {
  sign_in();
  // production_s replaces the time that the level would give: two minutes, so that the run can be
  // followed in single-minute steps.
  set_state({{"mine", {{"level", 2}, {"production_s", 120}}}});
  auto ls = split(get("/production/Mine").body);
  const int t = find(ls, "<span class=\"green2\">Железо</span><br/>");
  ASSERT_GE(t, 0);
  EXPECT_EQ(ls[t + 3], "00:02:00");
  const auto start = trimmed(ls[t + 10], "<a class=\"simple-but border\" href=\"",
                             "\"><span><span>Начать производство</span></span></a>");
  ASSERT_TRUE(start);
  EXPECT_FALSE(has(split(get("/production/" + *start).body), "<title>База</title>"));

  pass_minutes(1);
  ls = split(get("/buildings").body);
  const int d = find(ls, "Производит ресурсы<br/>");
  ASSERT_GE(d, 0);
  // Halfway through, the cell three rows below the description names the product with its amount,
  // 100 iron at level 2, and six rows below it stands the time left.
  EXPECT_EQ(ls[d + 3], pages::product_cell_line(Metal::iron, 100));
  EXPECT_EQ(ls[d + 6], pages::time_cell_line("00:01:00"));
  EXPECT_FALSE(has(ls, "takeProductionLink"));
  // Exactly 120 s have now passed. The production counts as finished at that very moment, not only
  // after it.
  pass_minutes(1);
  EXPECT_TRUE(has(split(get("/buildings").body), "takeProductionLink"));

  const auto st = nlohmann::json::parse(get("/_sim/state?login=tanker").body);
  EXPECT_EQ(st["mine"]["production_s"], 120);
  // The control state agrees with the page: a finished production stays in the account, marked
  // ready, until it is collected.
  EXPECT_EQ(st["mine"]["production"]["ready"], true);
}

TEST_F(SiteTest, FaultsShapeTheAnswer) {
  sign_in();
  // Posts one fault and insists on it being accepted. A fault with count 1 is used up by the next
  // matching request, so each check below has to follow its own fault directly.
  const auto fault = [&](const nlohmann::json& j) {
    ASSERT_EQ(post("/_sim/fault", j.dump(), "application/json").status, 200);
  };
  fault({{"path", "/angar"}, {"kind", "status"}, {"status", 503}, {"count", 1}});
  EXPECT_EQ(get("/angar").status, 503);
  // The second request proves that the fault was spent and the page is back to normal.
  EXPECT_EQ(get("/angar").status, 200);

  // No count is given, so this fault stays until it is cleared.
  fault({{"path", "/angar"}, {"kind", "redirect_loop"}});
  const auto loop = get("/angar?x=1");
  EXPECT_EQ(loop.status, 302);
  // The path is matched without the query, but the redirect repeats the full target, so a client
  // that follows it comes back to the same address again and again.
  EXPECT_EQ(location(loop), "/angar?x=1");
  // The redirect loop has to be cleared here, or it would still apply to "/angar" in the checks
  // that follow.
  post("/_sim/fault/clear", "", "application/json");

  fault({{"path", "/angar"}, {"kind", "empty"}, {"count", 1}});
  EXPECT_TRUE(get("/angar").body.empty());
  fault({{"path", "/angar"}, {"kind", "drop"}, {"count", 1}});
  // A dropped connection cannot be shown in-process, so the answer carries a flag for it.
  EXPECT_TRUE(get("/angar").drop);
  fault({{"path", "/angar"}, {"kind", "lapsed"}, {"count", 1}});
  EXPECT_TRUE(has(split(get("/angar").body), "<title>Вы сделали слишком большую паузу</title>"));
  fault({{"path", "/angar"}, {"kind", "slow"}, {"delay_ms", 1500}, {"count", 1}});
  const auto slow = get("/angar");
  // The delay is handed over as a number in the answer, next to an otherwise normal page, so the
  // test can check it without measuring time.
  EXPECT_EQ(slow.delay_ms, 1500);
  EXPECT_TRUE(has(split(slow.body), "<title>Ангар</title>"));

  // One marker's lines left out, every other line kept in its order.
  const auto whole = split(get("/angar").body);
  fault({{"path", "/angar"}, {"kind", "drop_line"}, {"marker", ">Онлайн</a>: "}, {"count", 1}});
  const auto dropped = get("/angar");
  EXPECT_EQ(dropped.fault, "drop_line");
  const auto ls0 = split(dropped.body);
  EXPECT_FALSE(has(ls0, ">Онлайн</a>: "));
  // One line fewer, not a blanked one: everything below the dropped line moves up by one, which is
  // what upsets readers that count rows.
  EXPECT_EQ(ls0.size() + 1, whole.size());
  EXPECT_TRUE(has(ls0, "<title>Ангар</title>"));
  EXPECT_TRUE(has(split(get("/angar").body), ">Онлайн</a>: "));
  // This kind of fault needs a marker to know which line to leave out, so a request without one is
  // refused.
  EXPECT_EQ(post("/_sim/fault", R"({"path":"/angar","kind":"drop_line"})", "application/json").status, 400);

  fault({{"path", "/signin"}, {"kind", "no_form"}, {"count", 1}});
  EXPECT_FALSE(has(split(get("/signin").body), "<form w:id=\"loginForm\" id="));
  // A signed-in session gets no sign-in line on the main page, so the cookie goes first; otherwise
  // the check for a line without its link would have nothing to look at.
  cookie_.clear();
  fault({{"path", "/"}, {"kind", "no_href"}, {"count", 1}});
  const auto ls = split(get("/").body);
  // The marker must still be there while the link is not: this is the case of a reader that finds
  // its line but can cut no address from it.
  ASSERT_GE(find(ls, "w:id=\"showSigninLink\""), 0);
  EXPECT_FALSE(has(ls, "href=\"signin\""));
}

TEST_F(SiteTest, TimedOutageAndPasswordChange) {
  sign_in();
  // Every page refused for a while, then the site answers again by itself.
  ASSERT_EQ(post("/_sim/fault", R"({"kind":"status","status":503,"for_ms":2000})", "application/json").status, 200);
  EXPECT_EQ(get("/angar").status, 503);
  EXPECT_EQ(get("/buildings").status, 503);
  // The outage ends by the hand-moved clock. After exactly 2000 ms the site answers again, with no
  // clearing call.
  real_ms_ += 2000;
  EXPECT_EQ(get("/angar").status, 200);
  // A new password signs the account's sessions out; the old password is refused after it.
  set_state({{"password", "other"}});
  // The cookie is unchanged, but the session behind it no longer belongs to the account, so the
  // page is the same as for a visitor who never signed in.
  EXPECT_TRUE(has(split(get("/angar").body), "<title>Вы сделали слишком большую паузу</title>"));
  EXPECT_EQ(post("/" + std::string(pages::kLoginAction), "id1_hf_0=&login=tanker&password=secret").status, 200);
  // The new password restores access within the same walk; 302 against the 200 above shows which
  // of the two was accepted.
  EXPECT_EQ(post("/" + std::string(pages::kLoginAction), "id1_hf_0=&login=tanker&password=other").status, 302);
  EXPECT_TRUE(has(split(get("/angar").body), "<title>Ангар</title>"));
}

TEST_F(SiteTest, ControlStateAndLog) {
  // Adds an account beside the fixture's own one. No login is needed for the control calls.
  ASSERT_EQ(post("/_sim/account", R"({"login":"second","password":"pw"})", "application/json")
                .status,
            200);
  const auto st = nlohmann::json::parse(get("/_sim/state?login=second").body);
  // Player numbers run on: the fixture's account appears as 10000 in its links, so the next one
  // added is 10001.
  EXPECT_EQ(st["player"], 10001);
  EXPECT_EQ(st["gold"], 1250);
  EXPECT_EQ(st["mine"]["level"], 0);
  EXPECT_EQ(get("/_sim/state?login=nobody").status, 404);

  // Built by hand, since the helpers do not set the connection number, the peer or a user agent,
  // and all of these are to be found again in the log line.
  Request r;
  r.method = "POST";
  r.target = "/signin?0-1.IFormSubmitListener-loginForm";
  r.headers = {{"content-type", "application/x-www-form-urlencoded"}, {"user-agent", "x"}};
  // The body is percent-encoded: "%20" and "+" both stand for a space, so the log must show "sec
  // ond" and "p w".
  r.body = "id1_hf_0=&login=sec%20ond&password=p+w";
  r.conn = 7;
  r.peer = "127.0.0.2";
  const auto resp = site_.handle(r);
  // The third argument is the time stamp, passed in so that the expected value is fixed.
  const auto j = nlohmann::json::parse(site_.log_line(r, resp, 42));
  EXPECT_EQ(j["t"], 42);
  EXPECT_EQ(j["path"], r.target);
  // The order of the fields is logged as an array of its own, because a parsed nlohmann::json
  // object sorts its keys and would lose the order in which they were sent.
  EXPECT_EQ(j["form_order"], nlohmann::json::array({"id1_hf_0", "login", "password"}));
  EXPECT_EQ(j["form"]["login"], "sec ond");
  EXPECT_EQ(j["form"]["password"], "p w");
  EXPECT_EQ(j["headers"]["user-agent"], "x");
  EXPECT_EQ(j["conn"], 7);
  EXPECT_EQ(j["peer"], "127.0.0.2");
  // The login in this body does not exist, and a refused login answers 200.
  EXPECT_EQ(j["status"], 200);
}

// ---- arsenal, bank, polygon ----------------------------------------------

TEST_F(SiteTest, ArsenalLifeFromBuildToCollect) {
  sign_in();
  // Build: the arsenal still to build is headed by its own name, with the build link below.
  auto ls = split(get("/buildings").body);
  const int d = find(ls, "Производит снаряды, ремкомплекты<br/>");
  ASSERT_GE(d, 1);
  // The heading stands two lines above the description. An arsenal not yet built goes by a
  // different name there than a built one, as the checks after the purchase show.
  EXPECT_EQ(ls[d - 1 - 1], "<span class=\"green2\">Арсенал - 0</span><br/>");
  const auto buy_page = trimmed(ls[d + pages::block_rows::kBuild],
                                "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" href=\"",
                                "\"><span><span>Построить</span></span></a></td>");
  // Comparing the optional directly also covers a failed trim, because an empty optional never
  // equals a text.
  ASSERT_EQ(buy_page, "building-upgrade/Armory");
  ls = split(get("/" + *buy_page).body);
  auto link = trimmed(ls[find(ls, "ILinkListener-upgradeLink-link")], "<a class=\"simple-but border mb5\" href=\"", "\">");
  ASSERT_TRUE(link);
  get("/building-upgrade/" + *link);
  EXPECT_EQ(account().arsenal.level, 1);
  ls = split(get("/buildings").body);
  // From level 1 on the heading changes its name, so a reader must know both forms to find the
  // level.
  EXPECT_TRUE(has(ls, "<span class=\"green2\">Оружейная - 1</span><br/>"));
  EXPECT_FALSE(has(ls, "Арсенал - "));

  // Upgrade: buy, then confirm.
  ls = split(get("/building-upgrade/Armory").body);
  link = trimmed(ls[find(ls, "ILinkListener-upgradeLink-link")], "<a class=\"simple-but border mb5\" href=\"", "\">");
  ls = split(get("/building-upgrade/" + *link).body);
  const auto rest = trimmed(ls[find(ls, "ILinkListener-confirmLink")],
                            "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" href=\"..",
                            "\"><span><span>да, подтверждаю</span></span></a>");
  ASSERT_TRUE(rest);
  get(*rest);
  EXPECT_EQ(account().arsenal.level, 2);

  // The page: the stocks below "Моя амуниция", each product's start 10 below its title.
  set_state({{"arsenal", {{"he", 12}, {"ap", 13}, {"hc", 14}, {"repairkit", 15}}}});
  ls = split(get("/production/Armory").body);
  const int m = find(ls, "Моя амуниция");
  ASSERT_GE(m, 0);
  // The picture is part of the marker because the product's name also stands in its title line
  // further down the page.
  EXPECT_EQ(cut(ls[find(ls, "<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/shells/HollowCharge.png\" "
                            "alt=\"Кумулятивный снаряд\" title=\"Кумулятивный снаряд\"/> ")],
                "title=\"Кумулятивный снаряд\"/> ", " &nbsp;&nbsp;</span>"),
            "14");
  EXPECT_EQ(cut(ls[find(ls, "alt=\"Бронебойный снаряд\"")], "title=\"Бронебойный снаряд\"/> ", " &nbsp;&nbsp;</span>"),
            "13");
  EXPECT_EQ(cut(ls[find(ls, "<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/shells/repairkit.gif\"/> ")],
                "repairkit.gif\"/> ", "</span>"),
            "15");
  const int rk = find(ls, "<span class=\"green2\">Ремкомплект</span><br/>");
  ASSERT_GE(rk, 0);
  // As on the mine page, the start button is ten lines below the product's title.
  const auto start = trimmed(ls[rk + 10], "<a class=\"simple-but border\" href=\"",
                             "\"><span><span>Начать производство</span></span></a>");
  ASSERT_TRUE(start);
  const int hc = find(ls, "<span class=\"green2\">Кумулятивный снаряд</span><br/>");
  EXPECT_NE(ls[hc + 10].find(">Начать производство<"), std::string::npos);

  // Started: every product shows the busy markup; the block on "/buildings" the picture.
  ls = split(get("/production/" + *start).body);
  EXPECT_FALSE(has(ls, "<title>База</title>"));
  // Busy products keep their row: the markup changes in place, so the distance of ten still holds
  // while something is being made.
  EXPECT_EQ(ls[find(ls, "<span class=\"green2\">Ремкомплект</span><br/>") + 10], pages::kArsenalBusy);
  EXPECT_EQ(ls[find(ls, "<span class=\"green2\">Бронебойный снаряд</span><br/>") + 10].find("<a class=\"simple-but border\" href=\""),
            std::string::npos);
  ls = split(get("/buildings").body);
  EXPECT_EQ(ls[find(ls, "Производит снаряды, ремкомплекты<br/>") + 3], pages::shell_cell_line(Shell::repair_kit, 20));
  // A second start during a running production is refused with the base page, whichever product it
  // asks for.
  EXPECT_TRUE(has(split(get("/production/Armory?0-2.ILinkListener-start-hc").body), "<title>База</title>"));

  // Collected from its own page, 17 lines below "Моя амуниция", once the production is done.
  pass_minutes(30);
  ls = split(get("/production/Armory").body);
  // The collect link is also offered on the arsenal's own page, counted from the stock heading and
  // not from a product title.
  const auto take = cut(ls[find(ls, "Моя амуниция") + 17], "<a class=\"simple-but border\" href=\"",
                        "\"><span><span>Забрать</span></span></a>");
  ASSERT_TRUE(take);
  ls = split(get("/" + *take).body);
  EXPECT_FALSE(has(ls, "<title>Производство</title>"));
  EXPECT_TRUE(has(ls, "<span class=\"green2\">Ремкомплект</span><br/>"));
  // 15 repair kits were set above and the production adds 20.
  EXPECT_EQ(account().arsenal.stock[static_cast<int>(Shell::repair_kit)], 35);
}

TEST_F(SiteTest, BankModesProductionAndSilverPaidOut) {
  sign_in();
  set_state({{"silver", 1000}});
  // For the bank even the first level goes through the confirmation, unlike the mine and the
  // arsenal.
  buy_and_confirm("Bank");
  EXPECT_EQ(account().bank.level, 1);
  // The price of 200 leaves 800 of the 1000 silver set above.
  EXPECT_EQ(account().silver, 800);

  auto ls = split(get("/buildings").body);
  int d = find(ls, "Производит серебро<br/>");
  ASSERT_GE(d, 0);
  // With nothing running, row 11 links to the production page; the same row is checked again while
  // a production runs.
  EXPECT_NE(ls[d + 11].find(">Производство</span>"), std::string::npos);

  ls = split(get("/production/Bank").body);
  EXPECT_TRUE(has(ls, "<span class=\"green2\">Серебро</span><br/>"));
  // Both modes carry the same product title, so they are told apart by their amount lines, first
  // and second from the top.
  const int m1 = find(ls, "Кол-во: <span class=\"green2\">");
  ASSERT_GE(m1, 0);
  EXPECT_EQ(cut(ls[m1], "Кол-во: <span class=\"green2\">", "</span><br/>"), "100");
  EXPECT_EQ(ls[m1 + 2], "01:00:00");
  int m2 = -1;
  // find only ever gives the first match, so the second amount line is looked for by hand,
  // starting below the first one.
  for (int i = m1 + 2; i < static_cast<int>(ls.size()) && m2 < 0; ++i)
    if (ls[i].find("Кол-во: <span class=\"green2\">") != std::string::npos) m2 = i;
  ASSERT_GT(m2, m1);
  EXPECT_EQ(ls[m2 + 2], "04:00:00");
  // Nine lines below the amount, that is seven below the time line.
  const auto start = cut(ls[m1 + 2 + 7], "<a class=\"simple-but border\" href=\"",
                         "\"><span><span>Начать производство</span></span></a>");
  ASSERT_TRUE(start);
  ls = split(get("/production/" + *start).body);
  EXPECT_TRUE(has(ls, "<span class=\"green2\">Серебро</span><br/>"));
  EXPECT_FALSE(has(ls, ">Начать производство</span>"));
  // The same link pressed again meets the production it has just started, and the refusal is again
  // the base page.
  EXPECT_TRUE(has(split(get("/production/" + *start).body), "<title>База</title>"));

  // Running: the silver cell and the waiting time 10 lines below the description.
  pass_minutes(20);
  ls = split(get("/buildings").body);
  d = find(ls, "Производит серебро<br/>");
  EXPECT_EQ(ls[d + 3], pages::silver_cell_line(100));
  // Of the hour, 20 minutes are gone. The bank's time stands ten rows below the description, where
  // the mine has it at six.
  EXPECT_EQ(ls[d + 10], pages::time_cell_line("00:40:00"));
  EXPECT_EQ(ls[d + 11].find(">Производство</span>"), std::string::npos);

  // Finished: the collect link of place 1 pays the silver out.
  pass_minutes(40);
  ls = split(get("/buildings").body);
  // The bank stands at place 1, so its number keeps this marker from hitting the mine's collect
  // link.
  const int k = find(ls, ".ILinkListener-buildings-1-building-rootBlock-actionPanel-takeProductionLink");
  ASSERT_EQ(k, find(ls, "Производит серебро<br/>") + 9);
  // Silver also grows with time, so the balance is noted after the last move of the clock; the
  // difference of 100 is then the payout alone.
  const auto silver = account().silver;
  get("/" + *trimmed(ls[k], "<a class=\"simple-but border\" href=\"", "\"><span><span>Забрать</span></span></a>"));
  EXPECT_EQ(account().silver, silver + 100);
  EXPECT_FALSE(account().bank.production);
}

TEST_F(SiteTest, BankUpgradeAcceleratedForFree) {
  sign_in();
  // The upgrade takes 600 s and is free to finish within the last 300 s, so both states can be
  // reached by moving the clock once.
  set_state({{"silver", 5000}, {"bank", {{"level", 1}, {"upgrade_time_s", 600}, {"free_accel_s", 300}}}});
  buy_and_confirm("Bank");
  auto ls = split(get("/buildings").body);
  int d = find(ls, "Производит серебро<br/>");
  // Right after the purchase all 600 s are left, more than the free 300, so the paid acceleration
  // shows.
  EXPECT_NE(ls[d + 29].find("Ускорить за"), std::string::npos);
  // 360 s later 240 s remain, which is inside the free window.
  pass_minutes(6);
  ls = split(get("/buildings").body);
  d = find(ls, "Производит серебро<br/>");
  const auto href = trimmed(ls[d + 26], "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" href=\"",
                            "\"><span><span>Ускорение</span></span></a>");
  ASSERT_TRUE(href);
  // The bank's free link ends in freeBoostLink, while the mine's ends in freeAccelerationLink, so
  // a reader cannot use one marker for both.
  EXPECT_NE(href->find(".ILinkListener-buildings-1-building-rootBlock-actionPanel-freeBoostLink"), std::string::npos);
  get("/" + *href);
  EXPECT_EQ(account().bank.level, 2);
}

TEST_F(SiteTest, PolygonFreeBoostRunsAndEnds) {
  sign_in();
  // Before the building exists its page shows no boosts at all.
  EXPECT_FALSE(has(split(get("/polygon").body), ">усиление атаки<"));
  buy_and_confirm("Polygon");
  EXPECT_EQ(account().polygon.level, 1);
  auto ls = split(get("/buildings").body);
  EXPECT_TRUE(has(ls, "<span class=\"green2\">Полигон - 1</span><br/>"));

  ls = split(get("/polygon").body);
  EXPECT_TRUE(has(ls, "<title>Полигон</title>"));
  const int row = find(ls, ">увеличение прочности<");
  ASSERT_GE(row, 0);
  // The boost promises +15, and the hangar must show the same: durability goes from 70 to 85 while
  // it runs.
  EXPECT_EQ(cut(ls[row + 1], "<span class=\"green2\">+", " на "), "15");
  const auto take = cut(ls[row + 8], "<a class=\"simple-but border\" href=\"",
                        "\"><span><span>Получить бесплатно</span></span></a>");
  ASSERT_TRUE(take);
  get("/" + *take);
  ls = split(get("/polygon").body);
  const int active = find(ls, "<span>Активно</span>");
  // The active mark appears one row below the place where the free button stood, inside the same
  // boost's block.
  ASSERT_EQ(active, row + 9);
  EXPECT_EQ(cut(ls[find(ls, ">Осталось: ")], ">Осталось: ", "</span>"), "01:00:00");
  // One running boost takes the free button away from every boost on the page, not only from its
  // own.
  EXPECT_FALSE(has(ls, "Получить бесплатно"));
  EXPECT_TRUE(has(split(get("/angar").body), "Прочность <span class=\"green2\">85</span>"));

  // A minute more than the hour, so the boost has ended, the buttons are back and the hangar shows
  // the plain 70 again.
  pass_minutes(61);
  ls = split(get("/polygon").body);
  EXPECT_FALSE(has(ls, "<span>Активно</span>"));
  EXPECT_TRUE(has(ls, "Получить бесплатно"));
  EXPECT_TRUE(has(split(get("/angar").body), "Прочность <span class=\"green2\">70</span>"));
}

// ---- The market, the fuel store and the laboratory ---------------------------

constexpr std::string_view kPriceMark = "alt=\"Серебро\" title=\"Серебро\"> ";
// The longer form of the price line's start. The short marker above finds the line, and this one
// is trimmed off to leave the bare number.
constexpr std::string_view kPriceLead =
    "<img class=\"ico vm\" src=\"/images/icons/silver.png?2\" alt=\"Серебро\" title=\"Серебро\"> ";
constexpr int kButtonAbovePrice = 15;  // the buy button, counted up from the price line
constexpr std::string_view kBuyLead = "<a class=\"simple-but border mb5\" href=\"";
constexpr std::string_view kFuelLead =
    "<img class=\"ico vm\" src=\"/images/icons/fuel.png?2\" alt=\"Топливо\" title=\"Топливо\"> ";
// The complete line, so it matches only when the link stands in its cell exactly like this.
constexpr std::string_view kLabBuild =
    "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" "
    "href=\"building-upgrade/Laboratory\"><span><span>Построить</span></span></a></td>";

TEST_F(SiteTest, MarketFuelStoreLaboratoryOnBuildings) {
  sign_in();
  auto ls = split(get("/buildings").body);
  // Captures ls by reference, so after ls is assigned again the same lambda reads the new page. A
  // missing heading gives an empty optional instead of indexing with -1.
  const auto level = [&](std::string_view lead) {
    const int i = find(ls, lead);
    return i < 0 ? std::nullopt : trimmed(ls[i], lead, "</span><br/>");
  };
  EXPECT_GE(find(ls, "<span class=\"green2\">Рынок -"), 0);
  EXPECT_EQ(level("<span class=\"green2\">Рынок - "), "0");
  EXPECT_EQ(level("<span class=\"green2\">Склад топлива - "), "0");
  EXPECT_EQ(level("<span class=\"green2\">Лаборатория - "), "0");
  EXPECT_TRUE(has(ls, kLabBuild));
  // While the three buildings are still at level 0 the base page has no fuel figure of this form;
  // it is expected only after the levels are set below.
  EXPECT_FALSE(has(ls, kFuelLead));

  set_state({{"fuel", 222}, {"market", {{"level", 2}}}, {"fuel_store", {{"level", 3}}}, {"laboratory", {{"level", 1}}}});
  ls = split(get("/buildings").body);
  EXPECT_EQ(level("<span class=\"green2\">Рынок - "), "2");
  EXPECT_EQ(level("<span class=\"green2\">Склад топлива - "), "3");
  EXPECT_FALSE(has(ls, kLabBuild));
  const int f = find(ls, kFuelLead);
  ASSERT_GE(f, 0);
  EXPECT_EQ(trimmed(ls[f], kFuelLead, ""), "222");
  // The fuel store's own page holds its control text.
  EXPECT_TRUE(has(split(get("/fuelStore").body), "<span class=\"green2\">Склад топлива - 3</span><br/>"));
  // The mine's block still reads as before.
  EXPECT_GE(find(ls, "Производит ресурсы<br/>"), 0);
}

TEST_F(SiteTest, MarketSellsGoldAlongItsLadder) {
  sign_in();
  // 700 silver is chosen to pay for four steps and then fall short of the fifth.
  set_state({{"silver", 700}, {"gold", 0}, {"market", {{"level", 1}}}});
  std::vector<std::string> prices;
  auto ls = split(get("/market").body);
  EXPECT_TRUE(has(ls, "<title>Рынок</title>"));
  EXPECT_FALSE(has(ls, "Минимальная цена через "));
  // The bound of ten only keeps a wrong page from looping forever; the normal way out is the break
  // when no buy button is offered.
  for (int n = 0; n < 10; ++n) {
    const int k = find(ls, kPriceMark);
    ASSERT_GE(k, kButtonAbovePrice);
    // The price is noted before the button is looked for, so the last entry is the one that could
    // not be paid.
    prices.push_back(*trimmed(ls[k], kPriceLead, ""));
    const auto href = cut(ls[k - kButtonAbovePrice], kBuyLead, "\"><span><span>Получить ");
    if (!href) break;
    ls = split(get("/" + *href).body);
  }
  // 10 + 50 + 100 + 500 bought; 1000 is more than the 40 silver left.
  EXPECT_EQ(prices, (std::vector<std::string>{"10", "50", "100", "500", "1000"}));
  // 700 - 660 leaves 40 silver. The four purchases together brought 40 gold.
  EXPECT_EQ(account().silver, 40);
  EXPECT_EQ(account().gold, 40);
  const int w = find(ls, "Минимальная цена через ");
  ASSERT_GE(w, 0);
  // After a purchase the page counts down to the lowest price; before the first one this line was
  // absent.
  EXPECT_EQ(trimmed(ls[w], "Минимальная цена через ", ""), "04:00:00");
  // 240 minutes are exactly the four hours shown, and the ladder is back at its first price of 10.
  pass_minutes(240);
  ls = split(get("/market").body);
  EXPECT_EQ(*trimmed(ls[find(ls, kPriceMark)], kPriceLead, ""), "10");
  EXPECT_FALSE(has(ls, "Минимальная цена через "));
}

TEST_F(SiteTest, MarketServerErrorFault) {
  sign_in();
  set_state({{"market", {{"level", 1}}}});
  ASSERT_EQ(post("/_sim/fault", R"({"path":"/market","kind":"server_error","count":1})", "application/json").status,
            200);
  auto ls = split(get("/market").body);  // the page itself is not shaped
  const int k = find(ls, kPriceMark);
  ASSERT_GE(k, 0);
  const auto href = cut(ls[k - kButtonAbovePrice], kBuyLead, "\"><span><span>Получить ");
  ASSERT_TRUE(href);
  // The error page comes with status 200, so only its text gives it away. The purchase must not
  // have happened, which the unchanged step shows.
  const auto err = get("/" + *href);
  EXPECT_EQ(err.status, 200);
  EXPECT_EQ(err.fault, "server_error");
  EXPECT_TRUE(has(split(err.body), "Ошибка на сервере. Сообщение админу уже отправлено."));
  EXPECT_EQ(account().market.step, 0);
  get("/" + *href);
  // The fault was good for one press, and the same link still works afterwards.
  EXPECT_EQ(account().market.step, 1);
}

TEST_F(SiteTest, BuildingsBoughtWithConfirmation) {
  sign_in();
  set_state({{"silver", 1000}});
  for (const std::string code : {"Market", "FuelStorage"}) {
    SCOPED_TRACE(code);
    // The first round builds level 1 for 100 silver and the second buys level 2 for 200. Unlike
    // the mine, both buildings ask for a confirmation each time.
    for (int want = 1; want <= 2; ++want) {
      auto ls = split(get("/building-upgrade/" + code).body);
      const int b = find(ls, "ILinkListener-upgradeLink-link");
      ASSERT_GE(b, 0);
      const auto buy = trimmed(ls[b], kBuyLead, "\">");
      ASSERT_TRUE(buy);
      ls = split(get("/building-upgrade/" + *buy).body);
      EXPECT_FALSE(has(ls, "ILinkListener-upgradeLink-link"));
      const int c = find(ls, "ILinkListener-confirmLink");
      ASSERT_GE(c, 0);
      const auto confirm = trimmed(ls[c], "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" href=\"..",
                                   "\"><span><span>да, подтверждаю</span></span></a>");
      ASSERT_TRUE(confirm);
      EXPECT_TRUE(has(split(get(*confirm).body), "<title>База</title>"));
    }
  }
  EXPECT_EQ(account().market.level, 2);
  EXPECT_EQ(account().fuel_store.level, 2);
  // Two buildings at 100 + 200 each take 600, so 400 must be left.
  EXPECT_EQ(account().silver, 1000 - 2 * (100 + 200));
}

TEST_F(SiteTest, LaboratoryBuysAtOnce) {
  sign_in();
  // 350 silver covers 100 + 200 and leaves 50, too little for a third level.
  set_state({{"silver", 350}});
  for (int want = 1; want <= 2; ++want) {
    auto ls = split(get("/building-upgrade/Laboratory").body);
    const int b = find(ls, "<a class=\"simple-but border mb5\" href=\"Laboratory?");
    ASSERT_GE(b, 0);
    const auto buy = trimmed(ls[b], kBuyLead, "\">");
    ASSERT_TRUE(buy);
    get("/building-upgrade/" + *buy);
    // The level rises with the single press; no confirmation page comes in between.
    EXPECT_EQ(account().laboratory.level, want);
  }
  // 50 silver left: no link any more.
  EXPECT_FALSE(has(split(get("/building-upgrade/Laboratory").body), "href=\"Laboratory?"));
}

// ---- hangar activities ----

// The convoy walked as the bot walks it: a convoy kind, scouting, masking, the fight; the
// scouting award exactly 23 lines below its mission, paid once; the glory at the line's end.
TEST_F(SiteTest, ConvoyStepsAwardsAndGlory) {
  sign_in();
  // The pause of 300 s is expected after the fight as "00:05:00" and is waited out at the end.
  set_state({{"convoy", {{"cooldown_s", 300}}}});
  const std::string award_lead = "<a class=\"simple-but border\" href=\"";
  const std::string award_trail = "\"><span><span>Получить награду</span></span></a>";
  auto ls = split(get("/convoy").body);
  EXPECT_TRUE(has(ls, "<title>Конвой</title>"));
  const std::string glory = "alt=\"Слава\" title=\"Слава\"> ";
  // The glory figure has no closing text, so the check is that the line ends with it.
  EXPECT_TRUE(ls[find(ls, glory)].ends_with(glory + "0"));
  const auto kind = cut(ls[find(ls, ">ОБЫЧНЫЕ<")], "<a href=\"",
                        "\" class=\"simple-but gray\"><span><span>ОБЫЧНЫЕ</span></span></a>");
  ASSERT_TRUE(kind);
  ls = split(get("/" + *kind).body);
  const int s = find(ls, ".ILinkListener-root-findEnemy\"");
  ASSERT_GE(s, 0);
  const auto scout = trimmed(ls[s], "<div class=\"bot\"><a class=\"simple-but border\" w:id=\"findEnemy\" href=\"",
                             "\"><span><span>Начать разведку</span></span></a></div>");
  ASSERT_TRUE(scout);
  ls = split(get("/" + *scout).body);
  const std::string fight_trail = "\"><span><span>В БОЙ!</span></span></a></div>";
  // The masking step and the fight share the caption "В БОЙ!"; they differ in the w:id and in the
  // red class, which the leads here and below tell apart.
  const auto mask = cut(ls[find(ls, "<span>В БОЙ!</span>")],
                        "<div class=\"bot\"><a class=\"simple-but border\" w:id=\"startMasking\" href=\"", fight_trail);
  ASSERT_TRUE(mask);
  const int m = find(ls, "Проведи разведку в конвое<br/>");
  ASSERT_GE(m, 0);
  EXPECT_EQ(find(ls, "ILinkListener-missions-cc-0-c-awardLink"), m + 23);
  // The award link is kept and used only after the fight, so it must remain valid over the pages
  // in between.
  const auto award = trimmed(ls[m + 23], award_lead, award_trail);
  ASSERT_TRUE(award);
  ls = split(get("/" + *mask).body);
  const auto fight = cut(ls[find(ls, "<span>В БОЙ!</span>")],
                         "<div class=\"bot\"><a class=\"simple-but border red\" w:id=\"startFight\" href=\"", fight_trail);
  ASSERT_TRUE(fight);
  ls = split(get("/" + *fight).body);
  EXPECT_TRUE(has(ls, "Следующий конвой через: 00:05:00"));
  EXPECT_FALSE(has(ls, "<span>В БОЙ!</span>"));
  EXPECT_TRUE(ls[find(ls, glory)].ends_with(glory + "15"));
  get("/" + *award);
  get("/" + *award);
  // The award is pressed twice but paid once: 15 from the fight plus a single award, and one claim
  // counted. The gold stays as it was.
  EXPECT_EQ(account().act.convoy.glory, 15 + activities::kConvoyAwardGlory);
  EXPECT_EQ(account().gold, 1250);
  EXPECT_EQ(account().act.convoy.claims, 1);
  EXPECT_EQ(account().act.convoy.fights, 1);
  EXPECT_EQ(account().act.convoy.scoutings, 1);
  // Six frags: the second mission's award, by its own marker.
  set_state({{"convoy", {{"frags", 6}}}});
  ls = split(get("/convoy").body);
  const int f = find(ls, ".ILinkListener-missions-cc-1-c-awardLink");
  ASSERT_GE(f, 0);
  // The mission already paid must not offer its award again next to the new one.
  EXPECT_FALSE(has(ls, ".ILinkListener-missions-cc-0-c-awardLink"));
  get("/" + trimmed(ls[f], award_lead, award_trail).value_or("?"));
  EXPECT_EQ(account().act.convoy.claims, 2);
  pass_minutes(5);
  EXPECT_TRUE(has(split(get("/convoy").body), ">ОБЫЧНЫЕ<"));
}

TEST_F(SiteTest, PvpShowsItsUpdateTime) {
  sign_in();
  set_state({{"pvp", {{"period_s", 600}}}});
  const auto ls = split(get("/pvp").body);
  EXPECT_TRUE(has(ls, "/> Битва мастеров <"));
  const auto t = cut(ls[find(ls, "Обновление через: ")], "Обновление через: ", " (");
  ASSERT_TRUE(t);
  // The time until the update depends on where the clock stands in the period, so only its form
  // and range are checked: with a period of 600 s it cannot exceed ten minutes.
  EXPECT_TRUE(std::regex_match(*t, std::regex("00:(0\\d|10):\\d\\d"))) << *t;
  EXPECT_EQ(account().act.pvp.views, 1);
}

// Each mission's award stands at its own distance below its text, and pays once.
TEST_F(SiteTest, MissionsAwardsAtTheirDistances) {
  sign_in();
  nlohmann::json done = nlohmann::json::object();
  // Marks all missions as done by the key that each one has, so a mission added later is included
  // without changing this loop.
  for (int i = 0; i < kMissionCount; ++i) done[std::string(mission_info(i).key)] = true;
  set_state({{"missions", done}});
  const auto ls = split(get("/missions/").body);
  EXPECT_TRUE(has(ls, "<title>Миссии</title>"));
  // The distance from a mission's text to its award is mostly 23 lines, but two missions have
  // their own: 25 and 19.
  const std::pair<std::string_view, int> rows[] = {
      {"Проведи одно наступательное сражение<br/>", 23}, {"Проведи одну войну<br/>", 23},
      {"Проведи 5 боев<br/>", 23},       {"Победи 6 раз подряд<br/>", 25},
      {"Уничтожь в бою 10 танков<br/>", 23}, {"Проведи одну схватку<br/>", 23},
      {"Произведи на базе 10 ресурсов<br/>", 23}, {"Уничтожь в бою 3 танка<br/>", 23},
      {"Получи топливо в дивизии<br/>", 19}, {"Прокачай экипаж на 100 опыта экипажа<br/>", 23},
  };
  for (const auto& [text, row] : rows) {
    const int i = find(ls, text);
    ASSERT_GE(i, 0) << text;
    EXPECT_NE(ls[i + row].find(">Получить награду</"), std::string::npos) << text;
    // All other rows of the mission must be free of the button, so a reader that counts with the
    // wrong distance finds nothing instead of another award.
    for (int r = 1; r < pages::kMissionRows; ++r) {
      if (r == row) continue;
      EXPECT_EQ(ls[i + r].find("Получить награду"), std::string::npos) << text << " " << r;
    }
  }
  const int d = find(ls, ".ILinkListener-missions-cc-0-c-awardLink");
  ASSERT_GE(d, 0);
  const auto link = trimmed(ls[d], "<a class=\"simple-but border\" href=\"",
                            "\"><span><span>Получить награду</span></span></a>");
  ASSERT_TRUE(link);
  get("/missions/" + *link);
  get("/missions/" + *link);
  // Two presses of the same link give one claim and the gold of one award.
  EXPECT_EQ(account().act.missions.claims, 1);
  EXPECT_EQ(account().gold, 1250 + activities::kMissionAwardGold);
  EXPECT_FALSE(has(split(get("/missions/").body), ".ILinkListener-missions-cc-0-c-awardLink"));
}

// A quick fight as the bot fights it: the first opponent, "Добить", "Уничтожить", 30 fuel a shot.
TEST_F(SiteTest, QuickFightSpendsFuelPerShot) {
  sign_in();
  set_state({{"fuel", 300}});
  const std::string lead = "<a class=\"simple-but border\" href=\"";
  auto hangar = split(get("/angar").body);
  const auto enter = cut(hangar[find(hangar, "<span>В бой!</span>")], "<a class=\"simple-but border mb1\" href=\"",
                         "\"><span><span>В бой!</span></span></a>");
  // The hangar's link is relative and bare, so the battle page is requested as "/battle".
  ASSERT_EQ(enter, "battle");
  auto ls = split(get("/" + *enter).body);
  const auto opponent = cut(ls[find(ls, "opponents-opponents-0")], "<td class=\"cntr\"><a href=\"",
                            "\"><img class=\"tank-img\" alt=\"tank\" src=\"/tankimg?");
  ASSERT_TRUE(opponent);
  ls = split(get("/" + *opponent).body);
  const auto finish = cut(ls[find(ls, "<span>Добить</span>")], lead, "\"><span><span>Добить</span></span></a>");
  ASSERT_TRUE(finish);
  ls = split(get("/" + *finish).body);
  // Each shot costs 30 fuel: 300, then 270 after the first button and 240 after the second.
  EXPECT_EQ(account().fuel, 270);
  const auto destroy = cut(ls[find(ls, "<span>Уничтожить</span>")], lead, "\"><span><span>Уничтожить</span></span></a>");
  ASSERT_TRUE(destroy);
  ls = split(get("/" + *destroy).body);
  EXPECT_EQ(account().fuel, 240);
  // After the second shot the opponent is destroyed, and the button for it must be gone.
  EXPECT_FALSE(has(ls, "<span>Уничтожить</span>"));
  const auto& b = account().act.battle;
  EXPECT_EQ(b.shots, 2);
  EXPECT_EQ(b.fights, 1);
  EXPECT_EQ(b.kills, 1);

  // Revenge in place of both buttons; without fuel no shot; broken buttons under "no_href".
  set_state({{"battle", {{"revenge", true}}}, {"fuel", 40}});
  get("/battle");
  ls = split(get("/" + *opponent).body);
  const auto revenge = cut(ls[find(ls, "<span>Взять реванш</span>")], lead, "\"><span><span>Взять реванш</span></span></a>");
  ASSERT_TRUE(revenge);
  ls = split(get("/" + *revenge).body);
  // 40 fuel pays for one shot and leaves 10, which is too little for the next.
  EXPECT_EQ(account().fuel, 10);
  // The refused press must answer with the fuel notice and leave the count of shots at three: the
  // two from the first fight and one revenge.
  ls = split(get("/" + *cut(ls[find(ls, "<span>Взять реванш</span>")], lead, "\"")).body);
  EXPECT_TRUE(has(ls, "Недостаточно топлива"));
  EXPECT_EQ(account().act.battle.shots, 3);
  Fault f;
  f.path = "/battle";
  f.kind = "no_href";
  // The fault is handed to the site directly here, without the control address.
  site_.add_fault(f);
  ls = split(get("/battle").body);
  EXPECT_FALSE(cut(ls[find(ls, "opponents-opponents-0")], "<td class=\"cntr\"><a href=\"", "\""));
}

// Needs no site: it checks the block's own layout rule, that row numbers count from the
// description line whichever other rows are filled.
TEST(BuildingBlock, KeepsItsRowsInPlace) {
  pages::BuildingBlock b("<span class=\"green2\">Банк - 1</span><br/>", "Производит серебро<br/>");
  b.put(10, "ten");
  b.put(29, "twenty-nine");
  Lines out;
  b.render(out);
  const int d = find(out, "Производит серебро<br/>");
  ASSERT_GE(d, 0);
  EXPECT_EQ(out[d + 10], "ten");
  EXPECT_EQ(out[d + 29], "twenty-nine");
  // Row 29 is the last one used, so the block must reach at least that far: d + 30 lines in total.
  EXPECT_GE(out.size(), static_cast<std::size_t>(d + 30));
}

// The battles read as the bots read them: line 113 of the overview, the countdown after
// "<span>до начала " up to " (", the fight page's links and the maneuver button's seconds.
TEST_F(SiteTest, BattleRegistrationCountdownAndFight) {
  sign_in();
  // A battle every 600 s that lasts 240 s, with 20 s between maneuvers; the times expected below
  // all follow from these three numbers.
  ASSERT_EQ(post("/_sim/battles", R"({"every_s":600,"duration_s":240,"maneuver_s":20})", "application/json")
                .status,
            200);
  const std::string apply_lead = "<a class=\"simple-but border\" href=\"";
  const std::string apply_trail =
      ".ILinkListener-currentOverview-apply\"><span><span>Взвод, подъем! В атаку!</span></span></a>";
  // Reads the button by its fixed row, so the page must have more than 113 lines, which is
  // asserted before the first use. The trail takes in the end of the link, leaving just "pve?0-1"
  // or the like.
  const auto button = [&](const Lines& ls) { return trimmed(ls[pve::kApplyRow], apply_lead, apply_trail); };
  const auto countdown = [&](const Lines& ls) {
    const int i = find(ls, "<span>до начала ");
    return i < 0 ? std::optional<std::string>{} : cut(ls[i], "<span>до начала ", " (");
  };
  const auto pve_state = [&] { return nlohmann::json::parse(get("/_sim/state?login=tanker").body)["pve"]; };

  // 1 700 000 000 s of game time: the next battle (every 600 s) starts in 400 s.
  auto ls = split(get("/pve").body);
  ASSERT_GT(ls.size(), static_cast<std::size_t>(pve::kApplyRow));
  EXPECT_TRUE(has(ls, "<title>Сражения</title>"));
  EXPECT_EQ(button(ls), "pve?0-1");
  // 1 700 000 000 leaves 200 when divided by 600, so 400 s remain, which is 6 min 40 s.
  EXPECT_EQ(countdown(ls), "00:06:40");

  // A refused press answers the overview with the button's new link.
  set_state({{"pve", {{"refuse_apply", 1}}}});
  ls = split(get("/pve?0-1.ILinkListener-currentOverview-apply").body);
  // The number after the question mark has gone up, so the next press must use the link from this
  // answer and not the old one.
  EXPECT_EQ(button(ls), "pve?1-1");
  ls = split(get("/" + *button(ls) + ".ILinkListener-currentOverview-apply").body);
  ASSERT_GT(ls.size(), static_cast<std::size_t>(pve::kApplyRow));
  // Once registered, the row itself is still there but holds no button, and the countdown goes on.
  EXPECT_EQ(ls[pve::kApplyRow].find("ILinkListener-currentOverview-apply"), std::string::npos);
  EXPECT_EQ(countdown(ls), "00:06:40");
  auto st = pve_state();
  EXPECT_EQ(st["registered"], true);
  EXPECT_EQ(st["starts_in_s"], 400);
  EXPECT_EQ(st["refused"], 1);
  EXPECT_EQ(st["registrations"], 1);

  // The battle begins: the fight page, without a countdown.
  real_ms_ += 400'000;
  ls = split(get("/pve").body);
  EXPECT_FALSE(countdown(ls));
  EXPECT_TRUE(has(ls, "href=\"pve?6-1.ILinkListener-currentControl-attackRegularShellLink\""));
  EXPECT_TRUE(has(ls, "href=\"pve?19-0.ILinkListener-currentControl-repairLink\""));
  const int m = find(ls, "<span>Маневр</span>");
  ASSERT_GE(m, 0);
  const auto href = cut(ls[m], "<a href=\"", "\" class=\"simple-but blue\"><span><span>Маневр</span></span></a>");
  ASSERT_TRUE(href);
  EXPECT_TRUE(href->ends_with("ILinkListener-currentControl-maneuverLink"));
  // The three presses differ in the number after "6-", and the state below lists exactly these
  // numbers in the order in which they came.
  for (int n = 1; n <= 3; ++n)
    get("/pve?6-" + std::to_string(n) + ".ILinkListener-currentControl-attackRegularShellLink");
  get("/pve?19-0.ILinkListener-currentControl-repairLink");
  ls = split(get("/" + *href).body);
  const int cd = find(ls, "-currentControl-maneuverLink");
  ASSERT_GE(cd, 0);
  EXPECT_EQ(cut(ls[cd], "ILinkListener-currentControl-maneuverLink\" class=\"simple-but blue\"><span><span>",
                " секунд</span></span></a>"),
            "20");
  get("/" + *href);  // still cooling down: not a maneuver
  st = pve_state();
  EXPECT_EQ(st["in_fight"], true);
  EXPECT_EQ(st["shots"], nlohmann::json::array({1, 2, 3}));
  EXPECT_EQ(st["repairs"], 1);
  // The maneuver link was pressed twice without the clock moving, and only the first press counts.
  EXPECT_EQ(st["maneuvers"], 1);
  EXPECT_EQ(st["fights"], 1);

  // Knocked out: the text, and no control links any more.
  set_state({{"pve", {{"damage_per_min", 6000}}}});
  // 6000 damage a minute is 100 a second, so two seconds bring 200, enough to knock the tank out.
  real_ms_ += 2'000;
  ls = split(get("/pve?6-4.ILinkListener-currentControl-attackRegularShellLink").body);
  EXPECT_TRUE(has(ls, ">Ваш танк подбит."));
  EXPECT_FALSE(has(ls, "-currentControl-"));
  // The shot sent after the knock-out is counted as stray and does not join the list of shots.
  EXPECT_EQ(pve_state()["stray"], 1);

  // The battle's end: the overview with the button again; the next battle starts 600 s after this one.
  real_ms_ += 238'000;
  ls = split(get("/pve").body);
  EXPECT_EQ(button(ls), "pve?1-1");
  // The next battle starts 600 s after this one did, and 240 s of that are gone: 360 s are left.
  EXPECT_EQ(countdown(ls), "00:06:00");
  st = pve_state();
  EXPECT_EQ(st["registered"], false);
  // The registration ends with the battle, but the record of its shots is kept for reading
  // afterwards.
  EXPECT_EQ(st["shots"], nlohmann::json::array({1, 2, 3}));
}

TEST_F(SiteTest, BattleTimetableShiftMovesRegistrations) {
  sign_in();
  get("/pve?0-1.ILinkListener-currentOverview-apply");
  const auto state = [&] { return nlohmann::json::parse(get("/_sim/state?login=tanker").body)["pve"]; };
  // 1 700 000 000 leaves 800 when divided by 1800, so 1000 s remain.
  EXPECT_EQ(state()["starts_in_s"], 1000);  // the default timetable: every 1800 s
  const auto set = post("/_sim/battles", R"({"every_s":600,"duration_s":60,"next_in_s":45})", "application/json");
  ASSERT_EQ(set.status, 200);
  EXPECT_EQ(nlohmann::json::parse(set.body)["next_start_in_s"], 45);
  // The registration was made for the battle in 1000 s and must follow the timetable to the new
  // one, without another press.
  EXPECT_EQ(state()["starts_in_s"], 45);
  real_ms_ += 45'000;
  EXPECT_EQ(state()["in_fight"], true);
  // A battle of 90 s cannot fit into a timetable with one every 60 s, so the setting is refused.
  EXPECT_EQ(post("/_sim/battles", R"({"every_s":60,"duration_s":90})", "application/json").status, 400);
}

}  // namespace
}  // namespace game_sim
