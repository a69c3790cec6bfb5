/*
 * Turns a parsed request into a response for the simulated game. Site::handle splits the target
 * and sends /_sim paths to the control requests; for the rest it finds the account behind the
 * session cookie, lets injected faults replace or delay the answer, and otherwise has game() pick
 * a page method that applies the rules and renders the result. Control requests and pages meet in
 * shared state: the world's accounts, the session table, the fault list and the clock. Fault
 * deadlines run on real time while the rules get game time. Nothing here locks, so calls must come
 * from one thread, as they do from the server's loop.
 */
#include "site.hpp"

#include <algorithm>
#include <cctype>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base_pages.hpp"
#include "market_fuel_labor_pages.hpp"
#include "battle_pages.hpp"
#include "pages.hpp"

namespace game_sim {

namespace {

constexpr std::string_view kSessionCookie = "JSESSIONID";
constexpr std::string_view kHtml = "text/html; charset=UTF-8";
constexpr std::string_view kJson = "application/json; charset=UTF-8";

// A text shorter than the prefix is no error: substr clamps to its end and the comparison fails.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// The text that follows `prefix` in the query, e.g. the metal after "ILinkListener-start-".
std::string after(std::string_view query, std::string_view prefix) {
  // The text ends at the next '&', '?' or '=', so with the prefix "-start-" the query
  // "x-start-iron&b=1" gives "iron". With no such character `end` is npos and the rest is taken
  // whole. A missing prefix and nothing after it both give an empty string.
  const auto pos = query.find(prefix);
  if (pos == std::string_view::npos) return {};
  auto rest = query.substr(pos + prefix.size());
  const auto end = rest.find_first_of("&?=");
  return std::string(rest.substr(0, end));
}

// The kinds POST /_sim/fault accepts. Those in answer_fault() replace the whole answer, "slow"
// adds delay, "drop_line" edits a finished page, and the others take effect where code asks
// take_fault() for them by name.
const std::vector<std::string_view> kFaultKinds = {
    "status", "slow", "empty", "redirect_loop", "redirect_http", "huge", "drop",
    "lapsed", "confirm_pause", "server_error", "no_form", "no_href", "drop_line"};

// Keeps take_answer_fault() from spending faults that belong to a single step of a page, such as
// "no_form"; those must stay listed until that step asks for them.
bool answer_fault(std::string_view kind) {
  return kind == "status" || kind == "empty" || kind == "redirect_loop" || kind == "redirect_http" ||
         kind == "huge" || kind == "drop" || kind == "lapsed";
}

// A template so that an ordered_json reaches dump() as it is and keeps its key order; converting
// it to plain json would sort the keys.
template <class Json>
Response json_answer(int status, const Json& j) {
  Response r;
  r.status = status;
  r.control = true;
  r.headers.emplace_back("Content-Type", std::string(kJson));
  // Without the replace handler dump() throws on a string that is not valid UTF-8.
  r.body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

// A braced list such as {{"ok", true}} gives the template nothing to deduce from, so this overload
// takes it. The explicit template argument keeps the call from coming back here.
Response json_answer(int status, const nlohmann::json& j) { return json_answer<nlohmann::json>(status, j); }

Response json_error(int status, std::string_view text) {
  return json_answer(status, {{"error", text}});
}

// An account's state with its part in the battles.
nlohmann::ordered_json account_json(World& w, Account& a, std::int64_t now) {
  auto j = to_json(a, now);
  j["pve"] = pve::to_json(a, w.battles(), now);
  return j;
}

}  // namespace

// ---- helpers --------------------------------------------------------------

std::string Request::header(std::string_view lower_name) const {
  // Repeated fields are joined into one value, cookies with "; " so that handle() can split them
  // all alike. Names are compared exactly, so the stored ones must already be lower case, which
  // the server sees to.
  std::string out;
  for (const auto& [n, v] : headers) {
    if (n != lower_name) continue;
    if (!out.empty()) out += lower_name == "cookie" ? "; " : ", ";
    out += v;
  }
  return out;
}

// Decodes form text: '+' is a space and "%41" is 4 * 16 + 1 = 65, 'A'. An escape that is cut short
// or has a non-hex digit is kept as written, so no input fails. The result is raw bytes and need
// not be valid UTF-8.
std::string url_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Keeps the order of arrival and any duplicates. Only the first '=' splits, so "a=b=c" has the
// value "b=c"; "a=1&&b" gives a with "1" and b with an empty value, the blank part being skipped.
Fields parse_form(std::string_view body) {
  Fields out;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const auto part = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(url_decode(part), "");
    else
      out.emplace_back(url_decode(part.substr(0, eq)), url_decode(part.substr(eq + 1)));
  }
  return out;
}

// ---- site -----------------------------------------------------------------

Site::Site(GameClock clock) : clock_(std::move(clock)), session_seed_(std::random_device{}()) {
  // A random_device draw gives 32 bits, so the first is moved up and a second fills the low half.
  session_seed_ = (session_seed_ << 32) ^ std::random_device{}();
}

// Only the path is normalised: "//pve//?x=1" becomes path "/pve/" and query "x=1". A trailing
// slash stays and counts in the exact matches of game(). Nothing is percent-decoded here.
Site::Target Site::split_target(std::string_view target) {
  Target t;
  const auto q = target.find('?');
  const auto path = target.substr(0, q);
  if (q != std::string_view::npos) t.query = std::string(target.substr(q + 1));
  // "..//x" links and the like arrive with doubled slashes; the game treats them as one.
  for (char ch : path)
    if (!(ch == '/' && !t.path.empty() && t.path.back() == '/')) t.path += ch;
  // Faults and routes compare against paths with a leading slash, so an empty or relative target
  // gets one.
  if (t.path.empty() || t.path.front() != '/') t.path.insert(t.path.begin(), '/');
  return t;
}

namespace {
// A fault path without a query covers the page under any query; one written as "path?query" needs
// the whole query to be equal.
bool fault_matches(const Fault& f, std::string_view path, std::string_view query) {
  if (f.path == "*") return true;
  if (f.path == path) return true;
  return !query.empty() && f.path == fmt::format("{}?{}", path, query);
}
}  // namespace

// A deadline of 0 means none. Deadlines are set and checked with real_now(), and an entry goes as
// soon as the deadline is reached, not after it.
void Site::drop_expired_faults() {
  const auto now = clock_.real_now();
  std::erase_if(faults_, [now](const Fault& f) { return f.until_real_ms > 0 && now >= f.until_real_ms; });
}

// Takes the first fault of this kind that fits and spends one use of it, so a caller should ask
// only at the point where the fault would act.
bool Site::take_fault(std::string_view kind, const Target& t) {
  drop_expired_faults();
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind || !fault_matches(*it, t.path, t.query)) continue;
    // A count that is not positive never runs out. The erase leaves `it` invalid, which is
    // harmless only because the method returns at once.
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    return true;
  }
  return false;
}

