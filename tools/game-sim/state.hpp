// Per-account game state of the simulated game site and the rules that change it.
// Nothing here knows about HTTP; times are game milliseconds from GameClock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "activities.hpp"

namespace game_sim {

// Game time: real time stretched by the time scale, plus any jumps asked for by a test.
class GameClock {
 public:
  using RealNow = std::function<std::int64_t()>;  // unix milliseconds

  explicit GameClock(double scale = 1.0, RealNow real_now = {});

  std::int64_t now() const;          // game milliseconds
  std::int64_t real_now() const;     // unix milliseconds
  void jump(std::int64_t game_ms);   // moves game time forward at once
  double scale() const { return scale_; }

  static std::int64_t system_ms();

 private:
  double scale_;
  RealNow real_now_;
  std::int64_t start_real_;
  std::int64_t offset_ = 0;
};

enum class Metal { ore = 0, iron = 1, steel = 2, lead = 3 };
inline constexpr int kMetalCount = 4;

struct MetalInfo {
  std::string_view key;     // name in links and control JSON: ore, iron, steel, lead
  std::string_view title;   // the game's name: Руда, Железо, Сталь, Свинец
  std::string_view icon;    // picture name: ore, iron, steel, plumbum
  int min_level;            // mine level from which the metal can be produced
  int base_seconds;         // production time at level 1
  int base_amount;          // amount produced at level 1
};

const MetalInfo& metal_info(Metal m);
std::optional<Metal> metal_from_key(std::string_view key);

struct Production {
  Metal metal = Metal::ore;
  std::int64_t amount = 0;
  std::int64_t end_ms = 0;  // game time when it is finished
};

struct Mine {
  int level = 0;  // 0: not built yet
  std::array<std::int64_t, kMetalCount> stock{};
  std::optional<Production> production;  // running, or finished and not collected
  std::int64_t upgrade_end_ms = 0;       // 0: no upgrade under way
  int upgrade_time_s = 0;                // game seconds an upgrade takes; 0: done at confirmation
  int free_accel_s = 300;                // an upgrade with at most this left is sped up for free
  int production_s = 0;                  // game seconds every production takes; 0: by level
};

// The market: silver buys gold along a price ladder that climbs with every purchase and falls
// back to its start some time after the first purchase at the start price.
inline constexpr std::array<std::int64_t, 7> kMarketPrices{10, 50, 100, 500, 1000, 5000, 10000};

struct Market {
  int level = 0;              // 0: not built yet
  int step = 0;               // purchases since the start price; kMarketPrices.size(): none left
  std::int64_t reset_ms = 0;  // game time when the price falls back to the start; 0: it is there
  int reset_s = 4 * 3600;     // how long after the first purchase at the start price
};

struct FuelStore {
  int level = 0;  // 0: not built yet
};

struct Laboratory {
  int level = 0;  // 0: not built yet
};

// ---- arsenal, bank, polygon ----

// What the arsenal, the bank and the polygon share: a level (0: not built) and an upgrade
// that may take time and be accelerated.
struct Upgradable {
  int level = 0;
  std::int64_t upgrade_end_ms = 0;  // 0: no upgrade under way
  int upgrade_time_s = 0;           // game seconds an upgrade takes; 0: done at confirmation
  int free_accel_s = 300;           // an upgrade with at most this left is sped up for free
};

enum class Shell { high_explosive = 0, armor_piercing = 1, hollow_charge = 2, repair_kit = 3 };
inline constexpr int kShellCount = 4;

struct ShellInfo {
  std::string_view key;      // name in links and control JSON: he, ap, hc, repairkit
  std::string_view title;    // the game's name: Фугасный снаряд, ..., Ремкомплект
  std::string_view picture;  // under /images/shells/: HighExplosive.png, ..., repairkit.gif
  int base_seconds;          // production time at level 1
  int base_amount;           // amount made at level 1
};

const ShellInfo& shell_info(Shell s);
std::optional<Shell> shell_from_key(std::string_view key);

struct ArsenalProduction {
  Shell shell = Shell::repair_kit;
  std::int64_t amount = 0;
  std::int64_t end_ms = 0;
};

struct Arsenal : Upgradable {
  std::array<std::int64_t, kShellCount> stock{};
  std::optional<ArsenalProduction> production;  // running, or finished and not collected
  int production_s = 0;                         // game seconds every production takes; 0: by level
};

inline constexpr int kBankModes = 2;

struct BankProduction {
  int mode = 1;  // 1 or 2
  std::int64_t amount = 0;
  std::int64_t end_ms = 0;
};

struct Bank : Upgradable {
  std::optional<BankProduction> production;
  std::int64_t paid_out = 0;  // silver paid out by collecting, all told
  int production_s = 0;  // game seconds of the first mode (the second takes three times as long); 0: by mode
};

enum class TankParam { attack = 0, armor = 1, accuracy = 2, durability = 3 };
inline constexpr int kTankParamCount = 4;

struct TankParamInfo {
  std::string_view key;  // in links and control JSON: attack, armor, accuracy, durability
  std::string_view row;  // the polygon's row: усиление атаки, усиление брони, ...
};

const TankParamInfo& tank_param_info(TankParam p);
std::optional<TankParam> tank_param_from_key(std::string_view key);

struct Boost {
  TankParam param = TankParam::attack;
  std::int64_t size = 0;
  std::int64_t end_ms = 0;
};

struct Polygon : Upgradable {
  std::optional<Boost> boost;  // the active boost; it ends by itself
  int boost_s = 3600;          // how long a boost runs, game seconds
};

// The battle timetable, the same for every account: a battle starts at every multiple of
// `every_s` of game time (shifted by `offset_ms`) and runs `duration_s`.
struct BattleSchedule {
  int every_s = 1800;
  int duration_s = 240;
  int maneuver_s = 20;         // the maneuver button's cooldown after a press
  std::int64_t offset_ms = 0;  // the starts are shifted by this from the multiples of every_s
};

// One account's part in the battles at "/pve" (rules and pages in battle_pages.*).
struct Pve {
  std::int64_t registered_for = 0;  // game ms of the start signed up for; 0: none
  int refuse_apply = 0;             // the next N call-to-arms presses are refused
  int version = 0;                  // the call-to-arms link's version; each refusal raises it
  int damage_per_min = 60;          // the tank's loss while it fights (a repair gives back 30)
  // The current or last fight.
  std::int64_t fight = 0;           // its start; 0: none yet
  double hp = 100;
  std::int64_t hp_at = 0;           // game ms up to which hp has been brought
  std::int64_t maneuver_ready_ms = 0;
  std::vector<std::int64_t> shots;  // the numbers of its shot links, in order
  std::int64_t repairs = 0, maneuvers = 0;
  // Totals.
  std::int64_t registrations = 0, refused = 0, fights = 0;
  std::int64_t shots_total = 0, repairs_total = 0, maneuvers_total = 0;
  std::int64_t stray = 0;           // control presses outside a fight or with the tank knocked out
};

struct Account {
  std::string login;
  std::string password;
  std::int64_t player = 0;  // the player's number, as in "/pimp/NUMBER"

