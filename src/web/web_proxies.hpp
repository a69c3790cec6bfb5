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

// Cuts the hours and the proxy off the end of a bulk line's "пароль;прокси;часы" (each field
// where it reads as one: hours as "08:30-23:45", a proxy as an address or the pool; an empty
// proxy field before hours is none); what is left of остаток is the password.
ДопБота ОтрезатьДоп(std::string_view& остаток);

}  // namespace zv