// One pass adds up the delays of all matching "slow" faults and picks the first matching fault
// that replaces the answer. With slow 200, status and slow 300 in the list, the delay is 500 and
// the status fault is returned. Further answer faults are passed over with their counts untouched,
// ready for later requests.
std::optional<Fault> Site::take_answer_fault(const Target& t, int& delay_ms) {
  drop_expired_faults();
  // Holds a copy, because the chosen entry may be erased from the list in the same turn of the
  // loop.
  std::optional<Fault> chosen;
  for (auto it = faults_.begin(); it != faults_.end();) {
    const bool slow = it->kind == "slow";
    if ((!slow && (chosen || !answer_fault(it->kind))) || !fault_matches(*it, t.path, t.query)) {
      ++it;
      continue;
    }
    // A negative delay counts as 0, so one fault cannot shorten the wait set by another.
    if (slow)
      delay_ms += std::max(0, it->delay_ms);
    else
      chosen = *it;
    if (it->count > 0 && --it->count == 0)
      it = faults_.erase(it);
    else
      ++it;
  }
  return chosen;
}

// Removes the body lines that contain a fault's marker; each further fault works on what the
// earlier ones left. An empty marker is skipped because it would be found in every line.
void Site::drop_lines(const Target& t, Response& resp) {
  drop_expired_faults();
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->kind != "drop_line" || it->marker.empty() || !fault_matches(*it, t.path, t.query)) {
      ++it;
      continue;
    }
    // Rebuilds the body from the kept lines: "a\nb\nc" with the marker "b" becomes "a\nc". The
    // newline goes before each line but the first, so no stray one is left where a line was
    // removed.
    std::string kept;
    bool dropped = false, first = true;
    for (std::size_t from = 0;;) {
      const auto nl = resp.body.find('\n', from);
      const auto end = nl == std::string::npos ? resp.body.size() : nl;
      const std::string_view line(resp.body.data() + from, end - from);
      if (line.find(it->marker) != std::string_view::npos) {
        dropped = true;
      } else {
        if (!first) kept.push_back('\n');
        kept.append(line);
        // A flag, not a test for an empty `kept`: the first kept line may itself be blank and
        // still needs a newline after it.
        first = false;
      }
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
    if (dropped) {
      resp.body = std::move(kept);
      resp.fault = "drop_line";
    }
    // The use is spent on a matching page even if no line held the marker; only the fault label
    // depends on a line being dropped.
    if (it->count > 0 && --it->count == 0)
      it = faults_.erase(it);
    else
      ++it;
  }
}

