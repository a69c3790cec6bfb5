// The proxy pool for the operator: the page "Прокси" and "/api/proxies", behind the login cookie.
// Each proxy is shown by scheme, host and port only, with its bots, its last success, its
// failures and its round trip.
#pragma once
#include "web/web_server.hpp"

namespace zv {

// GET "/gui/proxies", POST "/gui/proxies" (field "proxies": one address a line),
// POST "/gui/proxies/:id/remove"; GET "/api/proxies", POST "/api/proxies" (the same field, in a
// form or a JSON object), POST "/api/proxies/:id/remove".
void ПодключитьПрокси(ИВебСервер* вс);

}  // namespace zv
