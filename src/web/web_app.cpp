/*
 * Registers handlers as RESTinio routes and turns the Ответ each one makes into an HTTP response.
 * A route's lambda runs the handler in place (ответить) or as a task (ответитьПозже); an exception
 * from it becomes a logged 500, and both ways end in Отправить, which settles the plain or gzip
 * body and adds the headers. POST routes ask чужой first and may answer 403 instead. Bodies kept
 * for many requests are compressed beforehand by Ответ::Сжать or ОтветПоЧастям. Routes have to be
 * added before ОтдатьМаршруты gives the router away.
 */
#include "web/web_app.hpp"

#include "kernel/logger.hpp"
#include "web/web_views.hpp"

#include <restinio/helpers/http_field_parsers/accept-encoding.hpp>
#include <restinio/transforms/zlib.hpp>
#include <zlib.h>

#include <cctype>

namespace zv {
namespace {

constexpr int кУровеньСжатия = 6;  // zlib's default: nearly the best size in a third of the time
// A body shorter than this goes plain: gzip would save a few bytes at most (or add some), and
// setting up deflate costs more than the whole answer otherwise does.
constexpr std::size_t кМинДляСжатия = 1024;

std::string текстИсключения(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
    }
    return "unknown error";
}

std::string где(const restinio::request_t& зап) {
    return fmt::format("{} {}", зап.header().method().c_str(), Внеш(зап.header().path(), 200));
}

restinio::request_handling_status_t ответить(const ВебПрил::Синх& h, restinio::request_handle_t зап,
                                             restinio::router::route_params_t парам) {
    // зап is copied, not moved, because Отправить still needs the handle after the handler is
    // done.
    Запрос з{зап, std::move(парам)};
    Ответ о;
    try {
        о = h(з);
    } catch (...) {
        о = ОшибкаСервера(где(*зап), текстИсключения(std::current_exception()));
    }
    Отправить(зап, std::move(о));
    return restinio::request_accepted();
}

// Warning: runs after the handler returned; h and з are owned by this frame.
Задача<void> ответитьПозже(ВебПрил::Асинх h, Запрос з) {
    // Taken before з is moved into h: afterwards з.зап would be empty, and both the error text and
    // the sending need it.
    auto зап = з.зап;
    Ответ о;
    try {
        о = co_await h(std::move(з));
    } catch (...) {
        о = ОшибкаСервера(где(*зап), текстИсключения(std::current_exception()));
    }
    // Outside the try block, so a failure while sending is not turned into a second answer to the
    // same request.
    Отправить(зап, std::move(о));
}

}  // namespace

Ответ ОшибкаСервера(std::string_view где, std::string_view подробно) {
    Логгер("СервВеб").Ошибка("{}: ответ 500, ош=\n\t{}\n", где, подробно);
    Ответ о = Ответ::Текст("500 Internal Server Error: на сервере что-то пошло не так, подробности в его журнале");
    о.статус = restinio::status_internal_server_error();
    return о;
}

// zlib's state points back to its z_stream, so this object must not move once deflateInit2 has
// run; the unique_ptr keeps its address fixed. When начат is false only the plain body is filled.
struct ОтветПоЧастям::Данные {
    std::string тип, тело, гзип;
    z_stream z{};
    bool начат = false;
    // Feeds one piece and drains the output in 16384-byte steps. A full buffer means deflate may
    // hold more, so the loop runs until some room is left: 40000 bytes of output take three
    // passes, 16384 + 16384 + 7232. Leaving earlier could drop input that the caller's view no
    // longer holds later.
    void сжать(std::string_view часть, int как) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(часть.data()));
        z.avail_in = static_cast<uInt>(часть.size());
        do {
            char буф[16384];
            z.next_out = reinterpret_cast<Bytef*>(буф);
            z.avail_out = sizeof буф;
            deflate(&z, как);
            гзип.append(буф, sizeof буф - z.avail_out);
        } while (z.avail_out == 0);
    }
};

