/*
 * Answers requests for four activity pages of one account and moves that account's state as the
 * links in the query ask. handle picks the activity by path, lets its step function act on the
 * query, then renders the page from the updated state. The convoy and the quick fight are small
 * state machines whose links work only in the matching phase or stage. Missions read the
 * quick-fight counters as well as their own flags, so fights can fulfil them. to_json and
 * apply_json expose the same state for inspection and setup, using the name tables here for
 * phases, stages and missions.
 */
#include "activities.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "state.hpp"

namespace game_sim {

namespace {

// An entry's index is the N of "missions-cc-N" and also its slot in the done and claimed arrays,
// so reordering entries changes which award a link claims.
constexpr std::array<MissionInfo, kMissionCount> kMissions{{
    {"defense", "Проведи одно оборонительное сражение<br/>", 23},
    {"offense", "Проведи одно наступательное сражение<br/>", 23},
    {"war", "Проведи одну войну<br/>", 23},
    {"battles5", "Проведи 5 боев<br/>", 23},
    {"wins6", "Победи 6 раз подряд<br/>", 25},
    {"kills10", "Уничтожь в бою 10 танков<br/>", 23},
    {"skirmish", "Проведи одну схватку<br/>", 23},
    {"resources10", "Произведи на базе 10 ресурсов<br/>", 23},
    {"kills3", "Уничтожь в бою 3 танка<br/>", 23},
    {"division_fuel", "Получи топливо в дивизии<br/>", 19},
    {"crew100", "Прокачай экипаж на 100 опыта экипажа<br/>", 23},
}};

bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The award of mission cc-N named in a query, or -1.
int award_in(std::string_view query) {
  // The prefix is 12 characters long, so the digits start at at + 12. "missions-cc-10" followed by
  // the award link gives 10. Reading stops after three digits, which keeps n at 999 or less; a
  // prefix without digits gives -1.
  const auto at = query.find("missions-cc-");
  if (at == std::string_view::npos || !contains(query, pages::kAwardLink)) return -1;
  int n = 0, digits = 0;
  for (auto i = at + 12; i < query.size() && query[i] >= '0' && query[i] <= '9' && digits < 3; ++i, ++digits)
    n = n * 10 + (query[i] - '0');
  return digits ? n : -1;
}

// ---- convoy ----

constexpr std::array<std::string_view, 5> kPhases{"choose", "scout", "found", "masked", "cooldown"};

// No timer ends the pause: the phase changes when somebody looks. Code that reads the phase must
// therefore settle it first, as convoy_step and to_json do.
void convoy_settle(ConvoyState& c, std::int64_t now) {
  if (c.phase == ConvoyState::Phase::cooldown && now >= c.cooldown_end_ms) c.phase = ConvoyState::Phase::choose;
}

void convoy_step(Account& a, std::int64_t now, std::string_view q) {
  auto& c = a.act.convoy;
  using P = ConvoyState::Phase;
  convoy_settle(c, now);
  // The else-if chain allows one transition per request, and a link that doesn't fit the current
  // phase changes nothing.
  if (contains(q, pages::kConvoyKindLink) && c.phase == P::choose) {
    c.phase = P::scout;
  } else if (contains(q, pages::kFindEnemyLink) && c.phase == P::scout) {
    c.phase = P::found;
    ++c.scoutings;
  } else if (contains(q, pages::kMaskingLink) && c.phase == P::found) {
    c.phase = P::masked;
  } else if (contains(q, pages::kFightLink) && c.phase == P::masked) {
    ++c.fights;
    ++c.frags;
    c.glory += activities::kConvoyGloryPerFight;
    c.phase = c.cooldown_s > 0 ? P::cooldown : P::choose;
    // Widened to 64 bits before multiplying, so a long pause can't overflow int. A cooldown_s of
    // 600 ends the pause at now + 600000.
    c.cooldown_end_ms = now + std::int64_t{c.cooldown_s} * 1000;
  }
  // Read after the step above, so a frag gained by this request already counts towards the award.
  const int award = award_in(q);
  // Award 0 is for scouting, 1 for frags. Any other number, -1 included, leaves claimed null and
  // pays nothing, whatever earned says.
  bool* claimed = award == 0 ? &c.scout_claimed : award == 1 ? &c.frags_claimed : nullptr;
  const bool earned = award == 0 ? c.scoutings >= 1 : c.frags >= activities::kConvoyFragsMission;
  if (claimed && earned && !*claimed) {
    *claimed = true;
    ++c.claims;
    c.glory += activities::kConvoyAwardGlory;
  }
}

// ---- missions ----

void mission_claim(Account& a, int i) {
  auto& m = a.act.missions;
  // The range test must come first, since i may be -1 and the array accesses after it are
  // unchecked. Claiming twice pays once.
  if (i < 0 || i >= kMissionCount || m.claimed[i] || !activities::mission_done(a, i)) return;
  m.claimed[i] = true;
  ++m.claims;
  a.gold += activities::kMissionAwardGold;
}

// ---- quick fights ----

// A shot costs fuel; without it the game refuses the shot.
bool shoot(Account& a) {
  // Both shots of a fight pass through here, so a full fight costs 60 fuel. Starting with 50, the
  // first shot leaves 20 and the second is refused with nothing deducted.
  if (a.fuel < activities::kShotFuel) return false;
  a.fuel -= activities::kShotFuel;
  ++a.act.battle.shots;
  return true;
}

std::string battle(Account& a, std::string_view q, bool href) {
  auto& b = a.act.battle;
  using S = FuelBattleState::Stage;
  // The revenge flag decides which links count: with it set, finish and destroy are ignored;
  // without it, revenge is.
  const bool finish = contains(q, pages::kFinishLink) && !b.revenge;
  const bool destroy = contains(q, pages::kDestroyLink) && !b.revenge;
  const bool revenge = contains(q, pages::kRevengeLink) && b.revenge;
  // Choosing an opponent works at any stage and restarts the fight at its first shot. Fuel already
  // spent isn't returned.
  if (contains(q, pages::kOpponentLink)) {
    b.stage = S::chosen;
    ++b.selected;
    return pages::battle_fight_page(a, href);
  }
  if ((finish || revenge) && b.stage == S::chosen) {
    // A refusal leaves the stage as it was, so the same link works again once there is fuel.
    if (!shoot(a)) return pages::battle_result_page(a, "Недостаточно топлива для выстрела");
    b.stage = S::shot;
    return pages::battle_fight_page(a, href);
  }
  if ((destroy || revenge) && b.stage == S::shot) {
    if (!shoot(a)) return pages::battle_result_page(a, "Недостаточно топлива для выстрела");
    b.stage = S::list;
    ++b.fights;
    // A fight won through revenge adds to fights but not to kills, so it helps "battles5" and not
    // the kill missions.
    if (destroy) ++b.kills;
    return pages::battle_result_page(a, destroy ? "Победа! Противник уничтожен" : "Реванш взят");
  }
  // During a fight, a query that fits no step shows the fight again, free of charge. An empty
  // query abandons the fight and returns to the list.
  if (b.stage != S::list && !q.empty()) return pages::battle_fight_page(a, href);
  b.stage = S::list;
  ++b.lists;
  return pages::battle_list_page(a, href);
}

// Must follow the order of Stage, because names and values are converted by index in both
// directions.
constexpr std::array<std::string_view, 3> kStages{"list", "chosen", "shot"};

template <class E, std::size_t N>
std::optional<E> enum_from(const std::array<std::string_view, N>& names, const std::string& s) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<E>(i);
  return std::nullopt;
}

// Rounds up, so a pause still running never shows 0: 1 ms left gives 1, 1001 ms gives 2.
std::int64_t seconds_left(std::int64_t end_ms, std::int64_t now) {
  return end_ms > now ? (end_ms - now + 999) / 1000 : 0;
}

}  // namespace

