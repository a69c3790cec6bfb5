// The HTTP client: one easy handle a client, its transfers run by the loop's curl driver.
#include "runtime/http.hpp"

#include "runtime/curl_multi.hpp"

#include "runtime/proxy.hpp"
#include "runtime/sync.hpp"

#include <boost/asio.hpp>
#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zv {
namespace asio = boost::asio;

namespace {

std::atomic<std::int64_t> вПолёте{0};

// The process's transfers at once. Beyond them a request waits its turn holding nothing of
// curl's, TLS's or zlib's (about 100 KB a transfer), so that a burst of every bot at once
// cannot take memory without bound. Never destroyed, as curl's side.
АсинхСемафор& местаПередач() {
    static auto* с = new АсинхСемафор(HttpНастройки{}.передачСразу);
    return *с;
}

struct Общее {
    std::mutex м;
    HttpНастройки н;
};
Общее& общее() {
    static Общее о;
    return о;
}

void инитCurl() {
    static std::once_flag флаг;
    std::call_once(флаг, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reason phrases for status lines that carry none (HTTP/2 and later).
const char* причина(long код) {
    switch (код) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: return "";
    }
}

std::string_view обрезать(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                          s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool начинаетсяБезРегистра(std::string_view s, std::string_view п) {
    if (s.size() < п.size()) return false;
    for (std::size_t i = 0; i < п.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != п[i]) return false;
    return true;
}

// A request parked on the loop: its coroutine sleeps on таймер until завершить() cancels it.
struct Ожидание {
    asio::steady_timer* таймер;
    bool готов = false;
    bool отменён = false;         // the caller's context ended first
    bool клиентУдалён = false;    // the client was destroyed under the request
    CURLcode рез = CURLE_OK;
};

// Key exchange groups offered, in order: the browser's.
constexpr const char* кГруппыTLS = "X25519:P-256:P-384";

// The most a game page may hold; a larger answer fails its fetch.
constexpr std::size_t кНаибольшееТело = 8u << 20;

// A positive time as a whole number of Ед for curl's options (at least 1).
template <class Ед, class Rep, class Period>
long целых(std::chrono::duration<Rep, Period> d) {
    return static_cast<long>(std::max<std::int64_t>(1, std::chrono::duration_cast<Ед>(d).count()));
}

// One client's easy handle and the state of its current transfer.
struct Передача {
    explicit Передача(asio::io_context& io) : простой(io), ждун(io) {}
    CURL* e = nullptr;
    // This client's own connections and DNS cache; made at the first request after the last
    // idle close. Its TLS sessions live in the easy handle, so that they outlast the connections.
    CURLSH* доля = nullptr;
    Длит доПростоя{};
    Длит лимит{};                  // the whole request's, waiting for its turn included
    bool* удалёнВОчереди = nullptr;  // set while a request waits for its turn
    asio::steady_timer простой;    // wakes to close the connections once they have been idle long
    bool простойВзведён = false;
    asio::steady_timer ждун;       // the running request's coroutine sleeps on it
    std::chrono::steady_clock::time_point конецЗапроса;  // when the last request ended
    std::shared_ptr<const bool> жив = std::make_shared<const bool>(true);  // for the wake-up
    char ошбуф[CURL_ERROR_SIZE] = {};
    curl_slist* заголовки = nullptr;
    std::string телоЗапроса;
    std::string тело;
    std::size_t прошлоеТело = 0;   // the last body's length: room made at once for the next
    bool слишкомБольшое = false;   // the body passed кНаибольшееТело
    std::string строкаСтатуса;     // the last status line seen
    std::vector<std::string> куки;  // Set-Cookie values of the last header block
    Ожидание* ожид = nullptr;      // set while a transfer runs
    bool вМульти = false;
    bool занят = false;            // from the start of a request until its result is taken
    std::string прокси;            // the proxy every request goes through; empty: none
    std::optional<std::string> проксиНовый;  // to be set once no request runs

    void снятьСМульти();
    // Ends the current transfer exactly once and wakes its coroutine.
    void завершить(CURLcode рез, bool отменён, bool клиентУдалён = false) {
        auto* о = std::exchange(ожид, nullptr);
        if (!о) return;
        снятьСМульти();
        о->рез = рез;
        о->отменён = отменён;
        о->клиентУдалён = клиентУдалён;
        о->готов = true;
        о->таймер->cancel();
    }
};

void Передача::снятьСМульти() {
    if (!вМульти) return;
    мульти::Снять(e);
    вМульти = false;
    --вПолёте;
}

std::size_t наТело(char* b, std::size_t size, std::size_t n, void* польз) {
    auto& п = *static_cast<Передача*>(польз);
    if (п.тело.size() + size * n > кНаибольшееТело) {
        п.слишкомБольшое = true;
        return 0;  // curl ends the transfer with a write error
    }
    // Room for a body like the last at once, rather than growing it step by step.
    if (п.тело.empty()) п.тело.reserve(std::max(п.прошлоеТело, size * n));
    п.тело.append(b, size * n);
    return size * n;
}

std::size_t наЗаголовок(char* b, std::size_t size, std::size_t n, void* польз) {
    auto& п = *static_cast<Передача*>(польз);
    std::string_view s(b, size * n);
    if (s.starts_with("HTTP/")) {
        // A new header block (a redirect, an interim answer): only the last one counts.
        п.строкаСтатуса = обрезать(s);
        п.куки.clear();
    } else if (начинаетсяБезРегистра(s, "set-cookie:")) {
        п.куки.emplace_back(обрезать(s.substr(11)));
    }
    return size * n;
}

// "404 Not Found" for the final answer, from its status line or the table.
std::string статусТекст(const Передача& п, long код) {
    std::string_view стр = п.строкаСтатуса;
    std::string_view фраза;
    if (auto i = стр.find(' '); i != std::string_view::npos) {
        auto ост = стр.substr(i + 1);
        auto j = ост.find(' ');
        long число = -1;
        const auto числоСтр = ост.substr(0, j);
        const auto [к, ош] = std::from_chars(числоСтр.data(), числоСтр.data() + числоСтр.size(), число);
        if (ош == std::errc{} && к == числоСтр.data() + числоСтр.size() && число == код && j != std::string_view::npos)
            фраза = обрезать(ост.substr(j + 1));
    }
    if (фраза.empty()) фраза = причина(код);
    std::string р = std::to_string(код);
    if (!фраза.empty()) {
        р += ' ';
        р += фраза;
    }
    return р;
}

// Whether a failed request failed at its proxy: it could not be reached, refused the connection
// or the credentials, or timed out before its tunnel stood. A proxy that answers that the game
// does not answer (a 5xx to CONNECT, a SOCKS reply of an unreachable host) leaves it with the game.
bool бедаПрокси(const Передача& п, CURLcode рез) {
    if (рез == CURLE_COULDNT_RESOLVE_PROXY || рез == CURLE_COULDNT_CONNECT) return true;
    if (рез == CURLE_PROXY) {
        long о = CURLPX_OK;
        curl_easy_getinfo(п.e, CURLINFO_PROXY_ERROR, &о);
        return о != CURLPX_REPLY_CONNECTION_REFUSED && о != CURLPX_REPLY_HOST_UNREACHABLE &&
               о != CURLPX_REPLY_NETWORK_UNREACHABLE && о != CURLPX_REPLY_TTL_EXPIRED && о != CURLPX_RESOLVE_HOST;
    }
    long connect = 0, новых = 0;
    curl_easy_getinfo(п.e, CURLINFO_HTTP_CONNECTCODE, &connect);
    if (connect >= 300) return connect < 500;
    if (connect != 0) return false;
    curl_off_t доСоединения = 0, доTls = 0;
    curl_easy_getinfo(п.e, CURLINFO_NUM_CONNECTS, &новых);
    curl_easy_getinfo(п.e, CURLINFO_CONNECT_TIME_T, &доСоединения);
    curl_easy_getinfo(п.e, CURLINFO_APPCONNECT_TIME_T, &доTls);
    if (доСоединения == 0) return true;  // not even the proxy's port answered
    if (новых == 0) return false;        // an old tunnel: what failed lies beyond it
    const bool сетевая = рез == CURLE_OPERATION_TIMEDOUT || рез == CURLE_RECV_ERROR || рез == CURLE_SEND_ERROR ||
                         рез == CURLE_GOT_NOTHING;
    // A new connection whose tunnel never answered: an HTTP proxy gives no CONNECT code, a SOCKS
    // one leaves the game's TLS handshake undone.
    return сетевая && (п.прокси.starts_with("http") || доTls == 0);
}

std::string текстОшибки(const Передача& п, CURLcode рез) {
    std::string_view буф = обрезать(п.ошбуф);
    std::string т = буф.empty() ? std::string(curl_easy_strerror(рез)) : std::string(буф);
    if (рез == CURLE_TOO_MANY_REDIRECTS) т = "stopped after 10 redirects: " + т;
    if (п.слишкомБольшое || рез == CURLE_FILESIZE_EXCEEDED)
        т = fmt::format("the answer is larger than {} bytes: {}", кНаибольшееТело, т);
    if (п.прокси.empty()) return т;
    // curl may name the proxy in its texts: only its scheme, host and port leave the process.
    т = СкрытьПрокси(std::move(т), п.прокси, curl_easy_strerror(рез));
    if (бедаПрокси(п, рез)) т = fmt::format("{} {}: {}", кПроксиНеОтвечает, ПоказПрокси(п.прокси), т);
    return т;
}

// Puts the per-request options on the handle; everything else stays as the constructor set it.
void подготовить(Передача& п, const std::string& url, const std::vector<std::string>& заг,
                 const std::string* форма) {
    п.тело.clear();
    п.слишкомБольшое = false;
    п.строкаСтатуса.clear();
    п.куки.clear();
    п.ошбуф[0] = '\0';
    curl_easy_setopt(п.e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(std::exchange(п.заголовки, nullptr));
    // A browser-like request carries no "Accept: */*" of curl's own.
    п.заголовки = curl_slist_append(nullptr, "Accept:");
    for (const auto& з : заг) {
        auto* нов = curl_slist_append(п.заголовки, з.c_str());
        if (нов) п.заголовки = нов;
    }
    curl_easy_setopt(п.e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(п.e, CURLOPT_HTTPHEADER, п.заголовки);
    // A page asked for over HTTPS is never followed to plain HTTP, where its cookies would
    // travel in clear.
    curl_easy_setopt(п.e, CURLOPT_REDIR_PROTOCOLS_STR, url.starts_with("https:") ? "https" : "http,https");
    if (форма) {
        // curl sends application/x-www-form-urlencoded for a POSTFIELDS body by itself, and
        // drops that header when a 302/303 turns the request into a GET.
        п.телоЗапроса = *форма;
        curl_easy_setopt(п.e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(п.телоЗапроса.size()));
        curl_easy_setopt(п.e, CURLOPT_POSTFIELDS, п.телоЗапроса.c_str());
    } else {
        // Forget the last form; HTTPGET must come last as setting POSTFIELDS selects POST.
        п.телоЗапроса.clear();
        curl_easy_setopt(п.e, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(п.e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
        curl_easy_setopt(п.e, CURLOPT_HTTPGET, 1L);
    }
}

// The client's connections go (curl closes them with their cache); its cookies and TLS
// sessions, kept in the easy handle, stay.
void закрытьСоединения(Передача& п) {
    if (п.занят || !п.доля) return;
    curl_easy_setopt(п.e, CURLOPT_SHARE, nullptr);
    curl_share_cleanup(std::exchange(п.доля, nullptr));
}

// One timer a client: it wakes when the connections may have been idle long enough, and closes
// them if no request came meanwhile, or waits for the rest.
void взвестиПростой(Передача& п) {
    if (п.простойВзведён || п.доПростоя <= Длит::zero()) return;
    п.простойВзведён = true;
    п.простой.expires_at(п.конецЗапроса + п.доПростоя);
    п.простой.async_wait([&п, жив = std::weak_ptr<const bool>(п.жив)](boost::system::error_code ec) {
        if (ec || жив.expired()) return;
        п.простойВзведён = false;
        if (п.занят) return;  // re-armed when that request ends
        if (std::chrono::steady_clock::now() - п.конецЗапроса >= п.доПростоя) return закрытьСоединения(п);
        взвестиПростой(п);
    });
}

// A new proxy goes on the idle handle; the connections made another way go with it.
void применитьПрокси(Передача& п) {
    if (п.занят || !п.проксиНовый) return;
    п.прокси = std::move(*п.проксиНовый);
    п.проксиНовый.reset();
    // An empty proxy is no proxy, not the environment's; NOPROXY "" lets no host bypass one.
    curl_easy_setopt(п.e, CURLOPT_PROXY, п.прокси.c_str());
    curl_easy_setopt(п.e, CURLOPT_NOPROXY, п.прокси.empty() ? "*" : "");
    curl_easy_setopt(п.e, CURLOPT_HTTPPROXYTUNNEL, п.прокси.empty() ? 0L : 1L);
    закрытьСоединения(п);
}

// Releases what the last request left on the handle, keeping the cookie jar.
void убрать(Передача& п) {
    curl_easy_setopt(п.e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(std::exchange(п.заголовки, nullptr));
    п.занят = false;
    применитьПрокси(п);
    п.конецЗапроса = std::chrono::steady_clock::now();
    взвестиПростой(п);
}

void открытьДолю(Передача& п) {
    if (п.доля) return;
    // No connection or TLS session is ever shared with another client (another game account).
    п.доля = curl_share_init();
    curl_share_setopt(п.доля, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(п.доля, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_easy_setopt(п.e, CURLOPT_SHARE, п.доля);
}

Задача<Рез<HttpОтвет>> выполнить(Передача& п, Контекст к, const char* метод, std::string url,
                                 std::vector<std::string> заг, std::optional<std::string> форма) {
    // Written out only for an error: most requests succeed.
    const auto преф = [&] { return fmt::format("{} {}: ", метод, Кав(url)); };
    if (п.занят) co_return Ош("{}client is busy with another request", преф());
    if (к.Завершён()) co_return Ош("{}context canceled", преф());

    п.занят = true;
    const auto встал = std::chrono::steady_clock::now();
    bool удалён = false;  // the client went while this request waited for its turn
    п.удалёнВОчереди = &удалён;
    // Most requests find a place at once, without a wait's frame.
    auto место = местаПередач().ЗанятьСразу();
    if (!место) место = co_await местаПередач().Занять(к);
    if (удалён) co_return Ош("{}client closed", преф());
    п.удалёнВОчереди = nullptr;
    if (!место || к.Завершён()) {
        убрать(п);
        co_return Ош("{}context canceled", преф());
    }
    const auto осталось = п.лимит - (std::chrono::steady_clock::now() - встал);
    if (осталось <= Длит::zero()) {
        убрать(п);
        co_return Ош("{}no turn within {} ms: {} transfers run at once", преф(),
                     целых<std::chrono::milliseconds>(п.лимит), местаПередач().Занято());
    }
    curl_easy_setopt(п.e, CURLOPT_TIMEOUT_MS, целых<std::chrono::milliseconds>(осталось));

    п.ждун.expires_at(asio::steady_timer::time_point::max());
    Ожидание о{&п.ждун};
    открытьДолю(п);
    подготовить(п, url, заг, форма ? &*форма : nullptr);
    CURLMcode rc;
    мульти::Добавить(п.e, rc);
    if (rc != CURLM_OK) {
        убрать(п);
        co_return Ош("{}{}", преф(), curl_multi_strerror(rc));
    }
    п.вМульти = true;
    п.ожид = &о;
    ++вПолёте;
    мульти::Пнуть();
    // Should the frame be destroyed while parked (loop shut down), curl must forget it.
    struct Страж {
        Передача& п;
        Ожидание& о;
        ~Страж() {
            if (о.клиентУдалён) return;
            if (п.ожид == &о) {
                п.ожид = nullptr;
                п.снятьСМульти();
            }
            убрать(п);
        }
    } страж{п, о};
    auto подписка = к.ПриОтмене([&п, &о] {
        if (!о.готов) п.завершить(CURLE_OK, true);
    });
    if (!о.готов) co_await п.ждун.async_wait(asio::as_tuple(asio::use_awaitable));

    if (о.клиентУдалён) co_return Ош("{}client closed", преф());
    if (!о.готов || о.отменён) co_return Ош("{}context canceled", преф());
    if (о.рез != CURLE_OK) co_return Ош("{}{}", преф(), текстОшибки(п, о.рез));
    HttpОтвет ответ;
    curl_easy_getinfo(п.e, CURLINFO_RESPONSE_CODE, &ответ.код);
    ответ.статус = статусТекст(п, ответ.код);
    п.прошлоеТело = п.тело.size();
    ответ.тело = std::move(п.тело);
    ответ.куки = std::move(п.куки);
    co_return ответ;
}

}  // namespace

void мульти::ЗавершитьПередачу(void* польз, CURLcode рез) { static_cast<Передача*>(польз)->завершить(рез, false); }

void HttpНастроить(HttpНастройки н) {
    инитCurl();
    auto& о = общее();
    std::lock_guard lk(о.м);
    местаПередач().Мест(н.передачСразу);
    о.н = std::move(н);
}

std::int64_t HttpАктивных() { return вПолёте.load(); }

struct HttpКлиент::Данные : Передача {
    using Передача::Передача;
};

namespace {
HttpНастройки общиеНастройки() {
    инитCurl();
    auto& о = общее();
    std::lock_guard lk(о.м);
    return о.н;
}
}  // namespace

HttpКлиент::HttpКлиент() : HttpКлиент(общиеНастройки()) {}

HttpКлиент::HttpКлиент(const HttpНастройки& н) : д_(std::make_unique<Данные>(Цикл())) {
    инитCurl();
    Передача& п = *д_;
    п.e = curl_easy_init();
    п.доПростоя = н.простой;
    CURL* e = п.e;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &п);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, п.ошбуф);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &наТело);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &п);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &наЗаголовок);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &п);
    мульти::СвоиСокеты(e);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // this handle's own cookie jar, in memory
    п.лимит = н.лимит;  // real time, set on each request
    curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 10L);
    if (н.простой > Длит::zero()) curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, целых<std::chrono::seconds>(н.простой));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(кНаибольшееТело));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");       // never a proxy from the environment
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The browser's key exchange groups in its order, whatever the machine's OpenSSL
    // configuration prefers (X25519 is also the cheapest handshake).
    curl_easy_setopt(e, CURLOPT_SSL_EC_CURVES, кГруппыTLS);
    if (!н.файлCA.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, н.файлCA.c_str());
        // Without a CA path (Debian's curl has one built in) curl loads the CA file once into
        // the multi handle's cache and every connection shares it; kept for the process.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, -1L);
    }
    if (!н.агент.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, н.агент.c_str());
}

