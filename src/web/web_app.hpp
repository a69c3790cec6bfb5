// The HTTP application of the operator's web server: routes, answers and the one sending step
// every answer passes (common headers and gzip). Only the web sources include this header.
#pragma once
#include "runtime/runtime.hpp"
#include "web/restinio_fwd.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

class Виды;

// One answer as a handler makes it; Отправить adds the common headers and the encoding.
struct Ответ {
    restinio::http_status_line_t статус = restinio::status_ok();
    std::string тип;  // Content-Type, none when empty
    std::string тело;
    // An answer kept for many requests: its body and that body gzip-encoded, made once and sent
    // without a copy (тело is then empty).
    std::shared_ptr<const std::string> общее, гзип;
    std::vector<std::pair<restinio::http_field_t, std::string>> заголовки;

    // Makes this an answer kept for many requests: encodes the body once and shares both.
    void Сжать();

    static Ответ Текст(std::string т);
    static Ответ Html(std::string т);
    // Keys in ascending byte order (nlohmann's default map); bad UTF-8 is replaced, not thrown.
    static Ответ Json(const nlohmann::json& j);
    static Ответ Переход(restinio::http_status_line_t статус, std::string куда);
    Ответ& Заг(restinio::http_field_t поле, std::string знач) {
        заголовки.emplace_back(поле, std::move(знач));
        return *this;
    }
};

// An answer kept for many requests, its body and gzip made piece by piece (a large list in
// slices, each compressed as it comes, so that no one turn of the loop packs it all).
class ОтветПоЧастям {
public:
    explicit ОтветПоЧастям(std::string тип);
    ~ОтветПоЧастям();
    ОтветПоЧастям(const ОтветПоЧастям&) = delete;
    ОтветПоЧастям& operator=(const ОтветПоЧастям&) = delete;
    void Добавить(std::string_view часть);
    // The answer as Ответ::Сжать makes it (plain below the size worth compressing).
    Ответ Готово();

private:
    struct Данные;
    std::unique_ptr<Данные> д_;
};

// One request with the parameters of its route.
struct Запрос {
    restinio::request_handle_t зап;
    restinio::router::route_params_t парам;

    // A path parameter as the router matched it; empty when absent.
    std::string Парам(std::string_view имя) const;
    std::string Заг(restinio::http_field_t поле) const;
    const std::string& Тело() const { return зап->body(); }
};

// A 500 answer that says only that something failed; the detail (a library's exception text,
// a template error) goes to the log, never to the client.
Ответ ОшибкаСервера(std::string_view где, std::string_view подробно);

// Whether an Accept-Encoding value lets the answer be gzip-encoded.
bool ГзипПринят(std::string_view acceptEncoding);

// т percent-encoded for a path segment or a cookie value: every byte but the unreserved
// letters, digits and "-._~" as %XX.
std::string КодUrl(std::string_view т);

// Sends о as the answer to зап: "Server: ZelVark", Date, the security headers (scripts, styles
// and frames from this origin only, no framing, no type sniffing, no referrer to elsewhere)
// and a body of 1 KB or more gzip-encoded when the client accepts it (not for partial answers,
// whose ranges count bytes of the plain file). The one place every answer of the application
// goes through.
void Отправить(const restinio::request_handle_t& зап, Ответ о);

// Whether a request that changes something comes from another site: Sec-Fetch-Site
// "cross-site" or "same-site", or an Origin that is not this server's own, the схема ("http" or
// "https") and хост (the Host header: host and port) the request names. A request with
// neither header (curl, scripts) is the server's own.
bool СЧужогоСайта(std::string_view origin, std::string_view secFetchSite, std::string_view хост,
                  std::string_view схема);
// The same for a request: its headers, with the host and scheme an operator's proxy passes on
// (X-Forwarded-Host, X-Forwarded-Proto) in place of its own; схема is the listener's.
bool ЗапросСЧужогоСайта(const restinio::request_t& зап, std::string_view схема);

// Every POST passes one check first: a request from another site answers 403 and its handler
// never runs (a form of another site cannot act with the operator's cookie).
class ВебПрил {
public:
    using Синх = std::function<Ответ(const Запрос&)>;
    using Асинх = std::function<Задача<Ответ>(Запрос)>;

    explicit ВебПрил(std::shared_ptr<const Виды> виды);
    ~ВебПрил();

    void Get(std::string_view путь, Синх h);
    void Post(std::string_view путь, Синх h);
    // For handlers that wait on the network: the request is accepted at once and answered from
    // a task on the loop that keeps the request alive.
    void PostЖдать(std::string_view путь, Асинх h);
    // A GET answered from a task (a file read off the loop, for one).
    void GetЖдать(std::string_view путь, Асинх h);

    const Виды& Шаблоны() const { return *виды_; }
    // The listener's scheme, "http" or "https", which a request's own Origin carries.
    void СхемаУст(std::string схема) { схема_ = std::move(схема); }
    // The routes go to the listener once; nothing can be added after that.
    std::unique_ptr<Маршрутизатор> ОтдатьМаршруты();

private:
    // The 403 answer for a request from another site; nothing for the server's own.
    std::optional<Ответ> чужой(const restinio::request_t& зап) const;

    std::shared_ptr<const Виды> виды_;
    std::string схема_ = "http";
    std::unique_ptr<Маршрутизатор> маршруты_;
};

}  // namespace zv
