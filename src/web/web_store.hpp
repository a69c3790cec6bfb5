// The store as the operator sees it: its state on "/api/farm", a banner on every page while it
// takes no writes or its last repair is unread, and the operator's answer to that banner.
#pragma once
#include "web/web_server.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace zv {

struct Плашка;

// {"state": "ok"|"repaired"|"full"|"read_only", "reason", "since", "pendingWrites", "damage",
// "repairedAt", "copy", "setAside", "restored", "botsGone"}.
nlohmann::json СостояниеХранилищаJson(ИСервер& серв);
// The banner the store's state is worth; none while all is well.
std::vector<Плашка> ПлашкиХранилища(ИСервер& серв);
// POST "/api/store/repair_read" (the repair report read) and "/api/store/forget_gone" (the
// numbers whose record is gone leave the bot list), behind the login.
void ПодключитьХранилище(ИВебСервер* вс);

}  // namespace zv