HttpКлиент::~HttpКлиент() {
    Передача& п = *д_;
    if (п.удалёнВОчереди) *п.удалёнВОчереди = true;
    if (п.ожид) {
        п.завершить(CURLE_OK, false, true);
    } else {
        п.снятьСМульти();
    }
    curl_easy_setopt(п.e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(std::exchange(п.заголовки, nullptr));
    curl_easy_cleanup(п.e);
    // Closes this client's cached connections (their sockets leave the loop's watch).
    if (п.доля) curl_share_cleanup(п.доля);
}

void HttpКлиент::ЗакрытьСоединения() { закрытьСоединения(*д_); }

Задача<Рез<HttpОтвет>> HttpКлиент::Get(Контекст к, std::string url,
                                        std::vector<std::string> заголовки) {
    return выполнить(*д_, к, "Get", std::move(url), std::move(заголовки), std::nullopt);
}

Задача<Рез<HttpОтвет>> HttpКлиент::PostForm(
    Контекст к, std::string url, std::vector<std::pair<std::string, std::string>> поля) {
    std::string тело;
    auto экран = [this](const std::string& s) {
        char* з = curl_easy_escape(д_->e, s.data(), static_cast<int>(s.size()));
        std::string р = з ? з : "";
        curl_free(з);
        return р;
    };
    for (const auto& [имя, знач] : поля) {
        if (!тело.empty()) тело += '&';
        тело += экран(имя);
        тело += '=';
        тело += экран(знач);
    }
    return выполнить(*д_, к, "Post", std::move(url), {}, std::move(тело));
}

Задача<Рез<HttpОтвет>> HttpКлиент::PostJson(Контекст к, std::string url, std::string json) {
    return выполнить(*д_, к, "Post", std::move(url), {"Content-Type: application/json"}, std::move(json));
}

void HttpКлиент::КукаВБанку(const std::string& url, const std::string& имя,
                            const std::string& знач) {
    CURLU* u = curl_url();
    char* хост = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &хост, 0) == CURLUE_OK && хост) {
        // Netscape line: domain, subdomains, path, secure, expiry (0: session), name, value.
        auto строка = fmt::format("{}\tFALSE\t/\tFALSE\t0\t{}\t{}", хост, имя, знач);
        curl_easy_setopt(д_->e, CURLOPT_COOKIELIST, строка.c_str());
    }
    curl_free(хост);
    curl_url_cleanup(u);
}