  std::int64_t gold = 1250;
  std::int64_t silver = 1000;
  std::int64_t fuel = 100;
  std::int64_t level = 12;
  std::int64_t progress = 45;
  std::int64_t attack = 100;
  std::int64_t armor = 90;
  std::int64_t accuracy = 80;
  std::int64_t durability = 70;
  std::int64_t power = 1000;
  std::int64_t online = 812;

  bool online_line = true;  // false: the hangar has no players-online line
  bool signin_line = true;  // false: the main page signs a new session in as this account
  Pve pve;                  // the battles at "/pve"

  std::int64_t grown_until_ms = 0;  // game time up to which silver and fuel have grown
  Mine mine;
  Arsenal arsenal;
  Bank bank;
  Polygon polygon;
  Market market;
  FuelStore fuel_store;
  Laboratory laboratory;
  Activities act;  // convoy, masters battle, missions, quick fights
};

// Game rules. Every operation first brings the account up to `now`.
namespace rules {

inline constexpr std::int64_t kSilverPerMinute = 10;
inline constexpr std::int64_t kFuelPerMinute = 4;
inline constexpr std::int64_t kFuelCap = 300;
inline constexpr std::int64_t kTankUpgradeCost = 10;  // silver per tank parameter point
inline constexpr std::int64_t kMineBuildCost = 100;   // silver
inline constexpr std::int64_t kGoldAccelerationCost = 10;

void advance(Account& a, std::int64_t now);

std::int64_t mine_upgrade_cost(int level);  // silver from `level` to `level`+1
bool metal_allowed(Metal m, int mine_level);
std::int64_t production_seconds(Metal m, int mine_level);
std::int64_t production_seconds(const Mine& mine, Metal m);  // the mine's own setting first
std::int64_t production_amount(Metal m, int mine_level);

bool production_running(const Mine& m, std::int64_t now);
bool production_ready(const Mine& m, std::int64_t now);
bool upgrade_under_way(const Mine& m, std::int64_t now);
bool free_acceleration_offered(const Mine& m, std::int64_t now);
bool mine_upgrade_offered(const Account& a, std::int64_t now);  // build or upgrade can be bought
bool can_start(const Account& a, Metal m, std::int64_t now);

// Each returns whether the game accepted the action.
bool start_production(Account& a, Metal m, std::int64_t now);
bool collect(Account& a, std::int64_t now);
bool build_mine(Account& a, std::int64_t now);
bool upgrade_mine(Account& a, std::int64_t now);
bool accelerate_free(Account& a, std::int64_t now);
bool accelerate_for_gold(Account& a, std::int64_t now);
bool upgrade_tank(Account& a, std::string_view param, std::int64_t now);

// The arsenal, the bank and the polygon. Building an arsenal happens on its purchase page's
// buy link; the bank and the polygon are built, and all three upgraded, at the confirmation.
enum class Place { bank = 1, arsenal = 2, polygon = 3 };  // on "/buildings", after the mine (0)
Upgradable& building(Account& a, Place p);
const Upgradable& building(const Account& a, Place p);
std::optional<Place> place_from_code(std::string_view code);  // Armory, Bank, Polygon
std::string_view code_of(Place p);

std::int64_t build_cost(Place p);
std::int64_t upgrade_cost(Place p, int level);  // silver from `level` to `level`+1
bool upgrade_under_way(const Upgradable& b, std::int64_t now);
bool free_acceleration_offered(const Upgradable& b, std::int64_t now);
bool purchase_offered(const Account& a, Place p, std::int64_t now);  // build or upgrade
bool buy(Account& a, Place p, std::int64_t now);                     // build or upgrade
bool accelerate_free(Account& a, Place p, std::int64_t now);
bool accelerate_for_gold(Account& a, Place p, std::int64_t now);
bool production_ready(const Account& a, Place p, std::int64_t now);
bool production_running(const Account& a, Place p, std::int64_t now);
bool collect(Account& a, Place p, std::int64_t now);  // the arsenal's shells, the bank's silver

std::int64_t shell_seconds(const Arsenal& ar, Shell s);
std::int64_t shell_amount(const Arsenal& ar, Shell s);
bool can_start_shell(const Account& a, std::int64_t now);
bool start_shell(Account& a, Shell s, std::int64_t now);

std::int64_t bank_seconds(const Bank& b, int mode);
std::int64_t bank_amount(const Bank& b, int mode);
bool can_start_bank(const Account& a, std::int64_t now);
bool start_bank(Account& a, int mode, std::int64_t now);

std::int64_t boost_size(const Polygon& p);
bool boost_offered(const Account& a, std::int64_t now);  // a free boost can be taken
bool take_boost(Account& a, TankParam p, std::int64_t now);
// A tank figure as the game shows it: with the active boost on it (the account brought up to
// date first, so that a boost that has ended is gone).
std::int64_t tank_figure(const Account& a, TankParam p);
// The market, the fuel store and the laboratory: built for kMineBuildCost silver, upgraded from
// level L for mine_upgrade_cost(L), at once.
std::int64_t building_cost(int level);
bool building_offered(const Account& a, int level);
bool buy_building(Account& a, int& level, std::int64_t now);  // builds or upgrades
inline constexpr std::int64_t kMarketGoldPerLevel = 10;  // gold a purchase gives per market level
std::int64_t market_price(const Market& m);              // 0: nothing on offer
bool market_offered(const Account& a, std::int64_t now);  // built, on offer and affordable
bool market_buy(Account& a, std::int64_t now);

}  // namespace rules

// Remaining time as the game shows it: "hh:mm:ss", two digits at least each, seconds rounded up.
std::string hms(std::int64_t ms);

// Every account of the site, found by login in constant time (a bench holds ten thousand).
class World {
 public:
  Account* find(std::string_view login);
  Account& add(std::string login, std::string password, std::int64_t now);  // or update password
  const std::vector<std::unique_ptr<Account>>& accounts() const { return accounts_; }
  BattleSchedule& battles() { return battles_; }
  // The first account (in the order they were added) whose sign-in is remembered
  // (`signin_line` false), or null. `note_signin` must follow every change of that flag.
  Account* remembered();
  void note_signin(const Account& a);

 private:
  BattleSchedule battles_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::unique_ptr<Account>> accounts_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;  // login -> place
  std::set<std::size_t> remembered_;  // places of the accounts with a remembered sign-in
};

nlohmann::ordered_json to_json(Account& a, std::int64_t now);
// Sets the figures present in `j`; returns an error text or an empty text.
std::string apply_json(Account& a, const nlohmann::json& j, std::int64_t now);

}  // namespace game_sim
