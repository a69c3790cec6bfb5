// The game's pages as the operator sees them: the scenes the game changed (the banner on every
// page, the "layout" of "/api/farm") and the unreadable pages kept to look at (downloads
// behind the login cookie, never rendered).
#pragma once
#include "web/web_server.hpp"

#include <kainjow/mustache.hpp>
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace zv {

// GET "/gui/pages/:name" (a kept page as a text/plain download) and GET "/api/pages?bot=N".
void ПодключитьСтраницы(ИВебСервер* вс);

// The marked scenes: [{"scene", "bots", "since", "page"}] ("page": the newest kept page's address).
nlohmann::json РазметкаJson(ИСервер& серв);
struct Плашка;
// A banner on every page for each marked scene, linking its newest kept page.
std::vector<Плашка> ПлашкиРазметки(ИСервер& серв);
// The bot's kept pages for its page: a list of {"scene", "time", "url", "name"}.
kainjow::mustache::data СтраницыБота(ИСервер& серв, БотНомер бот);

}  // namespace zv
