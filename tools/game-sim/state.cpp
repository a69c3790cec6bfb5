/*
 * Keeps the simulated game's accounts, works out what passing time and player actions do to them,
 * and turns an account into JSON and back. Callers pass the current game time as `now`, in
 * milliseconds. Actions such as buying, starting or collecting first call `rules::advance`, which
 * settles everything that has fallen due, then ask a predicate whether the step is allowed, and
 * only then take the price and change the account. The predicates and the helpers for cost and
 * duration do not advance, so their answers fit `now` only on an account already brought up to it.
 * `to_json` and `apply_json` advance once and leave the buildings to helpers further down.
 */
#include "state.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace game_sim {

// ---- clock ----------------------------------------------------------------

std::int64_t GameClock::system_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A scale that is zero, negative or NaN fails the comparison and becomes 1.0. An empty `real_now`
// falls back to the system clock. Members are initialised in their order of declaration, so
// `real_now_` has to be declared before `start_real_`, which calls it.
GameClock::GameClock(double scale, RealNow real_now)
    : scale_(scale > 0 ? scale : 1.0),
      real_now_(real_now ? std::move(real_now) : RealNow(&GameClock::system_ms)),
      start_real_(real_now_()) {}

std::int64_t GameClock::real_now() const { return real_now_(); }

// Game time starts at the real start time, and only the real time elapsed since then is scaled.
// With a scale of 60, two real seconds (2000 ms) move the game by 120000 ms. Jumps are added after
// scaling, so they count in game milliseconds.
std::int64_t GameClock::now() const {
  const auto elapsed = static_cast<double>(real_now_() - start_real_) * scale_;
  return start_real_ + static_cast<std::int64_t>(elapsed) + offset_;
}

// Zero and negative jumps are ignored, so a jump cannot take game time back behind moments already
// settled in the accounts.
void GameClock::jump(std::int64_t game_ms) {
  if (game_ms > 0) offset_ += game_ms;
}

// ---- metals ---------------------------------------------------------------

namespace {

// The rows must stand in the order of the `Metal` enumerators: `metal_info` indexes by enumerator
// value, and `metal_from_key` turns a row number back into a `Metal`.
constexpr std::array<MetalInfo, kMetalCount> kMetals{{
    {"ore", "Руда", "ore", 1, 3600, 100},
    {"iron", "Железо", "iron", 2, 7200, 50},
    {"steel", "Сталь", "steel", 3, 10800, 25},
    {"lead", "Свинец", "plumbum", 4, 14400, 10},
}};

}  // namespace

const MetalInfo& metal_info(Metal m) { return kMetals[static_cast<int>(m)]; }

std::optional<Metal> metal_from_key(std::string_view key) {
  for (int i = 0; i < kMetalCount; ++i)
    if (kMetals[i].key == key) return static_cast<Metal>(i);
  return std::nullopt;
}