// The generator is rebuilt from the stored seed on each call, and its first output becomes the
// next seed, so calls do not repeat each other. Two further outputs make an id of 32 hex digits.
std::string Site::new_session() {
  std::mt19937_64 gen(session_seed_);
  session_seed_ = gen();
  std::string id;
  do {
    id = fmt::format("{:016X}{:016X}", gen(), gen());
  } while (sessions_.contains(id));
  // An empty login marks a session that exists but is not signed in.
  sessions_.emplace(id, "");
  return id;
}

void Site::html(Context& c, std::string body, int status) {
  c.resp.status = status;
  c.resp.headers.emplace_back("Content-Type", std::string(kHtml));
  c.resp.body = std::move(body);
}

Response Site::handle(const Request& req) {
  auto t = split_target(req.target);
  if (t.path == "/_sim" || starts_with(t.path, "/_sim/")) {
    Response r = control(req, t);
    r.control = true;
    return r;
  }

  Context c{req, t, {}, nullptr, {}};
  const std::string cookies = req.header("cookie");
  // Cookies are read with the form parser once ';' is turned into '&'. In "a=1; JSESSIONID=X" the
  // second name arrives with a leading space, hence the trim below.
  for (const auto& part : parse_form([&] {
         std::string s = cookies;
         std::replace(s.begin(), s.end(), ';', '&');
         return s;
       }())) {
    if (trim(part.first) != kSessionCookie) continue;
    const std::string id = trim(part.second);
    // An unknown id leaves the session empty and the search goes on, so the main and sign-in pages
    // will issue a new one. A known id without a login keeps its session but has no account.
    if (auto it = sessions_.find(id); it != sessions_.end()) {
      c.session = id;
      if (!it->second.empty()) c.account = world_.find(it->second);
      break;
    }
  }

  int delay_ms = 0;
  // Runs before game(), so a replaced answer leaves the account as it was: nothing is collected,
  // started or bought.
  if (auto f = take_answer_fault(t, delay_ms)) {
    c.resp.fault = f->kind;
    if (f->kind == "status") {
      html(c, pages::error_page(f->status), f->status);
    } else if (f->kind == "empty") {
      html(c, "");
    } else if (f->kind == "redirect_loop") {
      c.resp.status = 302;
      // Points back at the very target requested, query included, so a client that follows it asks
      // for the same thing again.
      c.resp.headers.emplace_back("Location", req.target);
    } else if (f->kind == "redirect_http") {
      c.resp.status = 302;
      c.resp.headers.emplace_back("Location", fmt::format("http://127.0.0.1:{}{}", http_port_, req.target));
    } else if (f->kind == "huge") {
      // Shifting by 20 turns mebibytes into bytes: 100 gives 104857600. A negative size gives an
      // empty page.
      html(c, std::string(static_cast<std::size_t>(std::max(f->size_mb, 0)) << 20, 'x'));
    } else if (f->kind == "drop") {
      c.resp.drop = true;
      // No status is ever sent for a dropped request, since the server closes the connection; the
      // 0 goes to the log.
      c.resp.status = 0;
    } else {
      html(c, pages::lapsed_page());
    }
  } else {
    // Set before the page runs, so that a page fault or a dropped line can put its own label over
    // it.
    if (delay_ms > 0) c.resp.fault = "slow";
    game(c);
    // Redirects and error pages are left alone and spend no use of a "drop_line" fault.
    if (c.resp.status == 200) drop_lines(t, c.resp);
  }
  // Applies in both branches, so a "slow" fault also delays an answer that another fault has
  // replaced.
  c.resp.delay_ms = delay_ms;
  return std::move(c.resp);
}