void HttpКлиент::КукиСброс() { curl_easy_setopt(д_->e, CURLOPT_COOKIELIST, "ALL"); }

std::vector<std::string> HttpКлиент::БанкаСтроки() const {
    std::vector<std::string> р;
    curl_slist* список = nullptr;
    if (curl_easy_getinfo(д_->e, CURLINFO_COOKIELIST, &список) != CURLE_OK) return р;
    for (auto* с = список; с; с = с->next) р.emplace_back(с->data);
    curl_slist_free_all(список);
    return р;
}

void HttpКлиент::БанкаЗагрузить(const std::vector<std::string>& строки) {
    for (const auto& с : строки)
        if (с.find('\n') == std::string::npos && с.find('\t') != std::string::npos)
            curl_easy_setopt(д_->e, CURLOPT_COOKIELIST, с.c_str());
}

std::vector<std::string> HttpКлиент::Банка() const {
    std::vector<std::string> р;
    for (const auto& строка : БанкаСтроки()) {
        std::string_view стр = строка;
        std::vector<std::string_view> поля;
        for (std::size_t нач = 0;;) {
            auto таб = стр.find('\t', нач);
            поля.push_back(стр.substr(нач, таб == std::string_view::npos ? таб : таб - нач));
            if (таб == std::string_view::npos) break;
            нач = таб + 1;
        }
        if (поля.size() >= 7) р.push_back(fmt::format("{}={}", поля[5], поля[6]));
    }
    return р;
}

bool HttpКлиент::Занят() const { return д_->занят; }

void HttpКлиент::Прокси(std::string адрес) {
    д_->проксиНовый = std::move(адрес);
    применитьПрокси(*д_);
}

}  // namespace zv
