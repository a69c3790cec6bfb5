#include "runtime/proxy.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <optional>

namespace zv {
namespace {

constexpr std::array кСхемы{std::string_view("http"), std::string_view("https"), std::string_view("socks5"),
                             std::string_view("socks5h")};
constexpr std::size_t кДлиннейший = 2048;

// The parts of a proxy URL as curl's URL parser reads them; nullopt when it cannot.
struct Части {
    std::string схема, пользователь, пароль, хост, порт;  // as written (percent-encoded)
    std::string пользовательЯвно, парольЯвно;             // decoded
    bool путьЕсть = false, запросЕсть = false, якорьЕсть = false;
};

using УрлУк = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> часть(CURLU* u, CURLUPart ч, unsigned флаги = 0) {
    char* з = nullptr;
    if (curl_url_get(u, ч, &з, флаги) != CURLUE_OK || !з) return std::nullopt;
    std::string р(з);
    curl_free(з);
    return р;
}

std::optional<Части> разобрать(std::string_view текст) {
    const std::string т(текст);
    УрлУк u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, т.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    Части ч;
    ч.схема = часть(u.get(), CURLUPART_SCHEME).value_or("");
    ч.хост = часть(u.get(), CURLUPART_HOST).value_or("");
    ч.порт = часть(u.get(), CURLUPART_PORT).value_or("");
    ч.пользователь = часть(u.get(), CURLUPART_USER).value_or("");
    ч.пароль = часть(u.get(), CURLUPART_PASSWORD).value_or("");
    ч.пользовательЯвно = часть(u.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
    ч.парольЯвно = часть(u.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
    const auto путь = часть(u.get(), CURLUPART_PATH).value_or("");
    ч.путьЕсть = !путь.empty() && путь != "/";
    ч.запросЕсть = часть(u.get(), CURLUPART_QUERY).has_value();
    ч.якорьЕсть = часть(u.get(), CURLUPART_FRAGMENT).has_value();
    return ч;
}

void заменитьВсе(std::string& т, std::string_view что, std::string_view на) {
    if (что.empty()) return;
    for (auto п = т.find(что); п != std::string::npos; п = т.find(что, п + на.size())) т.replace(п, что.size(), на);
}

}  // namespace

Рез<АдресПрокси> РазобратьПрокси(std::string_view текст) {
    if (текст.size() > кДлиннейший) return Ош("прокси: адрес длиннее {} знаков", кДлиннейший);
    for (unsigned char c : текст)
        if (c <= ' ' || c >= 0x7F)
            return Ош("прокси: в адресе пробел, управляющий или не латинский знак (их пишут в %-кодировке)");
    const auto ч = разобрать(текст);
    if (!ч) return Ош("прокси: адрес не читается, нужен вид схема://[пользователь:пароль@]хост:порт");
    bool схемаЕсть = false;
    for (auto с : кСхемы) схемаЕсть = схемаЕсть || ч->схема == с;
    if (!схемаЕсть) return Ош("прокси: схема не http://, https://, socks5:// или socks5h://");
    if (ч->хост.empty()) return Ош("прокси: в адресе нет хоста");
    if (ч->путьЕсть || ч->запросЕсть || ч->якорьЕсть) return Ош("прокси: после хоста и порта ничего не пишут");
    if (!ч->пароль.empty() && ч->пользователь.empty()) return Ош("прокси: пароль без пользователя");
    АдресПрокси а;
    const std::string порт = !ч->порт.empty() ? ч->порт : ч->схема == "https" ? "443" : "1080";
    а.показ = ч->схема + "://" + ч->хост + ":" + порт;
    а.адрес = ч->схема + "://";
    if (!ч->пользователь.empty()) {
        а.адрес += ч->пользователь;
        if (!ч->пароль.empty()) а.адрес += ":" + ч->пароль;
        а.адрес += "@";
    }
    а.адрес += ч->хост + ":" + порт;
    return а;
}

std::string ПоказПрокси(std::string_view адрес) {
    if (адрес.empty()) return {};
    const auto ч = разобрать(адрес);
    if (!ч) return "прокси";
    return ч->схема + "://" + ч->хост + (ч->порт.empty() ? "" : ":" + ч->порт);
}

std::string СкрытьПрокси(std::string текст, std::string_view адрес, std::string_view запасной) {
    if (адрес.empty()) return текст;
    заменитьВсе(текст, адрес, ПоказПрокси(адрес));
    const auto ч = разобрать(адрес);
    if (!ч) return std::string(запасной);
    for (const std::string* секрет : {&ч->пользователь, &ч->пароль, &ч->пользовательЯвно, &ч->парольЯвно})
        if (!секрет->empty() && текст.find(*секрет) != std::string::npos) return std::string(запасной);
    return текст;
}

}  // namespace zv
