// HTTP(S) client on the loop: libcurl's multi interface driven by Asio.
// One HttpКлиент per bot: one easy handle whose cookie engine is that bot's cookie jar, with
// connections and TLS sessions of its own (HTTP/1.1, gzip, pages of at most 8 MB); connections
// idle for long are closed.
#pragma once
#include "kernel/errors.hpp"
#include "runtime/runtime.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv {

struct HttpОтвет {
    long код = 0;                      // final status code
    std::string статус;                // "404 Not Found" style status text
    std::string тело;                  // whole body
    std::vector<std::string> куки;     // values of the Set-Cookie headers of the final answer
};

struct HttpНастройки {
    std::string агент;                 // User-Agent of every request (the browser's)
    std::string файлCA;                // optional CA bundle (empty: system store)
    Длит лимит = 10s;                   // whole-request limit, real time (not scaled)
    // A connection idle this long (real time) is closed: curl would not reuse it any more,
    // and a closed one holds none of its TLS state. The TLS session stays for the next one.
    Длит простой = 30s;
    // The process's transfers at once (process-wide settings only); more wait for their turn.
    std::size_t передачСразу = 1024;
};

// Process-wide client settings; read once at start.
void HttpНастроить(HttpНастройки н);

class HttpКлиент {
public:
    // With the process-wide settings, or with settings of its own (a client that talks to
    // something else than the game: the operator's alert webhook).
    HttpКлиент();
    explicit HttpКлиент(const HttpНастройки& свои);
    ~HttpКлиент();
    HttpКлиент(const HttpКлиент&) = delete;
    HttpКлиент& operator=(const HttpКлиент&) = delete;

    // GET of url; ends with the answer or an error, early when к ends.
    // заголовки are "Name: value" lines added to the request.
    [[nodiscard]] Задача<Рез<HttpОтвет>> Get(Контекст к, std::string url,
                                             std::vector<std::string> заголовки = {});
    // POST of an URL-encoded form; fields are sent in the given order.
    [[nodiscard]] Задача<Рез<HttpОтвет>> PostForm(
        Контекст к, std::string url,
        std::vector<std::pair<std::string, std::string>> поля);
    // POST of a JSON text.
    [[nodiscard]] Задача<Рез<HttpОтвет>> PostJson(Контекст к, std::string url, std::string json);

    // Puts a cookie into the jar for the host of url, path "/", no expiry.
    void КукаВБанку(const std::string& url, const std::string& имя, const std::string& знач);
    // Empties the jar: the next request starts a new session.
    void КукиСброс();
    // The jar, one "name=value" per cookie.
    std::vector<std::string> Банка() const;
    // Closes this client's idle connections now (never one a request is using); the next
    // request opens a new one, resuming the TLS session.
    void ЗакрытьСоединения();
    // The jar whole (curl's cookie-file lines), to be saved and given back by БанкаЗагрузить.
    std::vector<std::string> БанкаСтроки() const;
    void БанкаЗагрузить(const std::vector<std::string>& строки);

    // Requests in flight on this client (at most one: the callers serialise).
    bool Занят() const;

    // Every request of this client goes through the proxy адрес (as РазобратьПрокси gives it),
    // never directly, whatever the environment says; empty: directly. It takes effect at once,
    // or when the request in flight ends, and the client's connections are closed then.
    void Прокси(std::string адрес);

private:
    struct Данные;
    std::unique_ptr<Данные> д_;
};

// Begins the error text of a request that failed at its proxy: the proxy refused the
// connection, its credentials, or did not answer (not the game behind it).
inline constexpr std::string_view кПроксиНеОтвечает = "прокси не отвечает";

// Counts of the driver, for the process figures.
std::int64_t HttpАктивных();

}  // namespace zv