// Routes by path, and the first match wins. The main page, the sign-in page and the static paths
// are answered without an account.
void Site::game(Context& c) {
  const auto& path = c.t.path;
  if (path == "/") return page_main(c);
  if (path == "/signin") return page_signin(c);
  if (path == "/favicon.ico" || starts_with(path, "/images/") || starts_with(path, "/css/"))
    return html(c, pages::not_found_page(), 404);
  // From here on the account is set; the page methods below dereference it without a check and
  // must not be reached any other way.
  if (!c.account) return html(c, pages::lapsed_page());

  auto& a = *c.account;
  // Brings the account up to the current game time before a signed-in page reads or changes it.
  rules::advance(a, clock_.now());
  if (path == "/angar") return html(c, pages::hangar_page(a));
  if (path == "/pve") return html(c, pve::answer(a, world_.battles(), c.t.query, clock_.now()));
  if (path == "/buildings") return page_buildings(c);
  if (path == "/production/Mine") return page_mine(c);
  if (path == "/building-upgrade/Mine") return page_mine_upgrade(c);
  if (path == "/production/Armory") return page_arsenal(c);
  if (path == "/production/Bank") return page_bank(c);
  if (path == "/polygon") return page_polygon(c);
  // 18 is the length of "/building-upgrade/". A code that names no place falls through to the
  // tests below.
  if (starts_with(path, "/building-upgrade/"))
    if (const auto place = rules::place_from_code(std::string_view(path).substr(18)))
      return page_building_upgrade(c, *place);
  if (path == "/market") return page_market(c);
  if (path == "/fuelStore") return html(c, pages::fuel_store_page(a));
  // The last argument tells whether the purchase needs a confirmation step.
  if (path == "/building-upgrade/Market") return page_purchase(c, "Market", "Рынок", a.market.level, true);
  if (path == "/building-upgrade/FuelStorage")
    return page_purchase(c, "FuelStorage", "Склад топлива", a.fuel_store.level, true);
  if (path == "/building-upgrade/Laboratory")
    return page_purchase(c, "Laboratory", "Лаборатория", a.laboratory.level, false);
  if (starts_with(path, "/pimp/")) return page_tank(c, std::string_view(path).substr(6));
  // The callback lets this module spend faults set for the current path. A result without a value
  // means the path is not one of its own, and routing goes on.
  if (auto body = activities::handle(a, clock_.now(), path, c.t.query,
                                     [&](std::string_view kind) { return take_fault(kind, c.t); }))
    return html(c, std::move(*body));
  if (starts_with(path, "/power/")) {
    c.resp.status = 302;
    // "/power/7" leads to "/pimp/7"; the query is not carried over.
    c.resp.headers.emplace_back("Location", "/pimp/" + path.substr(7));
    return;
  }
  html(c, pages::not_found_page(), 404);
}

void Site::page_main(Context& c) {
  if (c.session.empty()) {
    c.session = new_session();
    c.resp.headers.emplace_back(
        "Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly", kSessionCookie, c.session));
  }
  if (!c.account) {
    // An account switched to "signin_line": false plays a remembered sign-in.
    if (auto* a = world_.remembered()) {
      c.account = a;
      sessions_[c.session] = a->login;
    }
  }
  // For a signed-in visitor the fault is not even asked for, so its count is kept for a signed-out
  // one.
  const bool href = c.account || !take_fault("no_href", c.t);
  html(c, pages::main_page(c.account != nullptr, href));
}

