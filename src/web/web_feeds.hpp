// The JSON feeds of the operator's events and charts pages, behind the login cookie.
#pragma once
#include "web/web_server.hpp"

#include <vector>

namespace zv {

struct Плашка;

// GET "/api/events?…", "/api/events.csv", "/api/chart?hours=H", "/api/bot/N/chart", the alerts
// ("/api/alerts", "/gui/alerts").
void ПодключитьЛенты(ИВебСервер* вс);
// The banners of the active alerts that have none of their own (the store's and the layout's
// have): one each for the farm, one for every bot whose password the game refused.
std::vector<Плашка> ПлашкиОповещений(ИСервер& серв);

}  // namespace zv
