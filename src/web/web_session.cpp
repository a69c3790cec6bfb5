/*
 * Issues and checks the operator's login cookie and guards handlers with it. The cookie carries
 * its own expiry and a keyed signature over it, so no session table is needed: a request is judged
 * by its header, the secret in the settings and the clock. The wrappers at the end put that check
 * before a plain or a waiting handler.
 */
#include "web/web_session.hpp"

#include "types/types.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <ctime>

namespace zv {
namespace {

using Дайджест = std::array<unsigned char, 32>;

// The high half of a byte comes first: 0xAF becomes "af". The result has two characters per byte.
std::string шестн(const unsigned char* д, std::size_t n) {
    static constexpr char цифры[] = "0123456789abcdef";
    std::string т(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        т[2 * i] = цифры[д[i] >> 4];
        т[2 * i + 1] = цифры[д[i] & 15];
    }
    return т;
}

// The lengths are passed explicitly, so the views need no terminating zero. The 32 bytes of
// HMAC-SHA256 become 64 characters.
std::string подпись(std::string_view текст, std::string_view секрет) {
    Дайджест д{};
    unsigned int n = 0;
    HMAC(EVP_sha256(), секрет.data(), static_cast<int>(секрет.size()),
         reinterpret_cast<const unsigned char*>(текст.data()), текст.size(), д.data(), &n);
    return шестн(д.data(), n);
}

Дайджест sha256(std::string_view т) {
    Дайджест д{};
    unsigned int n = 0;
    EVP_Digest(т.data(), т.size(), д.data(), &n, EVP_sha256(), nullptr);
    return д;
}

std::string_view обрезать(std::string_view т) {
    while (!т.empty() && (т.front() == ' ' || т.front() == '\t')) т.remove_prefix(1);
    while (!т.empty() && (т.back() == ' ' || т.back() == '\t')) т.remove_suffix(1);
    return т;
}

}  // namespace

std::int64_t СейчасСекРеал() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The signature covers the expiry exactly as written, so changing one digit of the date breaks it.
std::string ЗначениеВхода(std::int64_t истекает, std::string_view секрет) {
    if (секрет.empty()) return "";
    const std::string срок = std::to_string(истекает);
    return срок + "." + подпись(срок, секрет);
}

bool ВходВерен(std::string_view знач, std::string_view секрет, std::int64_t сейчас) {
    if (секрет.empty()) return false;
    const auto точка = знач.find('.');
    // At most 18 digits are accepted: the largest such number, just under 10^18, fits in 64 signed
    // bits, so the loop below cannot overflow. A point at the very start means there is no expiry.
    if (точка == std::string_view::npos || точка == 0 || точка > 18) return false;
    const std::string_view срок = знач.substr(0, точка), подп = знач.substr(точка + 1);
    std::int64_t истекает = 0;
    for (char c : срок) {
        // Signs and spaces are refused as well, so a negative expiry cannot be given.
        if (c < '0' || c > '9') return false;
        истекает = истекает * 10 + (c - '0');
    }
    // Computed over the text as received, not over the parsed number, so "01" and "1" need
    // different signatures.
    const std::string верная = подпись(срок, секрет);
    // Signature first, in constant time; only a genuine value is then judged by its date.
    if (подп.size() != верная.size() || CRYPTO_memcmp(подп.data(), верная.data(), верная.size()) != 0)
        return false;
    // Strictly later: a cookie whose expiry equals the current second is already refused.
    return истекает > сейчас;
}

// The names come from fixed English tables because the HTTP date must not follow the process's
// locale. 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string ДатаGMT(std::int64_t сек) {
    static constexpr const char* дни[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* месяцы[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(сек);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", дни[tm.tm_wday], tm.tm_mday,
                       месяцы[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string КукаВхода(std::string_view знач, std::int64_t истекает) {
    return fmt::format("{}={}; Expires={}; Path=/; HttpOnly; SameSite=Lax", кКукаВхода, знач, ДатаGMT(истекает));
}

// Name and path must match those of the login cookie, or the browser would keep the old one beside
// this one.
std::string КукаВыхода() {
    return fmt::format("{}=; Expires={}; Max-Age=0; Path=/; HttpOnly; SameSite=Lax", кКукаВхода, ДатаGMT(0));
}

bool РавноТайно(std::string_view а, std::string_view б) {
    // Digests have one length, so neither the place of a difference nor the lengths show.
    const Дайджест да = sha256(а), дб = sha256(б);
    return CRYPTO_memcmp(да.data(), дб.data(), да.size()) == 0;
}

bool ОператорВерен(std::string_view логин, std::string_view пароль, std::string_view слово) {
    const auto& н = Настр();
    if (н.логинОператора.empty() || н.парольОператора.empty() || н.контрольноеСлово.empty() ||
        н.секретСессии.empty())
        return false;
    // Every comparison runs, so the time does not tell which one failed.
    const bool л = РавноТайно(логин, н.логинОператора);
    const bool п = РавноТайно(пароль, н.парольОператора);
    const bool с = РавноТайно(слово, н.контрольноеСлово);
    // The bitwise operator joins three results already computed, without a branch that depends on
    // them.
    return л & п & с;
}

// From a header such as a=1; login="x" the name login gives x. The view returned points into the
// header, so it must not outlive it. Names are compared with case.
std::optional<std::string_view> ПерваяКука(std::string_view заголовок, std::string_view имя) {
    while (!заголовок.empty()) {
        auto конец = заголовок.find(';');
        std::string_view пара = обрезать(заголовок.substr(0, конец));
        // The rest is advanced before the tests below, so a skipped pair cannot repeat the loop
        // forever.
        заголовок = конец == std::string_view::npos ? std::string_view{} : заголовок.substr(конец + 1);
        auto равно = пара.find('=');
        if (равно == std::string_view::npos) continue;
        if (обрезать(пара.substr(0, равно)) != имя) continue;
        auto з = обрезать(пара.substr(равно + 1));
        // The length test keeps a lone quote from being taken for both the opening and the closing
        // one.
        if (з.size() >= 2 && з.front() == '"' && з.back() == '"') з = з.substr(1, з.size() - 2);
        return з;
    }
    return std::nullopt;
}

bool ЕслиВошёл(const Запрос& з) {
    std::optional<std::string_view> знач;
    з.зап->header().for_each_field([&](const restinio::http_header_field_t& поле) {
        // A Cookie header without the login name leaves знач empty, so the next such header is
        // still looked at; after the first hit the others are skipped.
        if (!знач && restinio::impl::is_equal_caseless(поле.name(), "cookie"))
            знач = ПерваяКука(поле.value(), кКукаВхода);
    });
    return знач && ВходВерен(*знач, Настр().секретСессии, СейчасСекРеал());
}

Ответ НаСтраницуВхода() { return Ответ::Переход(restinio::status_see_other(), "/gui/login"); }

ВебПрил::Синх СВходом(ВебПрил::Синх h) {
    return [h = std::move(h)](const Запрос& з) { return ЕслиВошёл(з) ? h(з) : НаСтраницуВхода(); };
}

namespace {
// Wraps a ready answer in a task, so that both branches of the waiting check have the same type.
Задача<Ответ> сразу(Ответ о) { co_return о; }
}  // namespace

ВебПрил::Асинх СВходомЖдать(ВебПрил::Асинх h) {
    // The condition is evaluated before the request is moved, so the check still reads it whole.
    return [h = std::move(h)](Запрос з) { return ЕслиВошёл(з) ? h(std::move(з)) : сразу(НаСтраницуВхода()); };
}

}  // namespace zv
