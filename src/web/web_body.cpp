/*
 * Fills request records from an HTTP body, with the Content-Type choosing the parser. Each
 * record's function lists its fields as ПолеТела (form key, JSON key, target pointer) and hands
 * them to ПривязатьТело. A URL-encoded or multipart body first becomes a ПоляФормы map, which
 * изФормы copies into the fields; JSON goes through РазобратьJson in изJson. An error can leave
 * earlier fields already written, so the record functions return the error and drop their local
 * record.
 */
#include "web/web_body.hpp"

#include "arena/number.hpp"
#include "web/restinio_fwd.hpp"

#include <restinio/helpers/http_field_parsers/content-disposition.hpp>
#include <restinio/helpers/http_field_parsers/content-type.hpp>
#include <restinio/helpers/multipart_body.hpp>

#include <nlohmann/json.hpp>

#include <map>

namespace zv {
namespace {

namespace hfp = restinio::http_field_parsers;
using restinio::impl::is_equal_caseless;

// A form's values by key; the first of repeated keys wins.
using ПоляФормы = std::map<std::string, std::string, std::less<>>;

Рез<ПоляФормы> формаUrl(std::string_view тело) {
    auto р = restinio::try_parse_query<restinio::parse_query_traits::relaxed>(тело);
    if (!р) return Ош("неверная форма x-www-form-urlencoded: {}", р.error().description());
    ПоляФормы п;
    for (const auto& [к, з] : *р) п.emplace(std::string(к), std::string(з));
    // A body that is one word without "=" is what RESTinio calls the tag. It counts as a key with
    // an empty value, so "login" binds as "login=" does.
    if (auto метка = р->tag()) п.emplace(std::string(*метка), std::string());
    return п;
}

Рез<ПоляФормы> формаMultipart(const hfp::media_type_value_t& тип, std::string_view тело) {
    auto граница = hfp::find_first(тип.parameters, "boundary");
    if (!граница) return Ош("неверное тело multipart/form-data: в Content-Type нет boundary");
    // check_boundary_value returns an error for a bad value and nothing for a good one, so a true
    // result means refusal.
    if (restinio::multipart_body::check_boundary_value(*граница))
        return Ош("неверное тело multipart/form-data: недопустимый boundary {}", Кав(*граница));
    // Delimiter lines in the body carry "--" before the header's boundary: boundary=X splits at
    // "--X" and closes with "--X--".
    const std::string метка = "--" + std::string(*граница);
    ПоляФормы п;
    auto части = restinio::multipart_body::split_multipart_body(тело, метка);
    if (части.empty()) {
        // A form without fields is only its closing line.
        if (тело.substr(0, метка.size() + 2) == метка + "--") return п;
        return Ош("неверное тело multipart/form-data: части не найдены");
    }
    for (auto часть : части) {
        auto разбор = restinio::multipart_body::try_parse_part(часть);
        if (!разбор) return Ош("неверное тело multipart/form-data: неверная часть формы");
        auto расп = разбор->fields.opt_value_of(restinio::http_field::content_disposition);
        if (!расп) return Ош("неверное тело multipart/form-data: часть без Content-Disposition");
        auto знРасп = hfp::content_disposition_value_t::try_parse(*расп);
        if (!знРасп || !is_equal_caseless(знРасп->value, "form-data"))
            return Ош("неверное тело multipart/form-data: неверный Content-Disposition {}", Кав(*расп));
        auto имя = hfp::find_first(знРасп->parameters, "name");
        if (!имя) return Ош("неверное тело multipart/form-data: часть без имени");
        // The part's bytes go in as they are, without percent-decoding. A file part is stored like
        // any other, under its field name.
        п.emplace(std::string(*имя), std::string(разбор->body));
    }
    return п;
}

// An absent key keeps the field's value, while a present but empty one sets a string to empty and
// a number to 0.
Рез<> изФормы(const ПоляФормы& форма, std::initializer_list<ПолеТела> поля) {
    for (const auto& поле : поля) {
        auto it = форма.find(поле.форма);
        if (it == форма.end()) continue;
        if (auto* с = std::get_if<std::string*>(&поле.куда)) {
            **с = it->second;
        } else if (!it->second.empty()) {
            auto ч = ПрочестьЧисло(it->second);
            if (!ч) return Ош("поле {}: strconv.ParseInt: {}", Кав(поле.форма), ч.ош);
            *std::get<std::int64_t*>(поле.куда) = ч.знач;
        } else {
            *std::get<std::int64_t*>(поле.куда) = 0;
        }
    }
    return {};
}

// The forms are flat objects: a body nested deeper than this is refused where it gets there,
// before it costs memory and time.
constexpr int кГлубинаJson = 32;
// Not derived from nlohmann's exception, so the first catch in РазобратьJson lets it pass and the
// depth gets its own message.
struct СлишкомГлубоко {};

}  // namespace

Рез<nlohmann::json> РазобратьJson(std::string_view тело) {
    try {
        // The callback serves only to watch the depth, which is 0 at the outermost bracket.
        // Throwing stops the parse at once; returning false would merely discard the value and
        // read on.
        return nlohmann::json::parse(тело, [](int глубина, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (глубина > кГлубинаJson) throw СлишкомГлубоко{};
            return true;
        });
    } catch (const nlohmann::json::exception& e) {
        return Ош("неверный JSON: {}", e.what());
    } catch (const СлишкомГлубоко&) {
        return Ош("неверный JSON: вложенность глубже {}", кГлубинаJson);
    }
}

namespace {

Рез<> изJson(std::string_view тело, std::initializer_list<ПолеТела> поля) {
    auto р = РазобратьJson(тело);
    if (!р) return std::unexpected(р.error());
    const nlohmann::json& j = *р;
    if (!j.is_object()) return Ош("JSON тела не объект");
    for (const auto& поле : поля) {
        auto it = j.find(std::string(поле.json));
        // null counts as absent, so the field keeps its default.
        if (it == j.end() || it->is_null()) continue;
        if (auto* с = std::get_if<std::string*>(&поле.куда)) {
            if (!it->is_string()) return Ош("поле {} в JSON: ожидается строка", Кав(поле.json));
            **с = it->get<std::string>();
        } else {
            // A float such as 1.0 is refused, and so is an unsigned value that does not fit the
            // signed target: 9223372036854775807 passes, 9223372036854775808 does not. Unlike in a
            // form, an empty string is an error here, not 0.
            if (!it->is_number_integer() ||
                (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX))
                return Ош("поле {} в JSON: ожидается целое число", Кав(поле.json));
            *std::get<std::int64_t*>(поле.куда) = it->get<std::int64_t>();
        }
    }
    return {};
}

}  // namespace

// Type names match in either case. Parameters such as charset are ignored; only the multipart
// branch reads one, its boundary.
Рез<> ПривязатьТело(std::string_view тип, std::string_view тело, std::initializer_list<ПолеТела> поля) {
    if (тип.empty()) return Ош("тело запроса без Content-Type");
    auto т = hfp::content_type_value_t::try_parse(тип);
    if (!т) return Ош("неверный Content-Type {}", Кав(тип));
    const auto& м = т->media_type;
    if (is_equal_caseless(м.type, "application") && is_equal_caseless(м.subtype, "json"))
        return изJson(тело, поля);
    Рез<ПоляФормы> форма;
    if (is_equal_caseless(м.type, "application") && is_equal_caseless(м.subtype, "x-www-form-urlencoded"))
        форма = формаUrl(тело);
    else if (is_equal_caseless(м.type, "multipart") && is_equal_caseless(м.subtype, "form-data"))
        форма = формаMultipart(м, тело);
    else
        return Ош("неподдерживаемый тип тела {}", Кав(м.type + "/" + м.subtype));
    if (!форма) return std::unexpected(форма.error());
    return изФормы(*форма, поля);
}

// A body without the key still succeeds and leaves Номер at 0, so the caller has to deal with 0.
Рез<ПостБотСтат> ПривязатьПостБотСтат(std::string_view тип, std::string_view тело) {
    ПостБотСтат р;
    if (auto ок = ПривязатьТело(тип, тело, {{"bot_number", "Номер", &р.Номер}}); !ок)
        return std::unexpected(ок.error());
    return р;
}

// No field is required at this level: a missing one comes back as an empty string, the same as one
// sent empty.
Рез<ПостБотНов> ПривязатьПостБотНов(std::string_view тип, std::string_view тело) {
    ПостБотНов р;
    auto ок = ПривязатьТело(тип, тело,
                            {{"login", "Логин", &р.Логин}, {"pass", "Пароль", &р.Пароль},
                             {"is_auto", "ЕслиАвто", &р.ЕслиАвто}, {"proxy", "Прокси", &р.Прокси},
                             {"hours", "Часы", &р.Часы}});
    if (!ок) return std::unexpected(ок.error());
    return р;
}

Рез<LoginRequest> ПривязатьLoginRequest(std::string_view тип, std::string_view тело) {
    LoginRequest р;
    auto ок = ПривязатьТело(тип, тело,
                            {{"login", "login", &р.Логин_}, {"password", "password", &р.Пароль_},
                             {"control_word", "control_word", &р.КонтрольноеСлово_}});
    if (!ок) return std::unexpected(ок.error());
    return р;
}

// Form and JSON keys differ here: login_bot in a form is login in JSON. Unknown keys are skipped
// without an error, so a JSON body that uses login_bot leaves Логин_ empty.
Рез<AddBotRequest> ПривязатьAddBotRequest(std::string_view тип, std::string_view тело) {
    AddBotRequest р;
    auto ок = ПривязатьТело(тип, тело, {{"login_bot", "login", &р.Логин_}, {"password_bot", "password", &р.Пароль},
                                        {"proxy", "proxy", &р.Прокси}, {"hours", "hours", &р.Часы}});
    if (!ок) return std::unexpected(ок.error());
    return р;
}

}  // namespace zv
