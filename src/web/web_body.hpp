// Request records bound from a request body by its content type: a URL-encoded or multipart
// form by the form keys, a JSON object by the JSON keys.
#pragma once
#include "kernel/errors.hpp"
#include "kernel/safe.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace zv {

// "/bot/stat": the bot asked for.
struct ПостБотСтат {
    БотНомер Номер = 0;
};
// "/list_bot/add": the account of a new bot, and its proxy and hours (optional).
struct ПостБотНов {
    std::string Логин, Пароль, ЕслиАвто;
    std::string Прокси = {}, Часы = {};
};
// "/api/login": the operator's login form.
struct LoginRequest {
    std::string Логин_, Пароль_, КонтрольноеСлово_;
};
// "/api/add_bot": the GUI's add-bot form, and its proxy and hours (optional).
struct AddBotRequest {
    std::string Логин_, Пароль, Прокси, Часы;
};

// One field of a record: its form key, its JSON key and where its value goes. A key that is
// absent leaves the value as it is.
struct ПолеТела {
    std::string_view форма, json;
    std::variant<std::string*, std::int64_t*> куда;
};

// Fills поля from тело of the Content-Type тип. Any other type, a malformed body or a value of
// the wrong kind is an error saying which.
Рез<> ПривязатьТело(std::string_view тип, std::string_view тело, std::initializer_list<ПолеТела> поля);

// A JSON body, nested no deeper than the forms ever are; a deeper or malformed one is an error.
Рез<nlohmann::json> РазобратьJson(std::string_view тело);

// The records have no JSON keys of their own, so JSON binds them by their field names.
Рез<ПостБотСтат> ПривязатьПостБотСтат(std::string_view тип, std::string_view тело);
Рез<ПостБотНов> ПривязатьПостБотНов(std::string_view тип, std::string_view тело);
Рез<LoginRequest> ПривязатьLoginRequest(std::string_view тип, std::string_view тело);
Рез<AddBotRequest> ПривязатьAddBotRequest(std::string_view тип, std::string_view тело);

}  // namespace zv