ОтветПоЧастям::ОтветПоЧастям(std::string тип) : д_(std::make_unique<Данные>()) {
    д_->тип = std::move(тип);
    // 15 + 16: a gzip member, as RESTinio's zlib transform writes it.
    д_->начат = deflateInit2(&д_->z, кУровеньСжатия, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}
ОтветПоЧастям::~ОтветПоЧастям() {
    if (д_->начат) deflateEnd(&д_->z);
}

void ОтветПоЧастям::Добавить(std::string_view часть) {
    д_->тело += часть;
    // With Z_NO_FLUSH deflate may hold data back to match across pieces, so гзип is not a complete
    // gzip member until Готово ends it.
    if (д_->начат) д_->сжать(часть, Z_NO_FLUSH);
}

// Call it once, after the last Добавить: it finishes the stream and moves both bodies out. If
// deflate never started, the answer has no гзип and Отправить compresses общее per request.
Ответ ОтветПоЧастям::Готово() {
    auto& д = *д_;
    Ответ о;
    о.тип = д.тип;
    if (д.начат) д.сжать({}, Z_FINISH);
    // Has to precede the next line, which empties тело. The plain size decides: 1023 bytes go
    // without gzip, 1024 keep it.
    if (д.начат && д.тело.size() >= кМинДляСжатия) о.гзип = std::make_shared<const std::string>(std::move(д.гзип));
    о.общее = std::make_shared<const std::string>(std::move(д.тело));
    return о;
}

// Call it once, after тело is filled: the body moves into общее, so a second call would share an
// empty one. If compression throws, the answer is kept with its plain body only.
void Ответ::Сжать() {
    гзип.reset();
    if (тело.size() >= кМинДляСжатия) {
        try {
            гзип = std::make_shared<const std::string>(restinio::transforms::zlib::gzip_compress(тело, кУровеньСжатия));
        } catch (const std::exception&) {
        }
    }
    общее = std::make_shared<const std::string>(std::move(тело));
    тело.clear();
}

Ответ Ответ::Текст(std::string т) {
    Ответ о;
    о.тип = "text/plain; charset=utf-8";
    о.тело = std::move(т);
    return о;
}

Ответ Ответ::Html(std::string т) {
    Ответ о;
    о.тип = "text/html; charset=utf-8";
    о.тело = std::move(т);
    return о;
}

Ответ Ответ::Json(const nlohmann::json& j) {
    Ответ о;
    о.тип = "application/json";
    о.тело = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return о;
}

Ответ Ответ::Переход(restinio::http_status_line_t статус, std::string куда) {
    Ответ о;
    о.статус = std::move(статус);
    о.Заг(restinio::http_field::location, std::move(куда));
    return о;
}

std::string Запрос::Парам(std::string_view имя) const {
    // The router's parameters throw on a name the route does not have, hence the check before the
    // lookup.
    if (!парам.has(имя)) return "";
    return std::string(парам[имя]);
}

std::string Запрос::Заг(restinio::http_field_t поле) const {
    return std::string(зап->header().get_field_or(поле, ""));
}

// A coding is accepted unless its weight is zero. "gzip;q=0, *" gives false because the gzip entry
// outranks the star, "br, *" gives true and "br" alone false. An empty or unparsable value means
// plain.
bool ГзипПринят(std::string_view acceptEncoding) {
    namespace hfp = restinio::http_field_parsers;
    if (acceptEncoding.empty()) return false;
    auto р = hfp::accept_encoding_value_t::try_parse(acceptEncoding);
    if (!р) return false;
    // An explicit gzip entry decides; otherwise "*" does.
    std::optional<bool> гзип, любое;
    for (const auto& к : р->codings) {
        const bool да = к.weight != hfp::qvalue_t{hfp::qvalue_t::zero};
        if (restinio::impl::is_equal_caseless(к.content_coding, "gzip") ||
            restinio::impl::is_equal_caseless(к.content_coding, "x-gzip"))
            гзип = гзип.value_or(false) || да;
        else if (к.content_coding == "*")
            любое = да;
    }
    return гзип.value_or(любое.value_or(false));
}

// Consumes its own copy of о, so a kept answer's shared bodies stay as they were. The encoding is
// settled before any header is written, since Vary, Content-Encoding and the HEAD length depend on
// it.
void Отправить(const restinio::request_handle_t& зап, Ответ о) {
    const auto код = о.статус.status_code().raw_code();
    // A kept answer's body is shared (общее), any other is its own (тело).
    bool вариант = false, сжато = false;
    if (const std::string& тело = о.общее ? *о.общее : о.тело; тело.size() >= кМинДляСжатия && код != 206 && код != 416) {
        // Set even when this client gets the plain body: a cache has to know that another
        // Accept-Encoding may receive different bytes.
        вариант = true;
        if (ГзипПринят(зап->header().get_field_or(restinio::http_field::accept_encoding, ""))) {
            if (о.гзип) {
                о.общее = std::move(о.гзип);
                сжато = true;
            } else {
                try {
                    // Compressed into a local first: тело may refer to *о.общее, which must live
                    // until this is done, and a throw leaves the answer untouched. Resetting общее
                    // then makes the code below send о.тело.
                    auto сжатое = restinio::transforms::zlib::gzip_compress(тело, кУровеньСжатия);
                    о.общее.reset();
                    о.тело = std::move(сжатое);
                    сжато = true;
                } catch (const std::exception&) {
                    // The body stays as it was: an identity answer is still a right one.
                }
            }
        }
    }
    // Generic because HEAD and GET build different response types with the same headers. It moves
    // the values out of о.заголовки, so it can run only once per answer.
    auto заголовки = [&](auto& отв) {
        отв.append_header(restinio::http_field::server, "ZelVark");
        отв.append_header_date_field();
        отв.append_header("Content-Security-Policy",
                          "default-src 'self'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'; object-src 'none'");
        отв.append_header("X-Frame-Options", "DENY");
        отв.append_header("X-Content-Type-Options", "nosniff");
        отв.append_header("Referrer-Policy", "same-origin");
        if (!о.тип.empty()) отв.append_header(restinio::http_field::content_type, о.тип);
        for (auto& [поле, знач] : о.заголовки) отв.append_header(поле, std::move(знач));
        if (вариант) отв.append_header(restinio::http_field::vary, "Accept-Encoding");
        if (сжато) отв.append_header(restinio::http_field::content_encoding, "gzip");
    };
    if (зап->header().method() == restinio::http_method_head()) {
        // HEAD: the GET answer's status and headers, its length, no body.
        auto отв = зап->create_response<restinio::user_controlled_output_t>(о.статус);
        заголовки(отв);
        // This output type takes no length from a body, so it is set by hand. If gzip was chosen
        // above, this is the compressed size, as a GET would report.
        отв.set_content_length(о.общее ? о.общее->size() : о.тело.size());
        отв.done();
        return;
    }
    auto отв = зап->create_response(о.статус);
    заголовки(отв);
    if (о.общее) отв.set_body(restinio::writable_item_t(std::move(о.общее)));
    else отв.set_body(std::move(о.тело));
    отв.done();
}

std::string КодUrl(std::string_view т) {
    std::string р;
    р.reserve(т.size());
    // unsigned char matters: a negative char is not a valid argument for isalnum and would print
    // with a minus sign. A space becomes %20, and "ж", two bytes in UTF-8, becomes %D0%B6.
    for (const unsigned char c : т) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') р.push_back(static_cast<char>(c));
        else р += fmt::format("%{:02X}", c);
    }
    return р;
}