// Throws std::out_of_range for a bad index, unlike mission_done, which doesn't check.
const MissionInfo& mission_info(int i) { return kMissions.at(i); }

namespace activities {

// Needs i within 0 to kMissionCount - 1. The counters can only add to the stored flag: clearing
// done doesn't undo a battle mission reached by fights.
bool mission_done(const Account& a, int i) {
  const auto& b = a.act.battle;
  const auto key = kMissions[i].key;
  // Quick fights count for the battle missions.
  if ((key == "battles5" && b.fights >= 5) || (key == "kills3" && b.kills >= 3) || (key == "kills10" && b.kills >= 10))
    return true;
  return a.act.missions.done[i];
}

std::optional<std::string> handle(Account& a, std::int64_t now, std::string_view path,
                                  std::string_view query,
                                  const std::function<bool(std::string_view)>& fault) {
  if (path == "/convoy") {
    convoy_step(a, now, query);
    return pages::convoy_page(a, now);
  }
  if (path == "/pvp") {
    ++a.act.pvp.views;
    return pages::pvp_page(a, now);
  }
  if (path == "/missions/" || path == "/missions") {
    // Without an award link award_in gives -1, which mission_claim ignores, so a plain visit just
    // renders.
    mission_claim(a, award_in(query));
    return pages::missions_page(a);
  }
  if (path == "/battle") return battle(a, query, !fault("no_href"));
  return std::nullopt;
}

// Takes a mutable account because an expired convoy pause is settled before being reported.
void to_json(Account& a, std::int64_t now, nlohmann::ordered_json& j) {
  auto& c = a.act.convoy;
  convoy_settle(c, now);
  j["convoy"] = {{"phase", kPhases[static_cast<int>(c.phase)]},
                 {"cooldown_s", c.cooldown_s},
                 {"cooldown_left_s", c.phase == ConvoyState::Phase::cooldown ? seconds_left(c.cooldown_end_ms, now) : 0},
                 {"glory", c.glory},
                 {"scoutings", c.scoutings},
                 {"fights", c.fights},
                 {"frags", c.frags},
                 {"scout_claimed", c.scout_claimed},
                 {"frags_claimed", c.frags_claimed},
                 {"claims", c.claims}};
  j["pvp"] = {{"period_s", a.act.pvp.period_s}, {"views", a.act.pvp.views}};
  nlohmann::ordered_json mj;
  // Shares one object with the mission keys, so no mission may be keyed "claims".
  mj["claims"] = a.act.missions.claims;
  for (int i = 0; i < kMissionCount; ++i)
    mj[std::string(kMissions[i].key)] = {{"done", activities::mission_done(a, i)}, {"claimed", a.act.missions.claimed[i]}};
  j["missions"] = std::move(mj);
  const auto& b = a.act.battle;
  j["battle"] = {{"stage", kStages[static_cast<int>(b.stage)]},
                 {"revenge", b.revenge},
                 {"lists", b.lists},
                 {"selected", b.selected},
                 {"shots", b.shots},
                 {"fights", b.fights},
                 {"kills", b.kills}};
}

// Absent keys keep their present values. Bad names and non-object sections return an error text,
// while a value of the wrong JSON type makes get throw.
std::string apply_json(Account& a, const nlohmann::json& j, std::int64_t now) {
  const auto object = [&](const char* key) -> const nlohmann::json* {
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  };
  if (const auto* cj = object("convoy")) {
    if (!cj->is_object()) return "convoy must be a JSON object";
    auto& c = a.act.convoy;
    if (cj->contains("phase")) {
      const auto p = enum_from<ConvoyState::Phase>(kPhases, cj->at("phase").get<std::string>());
      if (!p) return "convoy.phase must be choose, scout, found, masked or cooldown";
      c.phase = *p;
    }
    if (cj->contains("cooldown_s")) c.cooldown_s = std::max(0, cj->at("cooldown_s").get<int>());
    if (cj->contains("cooldown_left_s")) {
      // Comes after "phase" on purpose: a positive time left overrides it. A value of 90 sets the
      // end to now + 90000 and forces cooldown; 0 leaves the phase alone, and a cooldown then ends
      // at the next settle.
      c.cooldown_end_ms = now + cj->at("cooldown_left_s").get<std::int64_t>() * 1000;
      if (c.cooldown_end_ms > now) c.phase = ConvoyState::Phase::cooldown;
    }
    if (cj->contains("glory")) c.glory = cj->at("glory").get<std::int64_t>();
    // The pairs in one list must share a type, so the int counters and the bool flags need
    // separate loops.
    for (auto [key, field] : {std::pair{"scoutings", &c.scoutings}, std::pair{"fights", &c.fights},
                              std::pair{"frags", &c.frags}})
      if (cj->contains(key)) *field = cj->at(key).get<int>();
    for (auto [key, field] : {std::pair{"scout_claimed", &c.scout_claimed}, std::pair{"frags_claimed", &c.frags_claimed}})
      if (cj->contains(key)) *field = cj->at(key).get<bool>();
  }
  if (const auto* pj = object("pvp")) {
    if (!pj->is_object()) return "pvp must be a JSON object";
    if (pj->contains("period_s")) a.act.pvp.period_s = std::max(1, pj->at("period_s").get<int>());
  }
  if (const auto* mj = object("missions")) {
    if (!mj->is_object()) return "missions must be a JSON object";
    for (const auto& [key, v] : mj->items()) {
      // The position found in kMissions is the slot in done. Only done is set; claimed stays as it
      // was.
      const auto it = std::find_if(kMissions.begin(), kMissions.end(), [&](const MissionInfo& m) { return m.key == key; });
      if (it == kMissions.end()) return "unknown mission " + key;
      a.act.missions.done[static_cast<std::size_t>(it - kMissions.begin())] = v.get<bool>();
    }
  }
  if (const auto* bj = object("battle")) {
    if (!bj->is_object()) return "battle must be a JSON object";
    auto& b = a.act.battle;
    if (bj->contains("revenge")) b.revenge = bj->at("revenge").get<bool>();
    if (bj->contains("stage")) {
      const auto s = enum_from<FuelBattleState::Stage>(kStages, bj->at("stage").get<std::string>());
      if (!s) return "battle.stage must be list, chosen or shot";
      b.stage = *s;
    }
    // Setting these can bring a mission within reach: with fights at 4, one more finished fight
    // fulfils "battles5".
    for (auto [key, field] : {std::pair{"fights", &b.fights}, std::pair{"kills", &b.kills}})
      if (bj->contains(key)) *field = bj->at(key).get<int>();
  }
  return {};
}

}  // namespace activities

}  // namespace game_sim
