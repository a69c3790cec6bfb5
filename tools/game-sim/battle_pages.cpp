/*
 * Plays timed battles for an account and renders them as pages and JSON. Nothing runs in the
 * background: settle brings the account's battle state forward to `now` when a request comes, and
 * must run before a press is judged or the state is shown. Registration, a start time in ms with 0
 * for none, drives everything: in_fight compares it with the timetable, and answer picks the fight
 * page or the overview from that. The JSON functions show and change the same state and timetable.
 */
#include "battle_pages.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pages.hpp"

namespace game_sim::pve {

namespace {

using pages::Page;

// Caps the list of shot numbers only; shots_total goes on counting beyond it.
constexpr std::size_t kShotsKept = 500;

// The counts "/_sim/state" shows, in its order.
struct Count {
  const char* name;
  // A pointer to member, so one table serves every account. A count listed here must be a
  // std::int64_t of Pve.
  std::int64_t Pve::*field;
};
constexpr Count kCounts[] = {
    {"repairs", &Pve::repairs},         {"maneuvers", &Pve::maneuvers},
    {"registrations", &Pve::registrations}, {"refused", &Pve::refused},
    {"fights", &Pve::fights},           {"shots_total", &Pve::shots_total},
    {"repairs_total", &Pve::repairs_total}, {"maneuvers_total", &Pve::maneuvers_total},
    {"stray", &Pve::stray},
};

bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// At least one second, because next_start divides by this value. The LL factor makes the product
// 64 bits wide.
std::int64_t every_ms(const BattleSchedule& s) { return std::max(1, s.every_s) * 1000LL; }
std::int64_t duration_ms(const BattleSchedule& s) { return std::max(1, s.duration_s) * 1000LL; }

// Rounds up, so 0 appears only once the moment has come: 1 ms left gives 1, 1001 ms give 2.
std::int64_t seconds_left(std::int64_t end_ms, std::int64_t now) {
  return end_ms > now ? (end_ms - now + 999) / 1000 : 0;
}

// The number in "6-N.ILinkListener-…": after the first '-', before the next '.'.
std::int64_t link_number(std::string_view query) {
  // Without a dash, or without a digit right after it, the result is 0. "6-3.ILinkListener-…"
  // gives 3.
  const auto dash = query.find('-');
  if (dash == std::string_view::npos) return 0;
  std::int64_t n = 0;
  for (auto i = dash + 1; i < query.size() && query[i] >= '0' && query[i] <= '9'; ++i)
    n = n * 10 + (query[i] - '0');
  return n;
}

// Brings the account up to `now`: an ended battle drops its registration; a battle that has
// begun starts the fight; the tank loses its durability while it fights.
void settle(Account& a, const BattleSchedule& s, std::int64_t now) {
  auto& p = a.pve;
  // The end itself no longer belongs to the battle, which matches the strict upper bound in
  // in_fight.
  if (p.registered_for != 0 && now >= p.registered_for + duration_ms(s)) p.registered_for = 0;
  if (!in_fight(a, s, now)) return;
  // `fight` holds the start of the battle last set up, so this reset happens once per battle,
  // however many requests arrive during it.
  if (p.fight != p.registered_for) {
    p.fight = p.registered_for;
    p.hp = 100;
    // Damage counts from the battle's start, not from the first request: a tank first seen two
    // minutes in has already lost two minutes' worth.
    p.hp_at = p.fight;
    p.maneuver_ready_ms = 0;
    p.shots.clear();
    p.repairs = p.maneuvers = 0;
    ++p.fights;
  }
  if (now > p.hp_at) {
    // At 20 damage per minute, 30000 ms cost 10 points. Moving hp_at to `now` afterwards keeps the
    // same stretch of time from being charged twice.
    p.hp = std::max(0.0, p.hp - p.damage_per_min * static_cast<double>(now - p.hp_at) / 60000.0);
    p.hp_at = now;
  }
}

bool alive(const Account& a) { return a.pve.hp > 0; }

// A press of a control link counts only in a fight with the tank still up.
bool fighting(Account& a, const BattleSchedule& s, std::int64_t now) {
  if (in_fight(a, s, now) && alive(a)) return true;
  // Presses outside a fight, or with the tank down, are counted here and change nothing else.
  ++a.pve.stray;
  return false;
}

void press(Account& a, const BattleSchedule& s, std::string_view query, std::int64_t now) {
  auto& p = a.pve;
  if (contains(query, kApplyLink)) {
    // Each pending refusal swallows one press and leaves the registration as it was. The version
    // goes up, so the button's link changes from "pve?4-1." to "pve?5-1.", for example.
    if (p.refuse_apply > 0) {
      --p.refuse_apply;
      ++p.refused;
      ++p.version;
      return;
    }
    // Signs up for the next battle (leaving a fight under way).
    const auto next = next_start(s, now);
    // A repeated press for the same battle is not a new registration and leaves the count alone.
    if (p.registered_for != next) {
      p.registered_for = next;
      ++p.registrations;
    }
    return;
  }
  if (contains(query, kShotLink)) {
    if (!fighting(a, s, now)) return;
    if (p.shots.size() < kShotsKept) p.shots.push_back(link_number(query));
    ++p.shots_total;
    return;
  }
  if (contains(query, kRepairLink)) {
    if (!fighting(a, s, now)) return;
    p.hp = std::min(100.0, p.hp + kRepairHp);
    ++p.repairs;
    ++p.repairs_total;
    return;
  }
  if (contains(query, kManeuverLink)) {
    // fighting comes first, so a press outside a fight counts as stray, while one during the
    // cooldown is dropped without any count.
    if (!fighting(a, s, now) || now < p.maneuver_ready_ms) return;
    p.maneuver_ready_ms = now + static_cast<std::int64_t>(std::max(0, s.maneuver_s)) * 1000;
    ++p.maneuvers;
    ++p.maneuvers_total;
  }
}

// Game time of day as the overview shows the start: "в 14:30" (UTC).
std::string clock_text(std::int64_t ms) {
  const std::time_t t = ms / 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("в {:02d}:{:02d}", tm.tm_hour, tm.tm_min);
}

}  // namespace

std::int64_t next_start(const BattleSchedule& s, std::int64_t now) {
  const auto e = every_ms(s);
  const auto since = now - s.offset_ms;
  // Plain division rounds towards zero, which would be wrong before the offset. With e = 1000 and
  // since = -1, k is -1 and the next start is the offset itself. A `now` exactly on a start yields
  // the following one, as k + 1 is taken.
  const auto k = since >= 0 ? since / e : -((-since + e - 1) / e);  // rounded down
  return (k + 1) * e + s.offset_ms;
}

bool in_fight(const Account& a, const BattleSchedule& s, std::int64_t now) {
  const auto start = a.pve.registered_for;
  return start != 0 && start <= now && now < start + duration_ms(s);
}

std::string apply_line(int version) {
  return fmt::format(
      "<a class=\"simple-but border\" href=\"pve?{}-1.{}\"><span><span>Взвод, подъем! В атаку!</span></span></a>",
      version, kApplyLink);
}

std::string countdown_line(std::int64_t start, std::int64_t now) {
  return fmt::format("<div class=\"cntr mt5\"><span>до начала {} ({})</span></div>", hms(start - now),
                     clock_text(start));
}

// The number goes into the link in either state; only the label changes, so the button remains a
// link during the cooldown.
std::string maneuver_line(std::int64_t seconds_left, int number) {
  const std::string label = seconds_left > 0 ? fmt::format("{} секунд", seconds_left) : "Маневр";
  return fmt::format("<a href=\"pve?7-{}.{}\" class=\"simple-but blue\"><span><span>{}</span></span></a>", number,
                     kManeuverLink, label);
}

std::string overview_page(const Account& a, const BattleSchedule& s, std::int64_t now) {
  const auto& p = a.pve;
  // Only a battle still to come counts here; answer shows fight_page for one that has begun.
  const bool registered = p.registered_for > now;
  const auto start = registered ? p.registered_for : next_start(s, now);
  Page pg;
  pages::open_page(pg, "Сражения");
  pg << "<div class=\"cntr mt5\"><span class=\"yellow1\">Сражения</span></div>"
     << countdown_line(start, now)
     << "<div class=\"small gray1 cntr\">Бой идёт по расписанию; записаться можно до его начала.</div>"
     << "<div class=\"hr\"></div>"
     << "<div class=\"small\">";
  // The rules and the roll of platoons fill the page down to the button's line.
  for (int i = 1; pg.lines.size() < static_cast<std::size_t>(kApplyRow) - 2; ++i)
    pg << fmt::format("<div class=\"small gray1\">Взвод {}: <span class=\"green2\">{}</span> танков в строю</div>",
                      i, (i * 7) % 12 + 3);
  // The loop stops at 111 lines, so this line has index 111, the opening div 112 and the button
  // 113, which is kApplyRow. A line added between them must be matched in the loop's bound.
  pg << "</div>"
     << "<div class=\"cntr mt10\">";
  pg << (registered ? std::string("<span class=\"green1\">Вы в строю, ждите начала боя</span>")
                    : apply_line(p.version));
  pg << "</div>"
     << "<div class=\"cntr mt10\"><a class=\"simple-but\" href=\"angar\"><span><span>В ангар</span></span></a></div>";
  pages::close_page(pg);
  return pg.str();
}

std::string fight_page(const Account& a, const BattleSchedule& s, std::int64_t now) {
  const auto& p = a.pve;
  Page pg;
  pages::open_page(pg, "Сражения");
  pg << fmt::format("<div class=\"cntr mt5\"><span class=\"yellow1\">Идёт бой</span>, до конца {}</div>",
                    hms(p.registered_for + duration_ms(s) - now))
     << fmt::format("<div class=\"cntr\">Прочность: <span class=\"green2\">{}</span></div>",
                    static_cast<std::int64_t>(p.hp + 0.5));
  if (!alive(a)) {
    pg << "<div class=\"cntr mt10\"><span class=\"red\">Ваш танк подбит.</span></div>";
  } else {
    // The link carries the number of the coming shot: after two kept shots it reads "6-3.", and
    // press stores that 3.
    const int n = static_cast<int>(p.shots.size()) + 1;
    pg << "<div class=\"cntr mt5\">"
       << fmt::format("<a class=\"simple-but\" href=\"pve?6-{}.{}\"><span><span>Обычный снаряд</span></span></a>", n,
                      kShotLink)
       << "</div>"
       << "<div class=\"cntr mt5\">"
       << fmt::format("<a class=\"simple-but\" href=\"pve?19-0.{}\"><span><span>Ремкомплект</span></span></a>",
                      kRepairLink)
       << "</div>"
       << "<div class=\"cntr mt5\">"
       << maneuver_line(seconds_left(p.maneuver_ready_ms, now), static_cast<int>(p.maneuvers) + 1)
       << "</div>";
  }
  pages::close_page(pg);
  return pg.str();
}

std::string answer(Account& a, const BattleSchedule& s, std::string_view query, std::int64_t now) {
  // Damage up to `now` comes off before the press is judged. A tank with 20 points at 30 damage
  // per minute is down after a minute, so a repair link pressed then counts as stray.
  settle(a, s, now);
  press(a, s, query, now);
  settle(a, s, now);
  return in_fight(a, s, now) ? fight_page(a, s, now) : overview_page(a, s, now);
}

nlohmann::ordered_json to_json(Account& a, const BattleSchedule& s, std::int64_t now) {
  // Even showing the state moves it forward, which is why the account is not const.
  settle(a, s, now);
  const auto& p = a.pve;
  nlohmann::ordered_json j;
  j["registered"] = p.registered_for != 0;
  // Set first to give the key its place in the ordered output: null without a registration, 0
  // during the fight.
  j["starts_in_s"] = nullptr;
  if (p.registered_for != 0) j["starts_in_s"] = seconds_left(p.registered_for, now);
  j["in_fight"] = in_fight(a, s, now);
  j["hp"] = static_cast<std::int64_t>(p.hp + 0.5);
  j["shots"] = p.shots;
  for (const auto& c : kCounts) j[c.name] = p.*c.field;
  j["refuse_apply"] = p.refuse_apply;
  j["damage_per_min"] = p.damage_per_min;
  return j;
}

std::string apply_json(Account& a, const nlohmann::json& j, const BattleSchedule& s, std::int64_t now) {
  if (!j.is_object()) return "pve must be a JSON object";
  // Charges the time so far at the old damage rate before a new rate or new hp takes effect.
  settle(a, s, now);
  auto& p = a.pve;
  try {
    if (j.contains("refuse_apply")) p.refuse_apply = j.at("refuse_apply").get<int>();
    if (j.contains("damage_per_min")) p.damage_per_min = j.at("damage_per_min").get<int>();
    if (j.contains("hp")) p.hp = std::clamp(j.at("hp").get<double>(), 0.0, 100.0);
    // Only false acts here; true does not sign the account up.
    if (j.contains("registered") && !j.at("registered").get<bool>()) p.registered_for = 0;
  } catch (const nlohmann::json::exception& e) {
    return std::string("bad field: ") + e.what();
  }
  return {};
}

nlohmann::ordered_json schedule_json(const BattleSchedule& s, std::int64_t now) {
  nlohmann::ordered_json j;
  j["every_s"] = s.every_s;
  j["duration_s"] = s.duration_s;
  j["maneuver_s"] = s.maneuver_s;
  j["next_start_in_s"] = seconds_left(next_start(s, now), now);
  return j;
}

std::string apply_schedule(World& w, const nlohmann::json& j, std::int64_t now) {
  // Changes go to a copy, so a bad field or a failed range check leaves the timetable in force
  // untouched.
  BattleSchedule n = w.battles();
  std::int64_t next_in_s = -1;
  try {
    if (j.contains("every_s")) n.every_s = j.at("every_s").get<int>();
    if (j.contains("duration_s")) n.duration_s = j.at("duration_s").get<int>();
    if (j.contains("maneuver_s")) n.maneuver_s = j.at("maneuver_s").get<int>();
    if (j.contains("next_in_s")) next_in_s = j.at("next_in_s").get<std::int64_t>();
  } catch (const nlohmann::json::exception& e) {
    return std::string("bad field: ") + e.what();
  }
  // A battle no longer than the interval ends by the time the next one starts, so two never
  // overlap.
  if (n.every_s < 1 || n.duration_s < 1 || n.duration_s > n.every_s || n.maneuver_s < 0)
    return "every_s and duration_s must be positive, duration_s at most every_s, maneuver_s not negative";
  if (j.contains("next_in_s")) {
    if (next_in_s < 1 || next_in_s > n.every_s) return "next_in_s must lie in 1..every_s";
    // Makes next_start return the requested moment. With every_s 600, now 1000000 and next_in_s
    // 90, the offset is 1090000 % 600000 = 490000, and next_start gives 600000 + 490000 = 1090000.
    // A value of 0 could not work, since next_start looks strictly after `now`.
    n.offset_ms = (now + next_in_s * 1000) % every_ms(n);
  }
  w.battles() = n;
  // Registrations for a battle still to come move to the new timetable's next battle.
  for (const auto& a : w.accounts())
    if (a->pve.registered_for > now) a->pve.registered_for = next_start(n, now);
  return {};
}

}  // namespace game_sim::pve