void Site::page_signin(Context& c) {
  if (c.session.empty()) {
    c.session = new_session();
    c.resp.headers.emplace_back(
        "Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly", kSessionCookie, c.session));
  }
  if (c.req.method == "POST") {
    std::string login, password;
    // With repeated fields the last one counts.
    for (const auto& [k, v] : parse_form(c.req.body)) {
      if (k == "login") login = v;
      if (k == "password") password = v;
    }
    auto* a = world_.find(login);
    if (a && a->password == password) {
      // Signing in keeps the session id and only ties the login to it, so the cookie the client
      // already holds finds the account at the next request. This path returns before "no_form" is
      // asked for and spends none of it.
      sessions_[c.session] = a->login;
      c.resp.status = 302;
      c.resp.headers.emplace_back("Location", "/angar");
      return;
    }
    return html(c, pages::signin_page(!take_fault("no_form", c.t), true));
  }
  html(c, pages::signin_page(!take_fault("no_form", c.t), false));
}

void Site::page_buildings(Context& c) {
  auto& a = *c.account;
  const auto now = clock_.now();
  const auto& q = c.t.query;
  if (contains(q, pages::kCollectLink)) {
    rules::collect(a, now);
    // Collecting from the mine answers with the mine page, not with the list of buildings.
    return html(c, pages::mine_page(a, now));
  }
  if (contains(q, pages::kFreeAccelerationLink)) rules::accelerate_free(a, now);
  if (contains(q, pages::kGoldAccelerationLink)) rules::accelerate_for_gold(a, now);
  // The other buildings' actions name their place on the page.
  for (auto place : {rules::Place::bank, rules::Place::arsenal, rules::Place::polygon}) {
    // Prefix, place number and panel together form the text to search for, so what follows is the
    // action for exactly this place. Places not named in the query get an empty action.
    const auto action = after(q, fmt::format("{}{}{}", pages::kBlockAction, static_cast<int>(place),
                                             pages::kBlockPanel));
    if (action == pages::kTakeAction) rules::collect(a, place, now);
    if (action == pages::kFreeBoostAction) rules::accelerate_free(a, place, now);
    if (action == pages::kGoldBoostAction) rules::accelerate_for_gold(a, place, now);
  }
  html(c, pages::buildings_page(a, now));
}

// True means the lapsed page is already the answer and the caller must return at once, before
// buying. The purchase is then not made and can be confirmed again later.
bool Site::confirm_paused(Context& c) {
  if (!take_fault("confirm_pause", c.t)) return false;
  c.resp.fault = "confirm_pause";
  html(c, pages::lapsed_page());
  return true;
}

void Site::page_arsenal(Context& c) {
  auto& a = *c.account;
  const auto now = clock_.now();
  const auto& q = c.t.query;
  // Collecting comes before the start, so a query with both links starts the shell after the
  // finished goods are taken.
  if (contains(q, pages::kArsenalTakeLink)) rules::collect(a, rules::Place::arsenal, now);
  if (contains(q, pages::kStartLink)) {
    const auto shell = shell_from_key(after(q, pages::kStartLink));
    // An unknown key and a refused start end alike, on the list of buildings. The order of the
    // tests keeps an empty `shell` from being dereferenced.
    if (!shell || !rules::start_shell(a, *shell, now)) return html(c, pages::buildings_page(a, now));
  }
  html(c, pages::arsenal_page(a, now));
}

void Site::page_bank(Context& c) {
  auto& a = *c.account;
  const auto now = clock_.now();
  const auto& q = c.t.query;
  if (contains(q, pages::kStartLink)) {
    const auto mode = after(q, pages::kStartLink);
    // Text other than "1" or "2" is passed on as 0 and left to start_bank() to judge.
    if (!rules::start_bank(a, mode == "1" ? 1 : mode == "2" ? 2 : 0, now))
      return html(c, pages::buildings_page(a, now));
  }
  html(c, pages::bank_page(a, now));
}

void Site::page_polygon(Context& c) {
  auto& a = *c.account;
  const auto now = clock_.now();
  if (contains(c.t.query, pages::kBoostLink))
    if (const auto param = tank_param_from_key(after(c.t.query, pages::kBoostLink)))
      rules::take_boost(a, *param, now);
  html(c, pages::polygon_page(a, now));
}

