// A bot's health and the farm's state as the operator's pages read them.
#pragma once
#include "types/types.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace zv {

// What the bot really does, for its run badge: "playing" (играет), "logging_in" (входит в
// игру), "retry" (ждёт повтора входа), "sleeping" (спит: outside its hours), "starting"
// (запускается), "idle" (не запущен) or
// "stopped" (остановлен оператором). Never the started flag alone: it stays set after a stop.
struct ХодБота {
    std::string_view код, слова;
};
ХодБота Ход(ИБот& бот, const СнимокЗдоровья& с);
// The health in words; a bot merely not started reads "не запущен", not "остановлен".
std::string_view СловаЗдоровья(const СнимокЗдоровья& с);

// The health keys of one bot (added to its row of "/list_bot/get").
void ЗдоровьеВJson(ИБот& бот, nlohmann::json& j);
// The farm at a glance: bots by health and whether the game site answers.
nlohmann::json СостояниеФермы(ИБотоФерма& ферма);
// The hours a bot plays, in words: its own, the farm's, or around the clock.
std::string ЧасыБотаСловами(ИБот& бот);
// The words for a failed add, before the farm's own error text.
std::string ПочемуНеДобавлен(const std::string& ошибка);

}  // namespace zv
