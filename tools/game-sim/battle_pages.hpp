// The battles at "/pve": the timetable's rules, the overview with its call-to-arms button and
// countdown, the fight page with its shot, repair and maneuver links.
//
// Overview (not in a fight): the countdown line `<span>до начала hh:mm:ss (в hh:mm)</span>` to
// the next battle, and at line index 113 the call-to-arms button until the account is
// registered. Fight page (registered and the battle running): shot, repair and maneuver links,
// the maneuver button showing "N секунд" while it cools down, "Ваш танк подбит." once the tank
// is out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "state.hpp"

namespace game_sim::pve {

inline constexpr std::string_view kApplyLink = "ILinkListener-currentOverview-apply";
inline constexpr std::string_view kShotLink = "ILinkListener-currentControl-attackRegularShellLink";
inline constexpr std::string_view kRepairLink = "ILinkListener-currentControl-repairLink";
inline constexpr std::string_view kManeuverLink = "ILinkListener-currentControl-maneuverLink";
inline constexpr int kApplyRow = 113;  // the overview's line that holds the call-to-arms button
inline constexpr int kRepairHp = 30;

// The first battle that starts after `now`.
std::int64_t next_start(const BattleSchedule& s, std::int64_t now);
bool in_fight(const Account& a, const BattleSchedule& s, std::int64_t now);

// The page "/pve" answers with the query given, after the press that the query names.
std::string answer(Account& a, const BattleSchedule& s, std::string_view query, std::int64_t now);

std::string overview_page(const Account& a, const BattleSchedule& s, std::int64_t now);
std::string fight_page(const Account& a, const BattleSchedule& s, std::int64_t now);

// Marker lines, exactly as the pages hold them (also used by the tests).
std::string apply_line(int version);
std::string countdown_line(std::int64_t start, std::int64_t now);
std::string maneuver_line(std::int64_t seconds_left, int number);

// The account's battle state for "/_sim/state", and the settings a test may change there:
// {"refuse_apply", "damage_per_min", "hp", "registered": false}.
nlohmann::ordered_json to_json(Account& a, const BattleSchedule& s, std::int64_t now);
std::string apply_json(Account& a, const nlohmann::json& j, const BattleSchedule& s, std::int64_t now);
// The timetable as "/_sim/battles" shows and sets it: {"every_s", "duration_s", "maneuver_s",
// "next_in_s"}; a registration for a battle to come moves to the new timetable's next battle.
nlohmann::ordered_json schedule_json(const BattleSchedule& s, std::int64_t now);
std::string apply_schedule(World& w, const nlohmann::json& j, std::int64_t now);

}  // namespace game_sim::pve