// Works in two steps: the upgrade link shows the confirmation page, and the confirm link does the
// buying. A refused purchase comes back to the upgrade page.
void Site::page_building_upgrade(Context& c, rules::Place place) {
  auto& a = *c.account;
  const auto now = clock_.now();
  const auto& q = c.t.query;
  if (contains(q, pages::kConfirmLink)) {
    if (confirm_paused(c)) return;
    if (rules::buy(a, place, now)) return html(c, pages::buildings_page(a, now));
    return html(c, pages::building_upgrade_page(a, place, now));
  }
  if (contains(q, pages::kUpgradeLink) && rules::purchase_offered(a, place, now)) {
    // An arsenal is built by the purchase itself; everything else asks for confirmation.
    if (place == rules::Place::arsenal && a.arsenal.level == 0) {
      rules::buy(a, place, now);
      return html(c, pages::buildings_page(a, now));
    }
    return html(c, pages::building_confirm_page(a, place));
  }
  html(c, pages::building_upgrade_page(a, place, now));
}

void Site::page_mine(Context& c) {
  auto& a = *c.account;
  const auto now = clock_.now();
  const auto& q = c.t.query;
  if (contains(q, pages::kStartLink)) {
    const auto metal = metal_from_key(after(q, pages::kStartLink));
    // A refused start sends the player back to the base, as the game does.
    if (!metal || !rules::start_production(a, *metal, now))
      return html(c, pages::buildings_page(a, now));
  }
  html(c, pages::mine_page(a, now));
}

// Follows the steps of page_building_upgrade(), but with the mine's own rules and pages.
void Site::page_mine_upgrade(Context& c) {
  auto& a = *c.account;
  const auto now = clock_.now();
  const auto& q = c.t.query;
  if (contains(q, pages::kConfirmLink)) {
    if (confirm_paused(c)) return;
    if (rules::upgrade_mine(a, now)) return html(c, pages::buildings_page(a, now));
    return html(c, pages::mine_upgrade_page(a, now));
  }
  if (contains(q, pages::kUpgradeLink)) {
    // An unbuilt mine is built by the purchase itself; an upgrade asks for confirmation.
    if (a.mine.level == 0) {
      if (rules::build_mine(a, now)) return html(c, pages::buildings_page(a, now));
      return html(c, pages::mine_upgrade_page(a, now));
    }
    // An upgrade that is not on offer falls through to the plain upgrade page.
    if (rules::mine_upgrade_offered(a, now)) return html(c, pages::mine_confirm_page(a));
  }
  html(c, pages::mine_upgrade_page(a, now));
}

void Site::page_market(Context& c) {
  auto& a = *c.account;
  const auto now = clock_.now();
  if (contains(c.t.query, pages::kMarketBuyLink)) {
    // Taken before market_buy(), so the error page means that nothing was bought.
    if (take_fault("server_error", c.t)) {
      c.resp.fault = "server_error";
      return html(c, pages::server_error_page());
    }
    if (!rules::market_buy(a, now)) return html(c, pages::market_page(a, now, "Покупка не удалась"));
  }
  html(c, pages::market_page(a, now));
}

// `level` refers to the field in the account, so after a purchase the page shows the current
// value. Without `confirm` the upgrade link buys at once; with it that link only leads to the
// confirmation page. A refused purchase falls through to the purchase page.
void Site::page_purchase(Context& c, std::string_view code, std::string_view name, int& level, bool confirm) {
  auto& a = *c.account;
  const auto now = clock_.now();
  const auto& q = c.t.query;
  if (confirm && contains(q, pages::kConfirmLink)) {
    if (confirm_paused(c)) return;
    if (rules::buy_building(a, level, now)) return html(c, pages::buildings_page(a, now));
  } else if (contains(q, pages::kUpgradeLink)) {
    if (!confirm) {
      if (rules::buy_building(a, level, now)) return html(c, pages::buildings_page(a, now));
    } else if (rules::building_offered(a, level)) {
      return html(c, pages::purchase_confirm_page(code, name, level));
    }
  }
  html(c, pages::purchase_page(a, code, name, level));
}

