// The operator's login: the signed login cookie and the constant-time checks behind it.
// The cookie "login" holds "<expiry unix seconds>.<session id>.<hex HMAC-SHA256 of the two>"
// under the session secret, so it cannot be forged, expires by itself and survives restarts;
// a log-out ends its session id for good (kept in the store until the cookie's expiry).
#pragma once
#include "web/web_app.hpp"

#include "kernel/kernel.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::string_view кКукаВхода = "login";
inline constexpr std::int64_t кСрокВходаСек = 86400;

// Whether the operator's listener speaks TLS (its certificate and key are set).
bool ВебTLS();

// Seconds since 1970 by the real wall clock: a login lasts a real day at any time scale.
std::int64_t СейчасСекРеал();

// A login as its cookie carries it.
struct Вход {
    std::int64_t истекает = 0;  // unix seconds
    std::string ид;             // the session id: 32 hex digits
};
// A new random session id.
std::string НовИдВхода();
// The cookie value of session ид that expires at истекает; empty when the secret is empty.
std::string ЗначениеВхода(std::int64_t истекает, std::string_view секрет, std::string ид = НовИдВхода());
// The login of a cookie value of this secret that has not expired at сейчас.
std::optional<Вход> ПрочестьВход(std::string_view знач, std::string_view секрет, std::int64_t сейчас);
inline bool ВходВерен(std::string_view знач, std::string_view секрет, std::int64_t сейчас) {
    return ПрочестьВход(знач, секрет, сейчас).has_value();
}
// The Set-Cookie value: Expires as an RFC 1123 date, Path=/, HttpOnly, SameSite=Strict (a
// page of another site never gets the operator's cookie sent), Secure when the listener is TLS.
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

// The logins ended by a log-out before their expiry, kept in the store under "/web/logout" so
// that a restart keeps them ended. Bounded: expired ones are dropped at each log-out, and past
// кМакс live ones every login issued until then is ended instead (one bound, no list).
class ОтзывВходов {
public:
    static constexpr std::size_t кМакс = 1000;
    static constexpr std::string_view кКлюч = "/web/logout";
    // Reads what the store keeps; хран may be null (nothing kept across restarts).
    explicit ОтзывВходов(ИХранилище* хран);
    bool Отозван(const Вход& в) const;
    // Ends в at once; the error says the store took no write now (it stays ended until a
    // restart, and is written once the store takes writes again).
    Рез<> Отозвать(const Вход& в, std::int64_t сейчас);

private:
    ИХранилище* хран_;
    std::map<std::string, std::int64_t, std::less<>> ид_;  // session id → its expiry
    std::int64_t выданыДо_ = 0;  // every login issued before this (unix seconds) is ended
};
// The web server's list, which ЕслиВошёл consults (loop thread only); null: none.
void ОтзывУст(std::shared_ptr<ОтзывВходов> о);
ОтзывВходов* Отзыв();

// The login of the request's cookie when it is valid and not ended: the first login cookie of
// its Cookie headers is the only one checked, so a header of thousands costs one signature.
std::optional<Вход> ВходЗапроса(const Запрос& з);
inline bool ЕслиВошёл(const Запрос& з) { return ВходЗапроса(з).has_value(); }
// ЕслиВошёл for a request about to be answered: a logged-in one is the operator's, and the
// bots' passes make room for it while the loop lags (a stranger's requests do not slow them).
bool ОператорВошёл(const Запрос& з);
// The answer to a request without it: 303 to "/gui/login".
Ответ НаСтраницуВхода();
// The handler behind the login check: without the cookie it answers НаСтраницуВхода() and
// the handler does not run.
ВебПрил::Синх СВходом(ВебПрил::Синх h);
ВебПрил::Асинх СВходомЖдать(ВебПрил::Асинх h);

}  // namespace zv
