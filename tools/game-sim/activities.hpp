// The hangar activities of the simulated site: the convoy ("/convoy"), the masters battle
// ("/pvp"), the daily missions ("/missions/") and the quick fuel fights ("/battle"). Their state
// lives in each account; every claimed reward, fight and shot is counted there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace game_sim {

struct Account;

// The convoy: choose a convoy, scout, mask, fight; then a pause before the next one.
struct ConvoyState {
  enum class Phase { choose, scout, found, masked, cooldown };
  Phase phase = Phase::choose;
  std::int64_t cooldown_end_ms = 0;
  int cooldown_s = 600;  // game seconds after a fight before the next convoy; 0: none
  std::int64_t glory = 0;
  int scoutings = 0, fights = 0, frags = 0;
  bool scout_claimed = false, frags_claimed = false;  // the two convoy missions' awards
  int claims = 0;                                     // awards paid
};

// The masters battle page updates every period_s game seconds.
struct PvpState {
  int period_s = 3600;
  int views = 0;
};

// Daily missions in the order of the page (cc-0 first).
inline constexpr int kMissionCount = 11;
struct MissionInfo {
  std::string_view key;   // name in the control JSON
  std::string_view text;  // the mission's line
  int award_row;          // lines below the text where its award stands
};
const MissionInfo& mission_info(int i);

struct MissionsState {
  std::array<bool, kMissionCount> done{};
  std::array<bool, kMissionCount> claimed{};
  int claims = 0;
};

// Quick fights: the list of opponents, the chosen one, one shot, the last shot.
struct FuelBattleState {
  enum class Stage { list, chosen, shot };
  Stage stage = Stage::list;
  bool revenge = false;  // the fight pages offer "Взять реванш" in place of the shot buttons
  int lists = 0, selected = 0, shots = 0, fights = 0, kills = 0;
};

struct Activities {
  ConvoyState convoy;
  PvpState pvp;
  MissionsState missions;
  FuelBattleState battle;
};

namespace activities {

inline constexpr std::int64_t kConvoyGloryPerFight = 15;
inline constexpr std::int64_t kConvoyAwardGlory = 50;
inline constexpr std::int64_t kMissionAwardGold = 5;
inline constexpr std::int64_t kShotFuel = 30;
inline constexpr int kConvoyFragsMission = 6;

// Answers the page of an activity path, acting on the link in the query first; nothing for a
// path that is not an activity's. `fault(kind)` takes a switched-on fault of the request.
std::optional<std::string> handle(Account& a, std::int64_t now, std::string_view path,
                                  std::string_view query,
                                  const std::function<bool(std::string_view)>& fault);

// Whether mission i is fulfilled (set by a test, or by the quick fights for the battle ones).
bool mission_done(const Account& a, int i);

void to_json(Account& a, std::int64_t now, nlohmann::ordered_json& j);
// Sets the activity fields present in `j` ("convoy", "pvp", "missions", "battle"); returns an
// error text or an empty text.
std::string apply_json(Account& a, const nlohmann::json& j, std::int64_t now);

}  // namespace activities

// Pages, in files of their own.
namespace pages {
// The hangar's button into a quick fight.
std::string fuel_attack_button();
std::string convoy_page(const Account& a, std::int64_t now);
std::string pvp_page(const Account& a, std::int64_t now);
std::string missions_page(const Account& a);
std::string battle_list_page(const Account& a, bool href);
std::string battle_fight_page(const Account& a, bool href);
std::string battle_result_page(const Account& a, std::string_view text);

// Links the activity pages offer; the site dispatches on the same texts.
inline constexpr std::string_view kConvoyKindLink = "ILinkListener-root-kinds-0-link";
inline constexpr std::string_view kFindEnemyLink = "ILinkListener-root-findEnemy";
inline constexpr std::string_view kMaskingLink = "ILinkListener-root-startMasking";
inline constexpr std::string_view kFightLink = "ILinkListener-root-startFight";
inline constexpr std::string_view kAwardLink = "-c-awardLink";  // after "missions-cc-N"
inline constexpr std::string_view kOpponentLink = "ILinkListener-opponents-opponents-";
inline constexpr std::string_view kFinishLink = "ILinkListener-fight-finish";
inline constexpr std::string_view kDestroyLink = "ILinkListener-fight-destroy";
inline constexpr std::string_view kRevengeLink = "ILinkListener-fight-revenge";
// Lines below a mission's text where the convoy's missions have their award.
inline constexpr int kConvoyAwardRow = 23;
inline constexpr int kMissionRows = 27;  // a mission's block: its text and the 26 lines below

std::string award_line(std::string_view href);
// A mission's block of kMissionRows lines: its text, its progress, and at award_row its award
// link when award_href is not empty.
void mission_block(std::vector<std::string>& out, std::string_view text, std::string_view progress,
                   int award_row, std::string_view award_href);
std::string glory_line(std::int64_t glory);
}  // namespace pages

}  // namespace game_sim