void Site::page_tank(Context& c, std::string_view number_text) {
  std::int64_t number = 0;
  // At most 18 digits, so the number stays below 10^18 and cannot overflow 64 bits in the loop
  // below. Signs, blanks and letters are refused as well.
  if (number_text.empty() || number_text.size() > 18 ||
      !std::all_of(number_text.begin(), number_text.end(),
                   [](char ch) { return ch >= '0' && ch <= '9'; }))
    return html(c, pages::not_found_page(), 404);
  for (char ch : number_text) number = number * 10 + (ch - '0');
  auto& a = *c.account;
  const auto& q = c.t.query;
  // Upgrades apply only to the player's own tank; any other number just shows its page.
  if (number == a.player && contains(q, pages::kTankUpgradeLink))
    rules::upgrade_tank(a, after(q, pages::kTankUpgradeLink), clock_.now());
  html(c, pages::tank_upgrade_page(a, number));
}

// ---- control requests -----------------------------------------------------

Response Site::control(const Request& req, const Target& t) {
  const auto now = clock_.now();
  nlohmann::json body;
  if (req.method == "POST") {
    // An empty POST body counts as an empty object, so requests without parameters need none.
    // Parsing with exceptions off yields a discarded value for bad JSON, which is answered with
    // 400.
    body = req.body.empty() ? nlohmann::json::object()
                            : nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
      return json_error(400, "body must be a JSON object");
  }
  // A missing key and a value that is not a string both read as empty, and so does any key when
  // the body was not read.
  const auto text = [&](const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };

  if (t.path == "/_sim/account" && req.method == "POST") {
    const auto login = text("login");
    if (login.empty()) return json_error(400, "login is required");
    auto& a = world_.add(login, text("password"), now);
    return json_answer(200, account_json(world_, a, now));
  }
  if (t.path == "/_sim/state" && req.method == "GET") {
    std::string login;
    for (const auto& [k, v] : parse_form(t.query))
      if (k == "login") login = v;
    // Without a login the answer is an array of all accounts, otherwise a single object.
    if (login.empty()) {
      auto all = nlohmann::ordered_json::array();
      for (const auto& a : world_.accounts()) all.push_back(account_json(world_, *a, now));
      return json_answer(200, all);
    }
    auto* a = world_.find(login);
    if (!a) return json_error(404, "no such account");
    return json_answer(200, account_json(world_, *a, now));
  }
  if (t.path == "/_sim/state" && req.method == "POST") {
    auto* a = world_.find(text("login"));
    if (!a) return json_error(404, "no such account");
    // Copied first, because apply_json() changes the account in place and the comparison below
    // needs the old value.
    const std::string password = a->password;
    const auto err = apply_json(*a, body, now);
    world_.note_signin(*a);
    if (!err.empty()) return json_error(400, err);
    if (body.contains("pve"))
      if (auto pve_err = pve::apply_json(*a, body["pve"], world_.battles(), now); !pve_err.empty())
        return json_error(400, pve_err);
    // A changed password signs the account out everywhere, as the game does.
    if (a->password != password)
      for (auto& [id, login] : sessions_)
        if (login == a->login) login.clear();
    return json_answer(200, account_json(world_, *a, now));
  }
  // A POST applies the schedule and then, like a read, answers with the schedule now in force.
  if (t.path == "/_sim/battles") {
    if (req.method == "POST")
      if (auto err = pve::apply_schedule(world_, body, now); !err.empty()) return json_error(400, err);
    return json_answer(200, pve::schedule_json(world_.battles(), now));
  }
  if (t.path == "/_sim/hook" && req.method == "POST") {
    // A webhook receiver for the server's alerts: the log keeps the body.
    return json_answer(200, {{"ok", true}});
  }
  if (t.path == "/_sim/signout" && req.method == "POST") {
    // The account's sessions lapse, as after a long pause: the next page is the lapsed page.
    auto* a = world_.find(text("login"));
    if (!a) return json_error(404, "no such account");
    // Clearing the login leaves the session in the table, so the client's cookie stays known but
    // no longer leads to an account.
    int n = 0;
    for (auto& [id, login] : sessions_)
      if (login == a->login) login.clear(), ++n;
    return json_answer(200, {{"ok", true}, {"sessions", n}});
  }
  if (t.path == "/_sim/fault" && req.method == "POST") {
    Fault f;
    f.path = text("path");
    f.kind = text("kind");
    f.marker = text("marker");
    if (f.path.empty()) f.path = "*";
    // Request paths begin with a slash after split_target(), so a fault path without one would
    // match nothing.
    if (f.path != "*" && f.path.front() != '/') f.path.insert(f.path.begin(), '/');
    if (std::find(kFaultKinds.begin(), kFaultKinds.end(), f.kind) == kFaultKinds.end())
      return json_error(400, "unknown fault kind");
    if (f.kind == "drop_line" && f.marker.empty()) return json_error(400, "drop_line needs a marker");
    try {
      // value() gives the default for a missing key but throws on a wrong type, hence the try. `f`
      // is still local then, so a rejected fault leaves the list unchanged.
      f.status = body.value("status", 500);
      f.delay_ms = body.value("delay_ms", 3000);
      f.size_mb = body.value("size_mb", 100);
      // -1, like any negative count, means no limit on uses.
      f.count = body.value("count", -1);
      if (const auto for_ms = body.value("for_ms", std::int64_t{0}); for_ms > 0)
        f.until_real_ms = clock_.real_now() + for_ms;
    } catch (const nlohmann::json::exception& e) {
      return json_error(400, e.what());
    }
    // A count of 0 must not be stored: the code that spends faults counts down only positive
    // values, so the fault would never run out.
    if (f.count == 0) return json_answer(200, {{"ok", true}, {"faults", faults_.size()}});
    faults_.push_back(std::move(f));
    return json_answer(200, {{"ok", true}, {"faults", faults_.size()}});
  }
  if (t.path == "/_sim/fault/clear" && req.method == "POST") {
    faults_.clear();
    return json_answer(200, {{"ok", true}, {"faults", 0}});
  }
  if (t.path == "/_sim/faults" && req.method == "GET") {
    auto all = nlohmann::json::array();
    for (const auto& f : faults_)
      all.push_back({{"path", f.path}, {"kind", f.kind}, {"status", f.status},
                     {"delay_ms", f.delay_ms}, {"count", f.count}, {"marker", f.marker}});
    return json_answer(200, all);
  }
  if (t.path == "/_sim/advance" && req.method == "POST") {
    std::int64_t seconds = 0;
    try {
      seconds = body.value("seconds", std::int64_t{0});
    } catch (const nlohmann::json::exception& e) {
      return json_error(400, e.what());
    }
    // Game time can only be moved forward from here. The clock jumps in milliseconds, so 90
    // seconds become 90000.
    if (seconds < 0) return json_error(400, "seconds must not be negative");
    clock_.jump(seconds * 1000);
    return json_answer(200, {{"ok", true}, {"game_ms", clock_.now()}});
  }
  return json_error(404, "no such control request");
}