namespace {

std::string строчные(std::string_view т) {
    std::string р(т);
    for (char& c : р) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return р;
}

// "scheme://host:port" in lower case, without the scheme's default port.
std::string начало(std::string_view схема, std::string_view хост) {
    std::string р = строчные(схема) + "://" + строчные(хост);
    for (std::string_view порт : {":80", ":443"})
        if (р.ends_with(порт) && ((порт == ":80") == р.starts_with("http://")))
            р.resize(р.size() - порт.size());
    return р;
}

// The first value of a header that a proxy may have joined with commas.
std::string_view первое(std::string_view т) {
    т = т.substr(0, т.find(','));
    while (!т.empty() && т.front() == ' ') т.remove_prefix(1);
    while (!т.empty() && т.back() == ' ') т.remove_suffix(1);
    return т;
}

}  // namespace

// Sec-Fetch-Site decides first, but only when it names another site; other values, or none, leave
// the decision to Origin.
bool СЧужогоСайта(std::string_view origin, std::string_view secFetchSite, std::string_view хост,
                  std::string_view схема) {
    if (restinio::impl::is_equal_caseless(secFetchSite, "cross-site") ||
        restinio::impl::is_equal_caseless(secFetchSite, "same-site"))
        return true;
    if (origin.empty()) return false;
    const auto разд = origin.find("://");
    if (разд == std::string_view::npos || хост.empty()) return true;  // "null" and the like
    return начало(origin.substr(0, разд), origin.substr(разд + 3)) != начало(схема, хост);
}

bool ЗапросСЧужогоСайта(const restinio::request_t& зап, std::string_view схема) {
    const auto& з = зап.header();
    // A browser never lets a page of another site set the X-Forwarded headers (they would need
    // a preflight this server does not grant), so they can only come from the operator's proxy.
    // Warning: get_field_or answers a new string; the views below look into these.
    const std::string пхост = з.get_field_or("X-Forwarded-Host", ""), хост = з.get_field_or(restinio::http_field::host, ""),
                      пр = з.get_field_or("X-Forwarded-Proto", "");
    const std::string_view прото = первое(пр);
    return СЧужогоСайта(з.get_field_or("Origin", ""), з.get_field_or("Sec-Fetch-Site", ""),
                        пхост.empty() ? std::string_view(хост) : первое(пхост), прото.empty() ? схема : прото);
}

