// The JSON feeds of the operator's events and charts pages, behind the login cookie.
#pragma once
#include "web/web_server.hpp"

namespace zv {

// GET "/api/events?bot=N&kind=K&limit=L" and GET "/api/chart?hours=H".
void ПодключитьЛенты(ИВебСервер* вс);

}  // namespace zv
