// The operator's login: the signed login cookie and the constant-time checks behind it.
// The cookie "login" holds "<expiry unix seconds>.<hex HMAC-SHA256 of that text>" under the
// session secret, so it cannot be forged, expires by itself and survives restarts.
#pragma once
#include "web/web_app.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::string_view кКукаВхода = "login";
inline constexpr std::int64_t кСрокВходаСек = 86400;

// Seconds since 1970 by the real wall clock: a login lasts a real day at any time scale.
std::int64_t СейчасСекРеал();

// The cookie value that expires at истекает; empty when the secret is empty.
std::string ЗначениеВхода(std::int64_t истекает, std::string_view секрет);
// Whether знач is a cookie value of this secret that has not expired at сейчас.
bool ВходВерен(std::string_view знач, std::string_view секрет, std::int64_t сейчас);
// The Set-Cookie value: Expires as an RFC 1123 date, Path=/, HttpOnly, SameSite=Lax.
std::string КукаВхода(std::string_view знач, std::int64_t истекает);
// The Set-Cookie value of the log-out: the login cookie emptied and expired.
std::string КукаВыхода();
// An RFC 1123 date in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string ДатаGMT(std::int64_t сек);

// Equality that takes the same time wherever the texts differ (lengths included).
bool РавноТайно(std::string_view а, std::string_view б);
// The operator's login, password and control word against the settings; an empty setting
// (session secret included) refuses every login.
bool ОператорВерен(std::string_view логин, std::string_view пароль, std::string_view слово);

// The first value of the cookie имя in a Cookie header.
std::optional<std::string_view> ПерваяКука(std::string_view заголовок, std::string_view имя);

// Whether the request carries a valid login cookie: the first one of its Cookie headers is
// the only one checked, so a header of thousands costs one signature.
bool ЕслиВошёл(const Запрос& з);
// The answer to a request without it: 303 to "/gui/login".
Ответ НаСтраницуВхода();
// The handler behind the login check: without the cookie it answers НаСтраницуВхода() and
// the handler does not run.
ВебПрил::Синх СВходом(ВебПрил::Синх h);
ВебПрил::Асинх СВходомЖдать(ВебПрил::Асинх h);

}  // namespace zv