ВебПрил::ВебПрил(std::shared_ptr<const Виды> виды)
    : виды_(std::move(виды)), маршруты_(std::make_unique<Маршрутизатор>()) {
    // Holds its own share of the templates instead of this. The share comes from виды_, as the
    // parameter has already been moved from.
    маршруты_->non_matched_request_handler([виды = виды_](restinio::request_handle_t зап) {
        Отправить(зап, СтраницаНеНайдена(*виды, "Такой страницы нет."));
        return restinio::request_accepted();
    });
}

ВебПрил::~ВебПрил() = default;

namespace {
// HEAD answers as GET does; Отправить leaves the body out.
template <class Обработчик>
void наGetИHead(Маршрутизатор& м, std::string_view путь, Обработчик обработчик) {
    // Copied here and moved below, so the order matters; GET and HEAD each get their own copy of
    // the handler's state.
    м.http_get(путь, обработчик);
    м.add_handler(restinio::http_method_head(), путь, std::move(обработчик));
}
}  // namespace

// Unlike Post, this makes no check for another site, so a handler added here should only read.
void ВебПрил::Get(std::string_view путь, Синх h) {
    Логгер("СервВеб").Проверить(маршруты_ != nullptr, "ВебПрил.Get(): маршрут {} после пуска", путь);
    наGetИHead(*маршруты_, путь,
               [h = std::move(h)](auto зап, auto парам) { return ответить(h, std::move(зап), std::move(парам)); });
}

// схема_ is read at request time, so СхемаУст also takes effect for routes added before it.
std::optional<Ответ> ВебПрил::чужой(const restinio::request_t& зап) const {
    if (!ЗапросСЧужогоСайта(зап, схема_)) return std::nullopt;
    Логгер("СервВеб").Внимание("{}: запрос с другого сайта отклонён, Origin={}, Sec-Fetch-Site={}\n", где(зап),
                               Внеш(зап.header().get_field_or("Origin", ""), 100),
                               Внеш(зап.header().get_field_or("Sec-Fetch-Site", ""), 40));
    Ответ о = Ответ::Текст("403 Forbidden: запрос с другого сайта отклонён, ничего не изменено");
    о.статус = restinio::status_forbidden();
    return о;
}

void ВебПрил::Post(std::string_view путь, Синх h) {
    Логгер("СервВеб").Проверить(маршруты_ != nullptr, "ВебПрил.Post(): маршрут {} после пуска", путь);
    // this is captured for чужой, so the ВебПрил must live as long as the router serves requests,
    // even after ОтдатьМаршруты has given the router away.
    маршруты_->http_post(путь, [this, h = std::move(h)](auto зап, auto парам) {
        if (auto о = чужой(*зап)) {
            Отправить(зап, std::move(*о));
            return restinio::request_accepted();
        }
        return ответить(h, std::move(зап), std::move(парам));
    });
}

void ВебПрил::PostЖдать(std::string_view путь, Асинх h) {
    Логгер("СервВеб").Проверить(маршруты_ != nullptr, "ВебПрил.PostЖдать(): маршрут {} после пуска", путь);
    маршруты_->http_post(путь, [this, h = std::move(h)](auto зап, auto парам) {
        // A refusal is sent at once and no task starts. Otherwise h is copied into the coroutine,
        // because this lambda returns while the task may still be waiting.
        if (auto о = чужой(*зап)) Отправить(зап, std::move(*о));
        else Запустить(ответитьПозже(h, Запрос{std::move(зап), std::move(парам)}));
        return restinio::request_accepted();
    });
}

void ВебПрил::GetЖдать(std::string_view путь, Асинх h) {
    Логгер("СервВеб").Проверить(маршруты_ != nullptr, "ВебПрил.GetЖдать(): маршрут {} после пуска", путь);
    // HEAD runs the whole handler too, since its headers and length come from the finished answer.
    наGetИHead(*маршруты_, путь, [h = std::move(h)](auto зап, auto парам) {
        Запустить(ответитьПозже(h, Запрос{std::move(зап), std::move(парам)}));
        return restinio::request_accepted();
    });
}

// The move leaves маршруты_ null, which is what the registration methods test; a second call
// returns null.
std::unique_ptr<Маршрутизатор> ВебПрил::ОтдатьМаршруты() { return std::move(маршруты_); }

}  // namespace zv
