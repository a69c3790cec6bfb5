// The operator's actions on many bots at once: POST "/api/bots/action" with a JSON body
// {"action": "stop"|"start"|"auto_on"|"auto_off"|"relogin"|"remove", "numbers": [..]} or
// {"action": .., "health": "login_failed"} (every bot of that health now), behind the login
// cookie; the answer tells per bot what was done or why not.
#pragma once
#include "web/web_server.hpp"

#include <string>
#include <string_view>

namespace zv {

// One bot's outcome: "done", "skipped" (nothing to do) or "failed", and its words.
struct ИтогДействия {
    std::string итог, слова;
};

// Does действие to бот in the caller's task; an unknown действие is "failed".
[[nodiscard]] Задача<ИтогДействия> СделатьСБотом(ИСервер& серв, std::shared_ptr<ИБот> бот, std::string_view действие);

void ПодключитьДействия(ИВебСервер* вс);

}  // namespace zv
