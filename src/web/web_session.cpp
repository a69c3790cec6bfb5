#include "web/web_session.hpp"

#include "types/types.hpp"
#include "kernel/logger.hpp"
#include "runtime/pace.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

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

bool ВебTLS() { return !Настр().вебСертTLS.empty() && !Настр().вебКлючTLS.empty(); }

std::int64_t СейчасСекРеал() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string НовИдВхода() {
    std::array<unsigned char, 16> б{};
    if (RAND_bytes(б.data(), static_cast<int>(б.size())) != 1) Логгер("ВебАпи").паника("НовИдВхода(): RAND_bytes не удался");
    return шестн(б.data(), б.size());
}

std::string ЗначениеВхода(std::int64_t истекает, std::string_view секрет, std::string ид) {
    if (секрет.empty()) return "";
    const std::string текст = std::to_string(истекает) + "." + ид;
    return текст + "." + подпись(текст, секрет);
}

std::optional<Вход> ПрочестьВход(std::string_view знач, std::string_view секрет, std::int64_t сейчас) {
    if (секрет.empty()) return std::nullopt;
    const auto точка = знач.find('.');
    const auto вторая = точка == std::string_view::npos ? точка : знач.find('.', точка + 1);
    if (вторая == std::string_view::npos || точка == 0 || точка > 18 || вторая - точка - 1 != 32) return std::nullopt;
    const std::string_view срок = знач.substr(0, точка), ид = знач.substr(точка + 1, 32),
                           подп = знач.substr(вторая + 1);
    std::int64_t истекает = 0;
    for (char c : срок) {
        if (c < '0' || c > '9') return std::nullopt;
        истекает = истекает * 10 + (c - '0');
    }
    const std::string верная = подпись(знач.substr(0, вторая), секрет);
    // Signature first, in constant time; only a genuine value is then judged by its date.
    if (подп.size() != верная.size() || CRYPTO_memcmp(подп.data(), верная.data(), верная.size()) != 0)
        return std::nullopt;
    if (истекает <= сейчас) return std::nullopt;
    return Вход{истекает, std::string(ид)};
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
    return fmt::format("{}={}; Expires={}; Path=/; HttpOnly; SameSite=Strict{}", кКукаВхода, знач, ДатаGMT(истекает),
                       ВебTLS() ? "; Secure" : "");
}

std::string КукаВыхода() {
    return fmt::format("{}=; Expires={}; Max-Age=0; Path=/; HttpOnly; SameSite=Strict{}", кКукаВхода, ДатаGMT(0),
                       ВебTLS() ? "; Secure" : "");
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

ОтзывВходов::ОтзывВходов(ИХранилище* хран) : хран_(хран) {
    if (!хран_) return;
    auto з = хран_->Получ(std::string(кКлюч));
    if (!з) return;
    const auto j = nlohmann::json::parse(*з, nullptr, false);
    if (!j.is_object()) return;
    if (auto it = j.find("before"); it != j.end() && it->is_number_integer()) выданыДо_ = it->get<std::int64_t>();
    if (auto it = j.find("ids"); it != j.end() && it->is_object())
        for (const auto& [ид, срок] : it->items())
            if (срок.is_number_integer()) ид_[ид] = срок.get<std::int64_t>();
}

bool ОтзывВходов::Отозван(const Вход& в) const {
    return в.истекает - кСрокВходаСек < выданыДо_ || ид_.contains(в.ид);
}

Рез<> ОтзывВходов::Отозвать(const Вход& в, std::int64_t сейчас) {
    std::erase_if(ид_, [&](const auto& п) { return п.second <= сейчас; });
    ид_[в.ид] = в.истекает;
    if (ид_.size() > кМакс) {
        ид_.clear();
        выданыДо_ = сейчас + 1;
    }
    if (!хран_) return {};
    const nlohmann::json j = {{"ids", ид_}, {"before", выданыДо_}};
    if (auto р = хран_->Уст(std::string(кКлюч), j.dump()); !р) {
        // Kept to be written once the store takes writes again.
        хран_->УстПозже(std::string(кКлюч), j.dump());
        return Ош("ОтзывВходов.Отозвать(): при записи в хранилище, ош=\n\t{}", р.error().текст);
    }
    return {};
}

namespace {
std::shared_ptr<ОтзывВходов>& отзыв() {
    static std::shared_ptr<ОтзывВходов> о;
    return о;
}
}  // namespace

void ОтзывУст(std::shared_ptr<ОтзывВходов> о) { отзыв() = std::move(о); }
ОтзывВходов* Отзыв() { return отзыв().get(); }

std::optional<Вход> ВходЗапроса(const Запрос& з) {
    std::optional<std::string_view> знач;
    з.зап->header().for_each_field([&](const restinio::http_header_field_t& поле) {
        if (!знач && restinio::impl::is_equal_caseless(поле.name(), "cookie"))
            знач = ПерваяКука(поле.value(), кКукаВхода);
    });
    if (!знач) return std::nullopt;
    auto в = ПрочестьВход(*знач, Настр().секретСессии, СейчасСекРеал());
    if (в && Отзыв() && Отзыв()->Отозван(*в)) return std::nullopt;
    return в;
}

Ответ НаСтраницуВхода() { return Ответ::Переход(restinio::status_see_other(), "/gui/login"); }

bool ОператорВошёл(const Запрос& з) {
    if (!ЕслиВошёл(з)) return false;
    Черёд::Общий().ОтветОператору();
    return true;
}

ВебПрил::Синх СВходом(ВебПрил::Синх h) {
    return [h = std::move(h)](const Запрос& з) { return ОператорВошёл(з) ? h(з) : НаСтраницуВхода(); };
}

namespace {
// Wraps a ready answer in a task, so that both branches of the waiting check have the same type.
Задача<Ответ> сразу(Ответ о) { co_return о; }
}  // namespace

ВебПрил::Асинх СВходомЖдать(ВебПрил::Асинх h) {
    return [h = std::move(h)](Запрос з) { return ОператорВошёл(з) ? h(std::move(з)) : сразу(НаСтраницуВхода()); };
}

}  // namespace zv