// ---- request log ----------------------------------------------------------

std::string Site::log_line(const Request& req, const Response& resp, std::int64_t t_ms) const {
  // One JSON object on one line: dump() without an indent adds no line breaks and escapes those
  // inside strings.
  nlohmann::ordered_json j;
  j["t"] = t_ms;
  j["scheme"] = req.scheme;
  j["method"] = req.method;
  j["conn"] = req.conn;
  j["peer"] = req.peer;
  j["path"] = req.target;
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  // header() already joins repeated fields, so writing the same name again just stores the same
  // joined value.
  for (const auto& [n, v] : req.headers) headers[n] = req.header(n);
  j["headers"] = std::move(headers);
  // The form object keeps the last value of a repeated field, while the order list keeps each
  // arrival: "a=1&b=2&a=3" gives a as "3", b as "2" and the order a, b, a.
  nlohmann::ordered_json form = nlohmann::ordered_json::object();
  auto order = nlohmann::ordered_json::array();
  if (contains(req.header("content-type"), "application/x-www-form-urlencoded")) {
    for (const auto& [k, v] : parse_form(req.body)) {
      form[k] = v;
      order.push_back(k);
    }
  }
  j["form"] = std::move(form);
  if (req.target == "/_sim/hook") j["body"] = req.body;
  j["form_order"] = std::move(order);
  j["status"] = resp.status;
  if (resp.control) j["control"] = true;
  if (!resp.fault.empty()) j["fault"] = resp.fault;
  // Decoded form fields may hold any bytes, so invalid UTF-8 is replaced here; otherwise a single
  // odd request would make the logging throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace game_sim