// Rounds up to whole seconds, so a countdown shows 00:00:00 only once nothing is left: 1 ms gives
// 00:00:01 and 3661000 ms gives 01:01:01. Negative input counts as zero. Hours are not folded into
// days and may take more than two digits.
std::string hms(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t s = (ms + 999) / 1000;
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// ---- rules ----------------------------------------------------------------

namespace rules {

void advance_buildings(Account& a, std::int64_t now);  // the arsenal's, bank's and polygon's

// Brings an account up to `now`. Calling it again with the same `now` changes nothing more, so
// actions may nest, as `upgrade_mine` and `build_mine` do. Finished productions are left alone;
// they wait in their slot for a collect call.
void advance(Account& a, std::int64_t now) {
  // Zero means growth has never been counted: it starts at `now`, with nothing credited for the
  // time before. If `now` lies before the settled moment, nothing grows.
  if (a.grown_until_ms == 0 || now < a.grown_until_ms) {
    if (a.grown_until_ms == 0) a.grown_until_ms = now;
  } else {
    const std::int64_t minutes = (now - a.grown_until_ms) / 60000;
    if (minutes > 0) {
      a.silver += minutes * kSilverPerMinute;
      // The check against the cap comes first because `std::min` alone would cut fuel already
      // above the cap, for instance set through JSON, down to it.
      if (a.fuel < kFuelCap) a.fuel = std::min(kFuelCap, a.fuel + minutes * kFuelPerMinute);
      // Moves on by whole minutes only, not to `now`, so the rest counts next time. After 150
      // seconds two minutes are credited and 30 seconds stay open; setting it to `now` would lose
      // them whenever calls come often.
      a.grown_until_ms += minutes * 60000;
    }
  }
  auto& m = a.mine;
  if (m.upgrade_end_ms != 0 && now >= m.upgrade_end_ms) {
    // The end time is cleared together with the level rise; left in place, it would raise the
    // level again on each later call.
    m.upgrade_end_ms = 0;
    ++m.level;
  }
  advance_buildings(a, now);
  // When the reset time is reached, purchases start again from the first price. `market_buy` sets
  // that time.
  if (a.market.reset_ms != 0 && now >= a.market.reset_ms) {
    a.market.reset_ms = 0;
    a.market.step = 0;
  }
}

// Price of going from `level` to the next: 200 at level 1, 600 at level 3. Building the mine from
// level 0 costs `kMineBuildCost` instead.
std::int64_t mine_upgrade_cost(int level) { return 200LL * std::max(level, 1); }

bool metal_allowed(Metal m, int mine_level) {
  return mine_level >= metal_info(m).min_level;
}

std::int64_t production_seconds(Metal m, int mine_level) {
  // Every level above the first takes a tenth off, as far as half the base time.
  const int lv = std::max(mine_level, 1);
  const std::int64_t base = metal_info(m).base_seconds;
  // With a base of 3600 s, level 1 gives 36000 / 10 = 3600 s and level 2 gives 36000 / 11 = 3272 s
  // in whole numbers. From level 11 on the result stays at 1800 s.
  return std::max(base / 2, base * 10 / (9 + lv));
}

// A positive `production_s` replaces the calculated time for whichever metal is made; zero or less
// leaves it to metal and level.
std::int64_t production_seconds(const Mine& mine, Metal m) {
  return mine.production_s > 0 ? mine.production_s : production_seconds(m, mine.level);
}

std::int64_t production_amount(Metal m, int mine_level) {
  return static_cast<std::int64_t>(metal_info(m).base_amount) * std::max(mine_level, 1);
}

// False for an empty slot as well as for a finished production, so a false result does not mean
// that a new one can start; `can_start` tells that.
bool production_running(const Mine& m, std::int64_t now) {
  return m.production && now < m.production->end_ms;
}

// The end moment itself already counts as ready, which makes this the exact complement of
// `production_running` while the slot is filled.
bool production_ready(const Mine& m, std::int64_t now) {
  return m.production && now >= m.production->end_ms;
}

bool upgrade_under_way(const Mine& m, std::int64_t now) {
  return m.upgrade_end_ms != 0 && now < m.upgrade_end_ms;
}

// Offered only in the last `free_accel_s` seconds of a running upgrade. With 300, it appears once
// 300000 ms or less remain. The cast keeps the multiplication in 64 bits.
bool free_acceleration_offered(const Mine& m, std::int64_t now) {
  return upgrade_under_way(m, now) &&
         m.upgrade_end_ms - now <= static_cast<std::int64_t>(m.free_accel_s) * 1000;
}

// At level 0 this answers for building the mine, where silver alone decides. From level 1 on, a
// running upgrade also blocks the next one.
bool mine_upgrade_offered(const Account& a, std::int64_t now) {
  const auto& m = a.mine;
  if (m.level == 0) return a.silver >= kMineBuildCost;
  return !upgrade_under_way(m, now) && a.silver >= mine_upgrade_cost(m.level);
}

// The slot has to be empty, so a finished production blocks a new start until it is collected. A
// mine upgrade under way does not block production here, unlike at the arsenal and the bank.
bool can_start(const Account& a, Metal metal, std::int64_t /*now*/) {
  const auto& m = a.mine;
  return m.level >= 1 && metal_allowed(metal, m.level) && !m.production;
}

// Amount and end time are fixed at the start from the level of that moment; a later level rise
// does not change a running production. Advancing first lets an upgrade that has just ended count.
bool start_production(Account& a, Metal metal, std::int64_t now) {
  advance(a, now);
  if (!can_start(a, metal, now)) return false;
  a.mine.production = Production{metal, production_amount(metal, a.mine.level),
                                 now + production_seconds(a.mine, metal) * 1000};
  return true;
}

// Empties the slot only after its metal and amount have gone into the stock, which also makes room
// for the next start.
bool collect(Account& a, std::int64_t now) {
  advance(a, now);
  auto& m = a.mine;
  if (!production_ready(m, now)) return false;
  m.stock[static_cast<int>(m.production->metal)] += m.production->amount;
  m.production.reset();
  return true;
}

bool build_mine(Account& a, std::int64_t now) {
  advance(a, now);
  if (a.mine.level != 0 || a.silver < kMineBuildCost) return false;
  a.silver -= kMineBuildCost;
  a.mine.level = 1;
  return true;
}

// Silver is taken when the upgrade starts, at the price of the present level. With a positive
// `upgrade_time_s` the level rises later, in `advance` or through an acceleration; otherwise it
// rises at once.
bool upgrade_mine(Account& a, std::int64_t now) {
  advance(a, now);
  auto& m = a.mine;
  if (m.level == 0) return build_mine(a, now);
  if (!mine_upgrade_offered(a, now)) return false;
  a.silver -= mine_upgrade_cost(m.level);
  if (m.upgrade_time_s > 0)
    m.upgrade_end_ms = now + static_cast<std::int64_t>(m.upgrade_time_s) * 1000;
  else
    ++m.level;
  return true;
}

// Ends the upgrade early. Clearing the end time is what keeps `advance` from granting the same
// level a second time.
bool accelerate_free(Account& a, std::int64_t now) {
  advance(a, now);
  if (!free_acceleration_offered(a.mine, now)) return false;
  a.mine.upgrade_end_ms = 0;
  ++a.mine.level;
  return true;
}

// Works at any moment of a running upgrade, not just in its last stretch. If the advance above has
// already finished the upgrade, nothing is under way and no gold is taken.
bool accelerate_for_gold(Account& a, std::int64_t now) {
  advance(a, now);
  if (!upgrade_under_way(a.mine, now) || a.gold < kGoldAccelerationCost) return false;
  a.gold -= kGoldAccelerationCost;
  a.mine.upgrade_end_ms = 0;
  ++a.mine.level;
  return true;
}

// Raises the stored figure for good, by one per purchase, whereas a polygon boost is added only on
// reading. An unknown `param` gives a null target and returns false before any silver is taken.
bool upgrade_tank(Account& a, std::string_view param, std::int64_t now) {
  advance(a, now);
  std::int64_t* target = param == "attack"       ? &a.attack
                         : param == "armor"      ? &a.armor
                         : param == "accuracy"   ? &a.accuracy
                         : param == "durability" ? &a.durability
                                                 : nullptr;
  if (!target || a.silver < kTankUpgradeCost) return false;
  a.silver -= kTankUpgradeCost;
  ++*target;
  return true;
}

// For buildings whose level is a plain number without an upgrade timer; they share the mine's
// prices, the build price at level 0 and 200 per level after that.
std::int64_t building_cost(int level) { return level == 0 ? kMineBuildCost : mine_upgrade_cost(level); }

bool building_offered(const Account& a, int level) { return a.silver >= building_cost(level); }

// `level` must be the field inside the account, since it is raised in place and at once. The price
// is taken before the raise because it depends on the old level.
bool buy_building(Account& a, int& level, std::int64_t now) {
  advance(a, now);
  if (!building_offered(a, level)) return false;
  a.silver -= building_cost(level);
  ++level;
  return true;
}

// Returns 0 when `step` lies outside the price table, which is the case once every price has been
// used. `market_offered` reads 0 as nothing for sale, so the purchase is not given away free.
std::int64_t market_price(const Market& m) {
  return m.step >= 0 && m.step < static_cast<int>(kMarketPrices.size()) ? kMarketPrices[m.step] : 0;
}

bool market_offered(const Account& a, std::int64_t /*now*/) {
  const auto price = market_price(a.market);
  return a.market.level >= 1 && price > 0 && a.silver >= price;
}

bool market_buy(Account& a, std::int64_t now) {
  advance(a, now);
  if (!market_offered(a, now)) return false;
  auto& m = a.market;
  a.silver -= market_price(m);
  a.gold += kMarketGoldPerLevel * m.level;
  // The countdown starts with the first purchase of a round and later ones do not extend it. It
  // must be set before `step` goes up, or the test for the first purchase would fail.
  if (m.step == 0) m.reset_ms = now + static_cast<std::int64_t>(m.reset_s) * 1000;
  ++m.step;
  return true;
}

}  // namespace rules

// ---- accounts -------------------------------------------------------------

Account* World::find(std::string_view login) {
  // `index_` maps a login to a position in `accounts_`. The result points to the account object
  // itself, which stays where it is when `accounts_` grows. Null means the login is unknown.
  const auto it = index_.find(login);
  return it == index_.end() ? nullptr : accounts_[it->second].get();
}

Account* World::remembered() {
  return remembered_.empty() ? nullptr : accounts_[*remembered_.begin()].get();
}

// Brings `remembered_` in line with the account's `signin_line`: true takes the account out, false
// puts it in. `apply_json` may change that flag but does not touch this set, so the set follows
// only when this is called afterwards. An account that is not in `index_` is ignored.
void World::note_signin(const Account& a) {
  const auto it = index_.find(a.login);
  if (it == index_.end()) return;
  if (a.signin_line)
    remembered_.erase(it->second);
  else
    remembered_.insert(it->second);
}

Account& World::add(std::string login, std::string password, std::int64_t now) {
  // For a login that already exists only the password is replaced; silver, buildings and the rest
  // stay as they are.
  if (auto* a = find(login)) {
    a->password = std::move(password);
    return *a;
  }
  auto a = std::make_unique<Account>();
  a->login = std::move(login);
  a->password = std::move(password);
  // Player numbers follow the order of creation: the first account gets 10000, the second 10001.
  a->player = 10000 + static_cast<std::int64_t>(accounts_.size());
  a->grown_until_ms = now;
  // Has to run before the account is appended, while the size still equals the position the
  // account is about to take.
  index_.emplace(a->login, accounts_.size());
  accounts_.push_back(std::move(a));
  return *accounts_.back();
}

// ---- JSON -----------------------------------------------------------------

void buildings_to_json(Account& a, std::int64_t now, nlohmann::ordered_json& j);
std::string apply_buildings_json(Account& a, const nlohmann::json& j, std::int64_t now);

namespace {

// Ties a JSON name to an account field. `to_json` and `apply_json` walk the same table, so one new
// row makes a figure both readable and settable.
struct Figure {
  const char* name;
  std::int64_t Account::*field;
};

constexpr Figure kFigures[] = {
    {"gold", &Account::gold},         {"silver", &Account::silver},
    {"fuel", &Account::fuel},         {"level", &Account::level},
    {"progress", &Account::progress}, {"attack", &Account::attack},
    {"armor", &Account::armor},       {"accuracy", &Account::accuracy},
    {"durability", &Account::durability}, {"power", &Account::power},
    {"online", &Account::online},     {"player", &Account::player},
};

// Rounds up, so 0 appears only when the time is over or no end is set; 1 ms left still gives 1.
std::int64_t seconds_left(std::int64_t end_ms, std::int64_t now) {
  return end_ms > now ? (end_ms - now + 999) / 1000 : 0;
}

}  // namespace

// Takes a changeable account because it advances it first; the output then shows levels and timers
// as they stand at `now`. The password is not written, although `apply_json` accepts one.
nlohmann::ordered_json to_json(Account& a, std::int64_t now) {
  rules::advance(a, now);
  nlohmann::ordered_json j;
  j["login"] = a.login;
  for (const auto& f : kFigures) j[f.name] = a.*f.field;
  j["online_line"] = a.online_line;
  j["signin_line"] = a.signin_line;
  const auto& m = a.mine;
  nlohmann::ordered_json mj;
  mj["level"] = m.level;
  for (int i = 0; i < kMetalCount; ++i) mj[std::string(metal_info(Metal(i)).key)] = m.stock[i];
  if (m.production) {
    nlohmann::ordered_json pj;
    pj["metal"] = metal_info(m.production->metal).key;
    pj["amount"] = m.production->amount;
    pj["left_s"] = seconds_left(m.production->end_ms, now);
    pj["ready"] = rules::production_ready(m, now);
    mj["production"] = std::move(pj);
  } else {
    mj["production"] = nullptr;
  }
  mj["upgrade_left_s"] = seconds_left(m.upgrade_end_ms, now);
  mj["upgrade_time_s"] = m.upgrade_time_s;
  mj["free_accel_s"] = m.free_accel_s;
  mj["production_s"] = m.production_s;
  mj["upgrade_offered"] = rules::mine_upgrade_offered(a, now);
  j["mine"] = std::move(mj);
  buildings_to_json(a, now, j);
  const auto& mk = a.market;
  j["market"] = {{"level", mk.level},
                 {"step", mk.step},
                 {"price", rules::market_price(mk)},
                 {"reset_left_s", seconds_left(mk.reset_ms, now)},
                 {"reset_s", mk.reset_s}};
  j["fuel_store"] = {{"level", a.fuel_store.level}};
  j["laboratory"] = {{"level", a.laboratory.level}};
  activities::to_json(a, now, j);
  return j;
}

// Changes only the fields present in `j` and returns an empty string on success, otherwise a
// message. Advancing first settles growth and finished upgrades under the old values, so they do
// not land on top of the new ones. Fields are stored as they are read, so those before a failing
// one keep their new values.
std::string apply_json(Account& a, const nlohmann::json& j, std::int64_t now) {
  if (!j.is_object()) return "state must be a JSON object";
  rules::advance(a, now);
  try {
    for (const auto& f : kFigures)
      if (j.contains(f.name)) a.*f.field = j.at(f.name).get<std::int64_t>();
    if (j.contains("password")) a.password = j.at("password").get<std::string>();
    if (j.contains("online_line")) a.online_line = j.at("online_line").get<bool>();
    if (j.contains("signin_line")) a.signin_line = j.at("signin_line").get<bool>();
    if (j.contains("mine")) {
      const auto& mj = j.at("mine");
      if (!mj.is_object()) return "mine must be a JSON object";
      auto& m = a.mine;
      // Read before `production`, whose default amount depends on the level: level 3 without an
      // `amount` gives three times the metal's base amount.
      if (mj.contains("level")) m.level = mj.at("level").get<int>();
      for (int i = 0; i < kMetalCount; ++i) {
        const std::string key(metal_info(Metal(i)).key);
        if (mj.contains(key)) m.stock[i] = mj.at(key).get<std::int64_t>();
      }
      if (mj.contains("upgrade_time_s")) m.upgrade_time_s = mj.at("upgrade_time_s").get<int>();
      if (mj.contains("free_accel_s")) m.free_accel_s = mj.at("free_accel_s").get<int>();
      if (mj.contains("production_s")) m.production_s = mj.at("production_s").get<int>();
      if (mj.contains("upgrade_left_s")) {
        const auto left = mj.at("upgrade_left_s").get<std::int64_t>();
        // Zero or less drops a running upgrade without granting its level. To see an upgrade
        // finish, set a positive time and let the clock pass it.
        m.upgrade_end_ms = left > 0 ? now + left * 1000 : 0;
      }
      if (mj.contains("production")) {
        const auto& pj = mj.at("production");
        // An explicit null empties the slot, while a missing key leaves it as it is. In an object,
        // a missing `left_s` means zero, so the production is ready for collection at once.
        if (pj.is_null()) {
          m.production.reset();
        } else {
          const auto metal = metal_from_key(pj.value("metal", std::string("ore")));
          if (!metal) return "mine.production.metal must be ore, iron, steel or lead";
          Production p;
          p.metal = *metal;
          p.amount = pj.value("amount", rules::production_amount(*metal, m.level));
          p.end_ms = now + pj.value("left_s", std::int64_t{0}) * 1000;
          m.production = p;
        }
      }
    }
    if (auto err = apply_buildings_json(a, j, now); !err.empty()) return err;
    if (j.contains("market")) {
      const auto& mj = j.at("market");
      if (!mj.is_object()) return "market must be a JSON object";
      auto& m = a.market;
      if (mj.contains("level")) m.level = mj.at("level").get<int>();
      if (mj.contains("step")) m.step = mj.at("step").get<int>();
      if (mj.contains("reset_s")) m.reset_s = mj.at("reset_s").get<int>();
      if (mj.contains("reset_left_s")) {
        const auto left = mj.at("reset_left_s").get<std::int64_t>();
        m.reset_ms = left > 0 ? now + left * 1000 : 0;
      }
    }
    // Both of these buildings have nothing but a level to set, so one loop over key and target
    // field serves them.
    for (auto [key, level] : {std::pair<const char*, int*>{"fuel_store", &a.fuel_store.level},
                              std::pair<const char*, int*>{"laboratory", &a.laboratory.level}}) {
      if (!j.contains(key)) continue;
      const auto& bj = j.at(key);
      if (!bj.is_object()) return std::string(key) + " must be a JSON object";
      if (bj.contains("level")) *level = bj.at("level").get<int>();
    }
    if (auto err = activities::apply_json(a, j, now); !err.empty()) return err;
  } catch (const nlohmann::json::exception& e) {
    return std::string("bad field: ") + e.what();
  }
  return {};
}

// ---- arsenal, bank, polygon ---------------------------------------------

namespace {

// Order matters here too: the position of a row is the value of its `Shell` enumerator, in both
// directions of the lookup.
constexpr std::array<ShellInfo, kShellCount> kShells{{
    {"he", "Фугасный снаряд", "HighExplosive.png", 3600, 20},
    {"ap", "Бронебойный снаряд", "ArmorPiercing.png", 3600, 20},
    {"hc", "Кумулятивный снаряд", "HollowCharge.png", 3600, 20},
    {"repairkit", "Ремкомплект", "repairkit.gif", 1800, 10},
}};

// Rows follow the `TankParam` enumerators, as does the field list in `tank_figure`; a new
// parameter has to take the same position in both.
constexpr std::array<TankParamInfo, kTankParamCount> kTankParams{{
    {"attack", "усиление атаки"},
    {"armor", "усиление брони"},
    {"accuracy", "улучшение точности"},
    {"durability", "увеличение прочности"},
}};

// Every level above the first takes a tenth off, as far as half the base time.
std::int64_t by_level(std::int64_t base, int level) {
  const int lv = std::max(level, 1);
  return std::max(base / 2, base * 10 / (9 + lv));
}

}  // namespace

const ShellInfo& shell_info(Shell s) { return kShells[static_cast<int>(s)]; }

std::optional<Shell> shell_from_key(std::string_view key) {
  for (int i = 0; i < kShellCount; ++i)
    if (kShells[i].key == key) return static_cast<Shell>(i);
  return std::nullopt;
}

const TankParamInfo& tank_param_info(TankParam p) { return kTankParams[static_cast<int>(p)]; }

std::optional<TankParam> tank_param_from_key(std::string_view key) {
  for (int i = 0; i < kTankParamCount; ++i)
    if (kTankParams[i].key == key) return static_cast<TankParam>(i);
  return std::nullopt;
}

namespace rules {

// Gives the part the three places share, so upgrade and purchase code is written once. The polygon
// is returned after the switch, which leaves no path without a result.
Upgradable& building(Account& a, Place p) {
  switch (p) {
    case Place::bank: return a.bank;
    case Place::arsenal: return a.arsenal;
    case Place::polygon: break;
  }
  return a.polygon;
}

// Dropping const is harmless here: the other overload only picks a member and writes nothing, and
// the result is const again.
const Upgradable& building(const Account& a, Place p) { return building(const_cast<Account&>(a), p); }

// Compares with `code_of`, so the spelling of the codes lives in one place. The match is exact,
// and an unknown code gives no value. A new place must be added to this list as well.
std::optional<Place> place_from_code(std::string_view code) {
  for (Place p : {Place::bank, Place::arsenal, Place::polygon})
    if (code_of(p) == code) return p;
  return std::nullopt;
}

std::string_view code_of(Place p) {
  switch (p) {
    case Place::bank: return "Bank";
    case Place::arsenal: return "Armory";
    case Place::polygon: break;
  }
  return "Polygon";
}

std::int64_t build_cost(Place p) {
  switch (p) {
    case Place::bank: return 200;
    case Place::arsenal: return 150;
    case Place::polygon: break;
  }
  return 100;
}

// Price of the next level, rising with the present one: at level 2 the bank costs 600, the arsenal
// 500 and the polygon 400. The first purchase goes by `build_cost`.
std::int64_t upgrade_cost(Place p, int level) {
  const std::int64_t per_level = p == Place::bank ? 300 : p == Place::arsenal ? 250 : 200;
  return per_level * std::max(level, 1);
}

bool upgrade_under_way(const Upgradable& b, std::int64_t now) {
  return b.upgrade_end_ms != 0 && now < b.upgrade_end_ms;
}

bool free_acceleration_offered(const Upgradable& b, std::int64_t now) {
  return upgrade_under_way(b, now) &&
         b.upgrade_end_ms - now <= static_cast<std::int64_t>(b.free_accel_s) * 1000;
}

// Level 0 means not built yet, so only the build price counts. After that the upgrade price
// applies, and no upgrade may be running.
bool purchase_offered(const Account& a, Place p, std::int64_t now) {
  const auto& b = building(a, p);
  if (b.level == 0) return a.silver >= build_cost(p);
  return !upgrade_under_way(b, now) && a.silver >= upgrade_cost(p, b.level);
}

// Building takes effect at once even when `upgrade_time_s` is set; only upgrades from level 1 on
// use the timer.
bool buy(Account& a, Place p, std::int64_t now) {
  advance(a, now);
  if (!purchase_offered(a, p, now)) return false;
  auto& b = building(a, p);
  if (b.level == 0) {
    a.silver -= build_cost(p);
    b.level = 1;
    return true;
  }
  a.silver -= upgrade_cost(p, b.level);
  if (b.upgrade_time_s > 0)
    b.upgrade_end_ms = now + static_cast<std::int64_t>(b.upgrade_time_s) * 1000;
  else
    ++b.level;
  return true;
}

bool accelerate_free(Account& a, Place p, std::int64_t now) {
  advance(a, now);
  auto& b = building(a, p);
  if (!free_acceleration_offered(b, now)) return false;
  b.upgrade_end_ms = 0;
  ++b.level;
  return true;
}

bool accelerate_for_gold(Account& a, Place p, std::int64_t now) {
  advance(a, now);
  auto& b = building(a, p);
  if (!upgrade_under_way(b, now) || a.gold < kGoldAccelerationCost) return false;
  a.gold -= kGoldAccelerationCost;
  b.upgrade_end_ms = 0;
  ++b.level;
  return true;
}

namespace {
// The polygon has no production, so it gives no value, and both `production_ready` and
// `production_running` are false for it.
std::optional<std::int64_t> production_end(const Account& a, Place p) {
  if (p == Place::arsenal && a.arsenal.production) return a.arsenal.production->end_ms;
  if (p == Place::bank && a.bank.production) return a.bank.production->end_ms;
  return std::nullopt;
}
}  // namespace

bool production_ready(const Account& a, Place p, std::int64_t now) {
  const auto end = production_end(a, p);
  return end && now >= *end;
}

bool production_running(const Account& a, Place p, std::int64_t now) {
  const auto end = production_end(a, p);
  return end && now < *end;
}

bool collect(Account& a, Place p, std::int64_t now) {
  advance(a, now);
  if (!production_ready(a, p, now)) return false;
  // The ready check has already ruled out the polygon and an empty slot, which is why the other
  // branch can use the bank's production without testing it.
  if (p == Place::arsenal) {
    auto& ar = a.arsenal;
    ar.stock[static_cast<int>(ar.production->shell)] += ar.production->amount;
    ar.production.reset();
  } else {
    a.silver += a.bank.production->amount;  // the silver is paid out
    // A running total of what the bank has paid; unlike silver, it does not fall when the player
    // spends.
    a.bank.paid_out += a.bank.production->amount;
    a.bank.production.reset();
  }
  return true;
}

std::int64_t shell_seconds(const Arsenal& ar, Shell s) {
  return ar.production_s > 0 ? ar.production_s : by_level(shell_info(s).base_seconds, ar.level);
}

std::int64_t shell_amount(const Arsenal& ar, Shell s) {
  return static_cast<std::int64_t>(shell_info(s).base_amount) * std::max(ar.level, 1);
}

// Needs an empty slot and no upgrade under way. A finished batch still waiting for `collect`
// blocks the next one too.
bool can_start_shell(const Account& a, std::int64_t now) {
  return a.arsenal.level >= 1 && !a.arsenal.production && !upgrade_under_way(a.arsenal, now);
}

// The batch keeps the amount and end time worked out here, whatever happens to the arsenal's level
// afterwards.
bool start_shell(Account& a, Shell s, std::int64_t now) {
  advance(a, now);
  if (!can_start_shell(a, now)) return false;
  a.arsenal.production =
      ArsenalProduction{s, shell_amount(a.arsenal, s), now + shell_seconds(a.arsenal, s) * 1000};
  return true;
}

// Mode 1 is the short run and mode 2 the long one. A `production_s` of 10 gives 10 s and 30 s.
// Without it the level shortens the base: mode 2 at level 3 takes 144000 / 12 = 12000 s.
std::int64_t bank_seconds(const Bank& b, int mode) {
  if (b.production_s > 0) return mode == 1 ? b.production_s : 3LL * b.production_s;
  return by_level(mode == 1 ? 3600 : 14400, b.level);
}

// At level 3, mode 1 pays 300 silver and mode 2 pays 1500.
std::int64_t bank_amount(const Bank& b, int mode) {
  return (mode == 1 ? 100LL : 500LL) * std::max(b.level, 1);
}

bool can_start_bank(const Account& a, std::int64_t now) {
  return a.bank.level >= 1 && !a.bank.production && !upgrade_under_way(a.bank, now);
}

bool start_bank(Account& a, int mode, std::int64_t now) {
  advance(a, now);
  // The mode is checked here because `bank_amount` and `bank_seconds` treat any value other than 1
  // as mode 2.
  if ((mode != 1 && mode != 2) || !can_start_bank(a, now)) return false;
  a.bank.production = BankProduction{mode, bank_amount(a.bank, mode), now + bank_seconds(a.bank, mode) * 1000};
  return true;
}

// Level 1 gives 15 and each further level 5 more. `take_boost` stores the size, so a later upgrade
// does not change a running boost.
std::int64_t boost_size(const Polygon& p) { return 10 + 5LL * std::max(p.level, 1); }

// One boost at a time: the slot becomes free when `advance_buildings` finds that its end has come.
bool boost_offered(const Account& a, std::int64_t now) {
  return a.polygon.level >= 1 && !a.polygon.boost && !upgrade_under_way(a.polygon, now);
}

bool take_boost(Account& a, TankParam param, std::int64_t now) {
  advance(a, now);
  if (!boost_offered(a, now)) return false;
  a.polygon.boost = Boost{param, boost_size(a.polygon), now + static_cast<std::int64_t>(a.polygon.boost_s) * 1000};
  return true;
}

// The boost is added on reading and never written into the stored figure, so nothing has to be
// subtracted when it ends. Only its presence is tested, not its end time, so the account should be
// advanced first.
std::int64_t tank_figure(const Account& a, TankParam p) {
  static constexpr std::int64_t Account::*kFields[kTankParamCount] = {&Account::attack, &Account::armor,
                                                                      &Account::accuracy, &Account::durability};
  const auto& b = a.polygon.boost;
  return a.*kFields[static_cast<int>(p)] + (b && b->param == p ? b->size : 0);
}

// The second half of `advance`: raises the level of each building whose upgrade is due, clearing
// the end time so it counts once.
void advance_buildings(Account& a, std::int64_t now) {
  for (Place p : {Place::bank, Place::arsenal, Place::polygon}) {
    auto& b = building(a, p);
    if (b.upgrade_end_ms != 0 && now >= b.upgrade_end_ms) {
      b.upgrade_end_ms = 0;
      ++b.level;
    }
  }
  if (a.polygon.boost && now >= a.polygon.boost->end_ms) a.polygon.boost.reset();  // the boost ends
}

}  // namespace rules

namespace {

std::int64_t left_s(std::int64_t end_ms, std::int64_t now) {
  return end_ms > now ? (end_ms - now + 999) / 1000 : 0;
}

// Does not advance the account; `to_json` has done so before the buildings are written.
nlohmann::ordered_json upgradable_json(const Account& a, rules::Place p, std::int64_t now) {
  const auto& b = rules::building(a, p);
  nlohmann::ordered_json j;
  j["level"] = b.level;
  j["upgrade_left_s"] = left_s(b.upgrade_end_ms, now);
  j["upgrade_time_s"] = b.upgrade_time_s;
  j["free_accel_s"] = b.free_accel_s;
  j["upgrade_offered"] = rules::purchase_offered(a, p, now);
  return j;
}

// Fields shared by the three buildings. It runs before the parts special to each, whose defaults
// depend on the new level.
void apply_upgradable(Upgradable& b, const nlohmann::json& j, std::int64_t now) {
  if (j.contains("level")) b.level = j.at("level").get<int>();
  if (j.contains("upgrade_time_s")) b.upgrade_time_s = j.at("upgrade_time_s").get<int>();
  if (j.contains("free_accel_s")) b.free_accel_s = j.at("free_accel_s").get<int>();
  if (j.contains("upgrade_left_s")) {
    const auto left = j.at("upgrade_left_s").get<std::int64_t>();
    b.upgrade_end_ms = left > 0 ? now + left * 1000 : 0;
  }
}

}  // namespace

void buildings_to_json(Account& a, std::int64_t now, nlohmann::ordered_json& j) {
  using rules::Place;
  auto ar = upgradable_json(a, Place::arsenal, now);
  for (int i = 0; i < kShellCount; ++i) ar[std::string(shell_info(Shell(i)).key)] = a.arsenal.stock[i];
  if (const auto& p = a.arsenal.production)
    ar["production"] = {{"shell", shell_info(p->shell).key}, {"amount", p->amount},
                        {"left_s", left_s(p->end_ms, now)}, {"ready", now >= p->end_ms}};
  else
    ar["production"] = nullptr;
  ar["production_s"] = a.arsenal.production_s;
  j["arsenal"] = std::move(ar);

  auto bk = upgradable_json(a, Place::bank, now);
  if (const auto& p = a.bank.production)
    bk["production"] = {{"mode", p->mode}, {"amount", p->amount}, {"left_s", left_s(p->end_ms, now)},
                        {"ready", now >= p->end_ms}};
  else
    bk["production"] = nullptr;
  bk["production_s"] = a.bank.production_s;
  bk["paid_out"] = a.bank.paid_out;
  j["bank"] = std::move(bk);

  auto pg = upgradable_json(a, Place::polygon, now);
  if (const auto& b = a.polygon.boost)
    pg["boost"] = {{"param", tank_param_info(b->param).key}, {"size", b->size}, {"left_s", left_s(b->end_ms, now)}};
  else
    pg["boost"] = nullptr;
  pg["boost_s"] = a.polygon.boost_s;
  j["polygon"] = std::move(pg);
}

std::string apply_buildings_json(Account& a, const nlohmann::json& j, std::int64_t now) {
  // All three shapes are checked before anything is changed, so a wrong type in the last does not
  // leave the first already applied.
  for (const char* key : {"arsenal", "bank", "polygon"})
    if (j.contains(key) && !j.at(key).is_object()) return std::string(key) + " must be a JSON object";
  if (j.contains("arsenal")) {
    const auto& aj = j.at("arsenal");
    auto& ar = a.arsenal;
    apply_upgradable(ar, aj, now);
    for (int i = 0; i < kShellCount; ++i) {
      const std::string key(shell_info(Shell(i)).key);
      if (aj.contains(key)) ar.stock[i] = aj.at(key).get<std::int64_t>();
    }
    if (aj.contains("production_s")) ar.production_s = aj.at("production_s").get<int>();
    if (aj.contains("production")) {
      const auto& pj = aj.at("production");
      if (pj.is_null()) {
        ar.production.reset();
      } else {
        const auto shell = shell_from_key(pj.value("shell", std::string("repairkit")));
        if (!shell) return "arsenal.production.shell must be he, ap, hc or repairkit";
        // The default amount uses the level set just above, and a missing `left_s` makes the batch
        // ready at once.
        ar.production = ArsenalProduction{*shell, pj.value("amount", rules::shell_amount(ar, *shell)),
                                          now + pj.value("left_s", std::int64_t{0}) * 1000};
      }
    }
  }
  if (j.contains("bank")) {
    const auto& bj = j.at("bank");
    auto& b = a.bank;
    apply_upgradable(b, bj, now);
    if (bj.contains("production_s")) b.production_s = bj.at("production_s").get<int>();
    if (bj.contains("production")) {
      const auto& pj = bj.at("production");
      if (pj.is_null()) {
        b.production.reset();
      } else {
        // A missing mode counts as 1. It is checked before use, so the stored mode is one that
        // `start_bank` would accept too.
        const int mode = pj.value("mode", 1);
        if (mode != 1 && mode != 2) return "bank.production.mode must be 1 or 2";
        b.production = BankProduction{mode, pj.value("amount", rules::bank_amount(b, mode)),
                                      now + pj.value("left_s", std::int64_t{0}) * 1000};
      }
    }
  }
  if (j.contains("polygon")) {
    const auto& pj = j.at("polygon");
    auto& p = a.polygon;
    apply_upgradable(p, pj, now);
    // Read before `boost`, because a boost without `left_s` runs for the full `boost_s`, including
    // a value set in the same request.
    if (pj.contains("boost_s")) p.boost_s = pj.at("boost_s").get<int>();
    if (pj.contains("boost")) {
      const auto& bj = pj.at("boost");
      if (bj.is_null()) {
        p.boost.reset();
      } else {
        const auto param = tank_param_from_key(bj.value("param", std::string("attack")));
        if (!param) return "polygon.boost.param must be attack, armor, accuracy or durability";
        p.boost = Boost{*param, bj.value("size", rules::boost_size(p)),
                        now + bj.value("left_s", std::int64_t{p.boost_s}) * 1000};
      }
    }
  }
  return {};
}

}  // namespace game_sim
