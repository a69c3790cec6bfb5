// What the web tests send: forms, multipart bodies, and the operator's settings they log in with.
#pragma once
#include "types/types.hpp"

#include <fmt/format.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::вебтест {

// Builds request bodies and operator settings for the web tests. Форма passes keys and values
// through Кодировать, while Multipart puts them in unescaped, so they must not contain quotes or
// the boundary. A body has to be sent with the content type constant that fits its builder.
inline std::string Кодировать(std::string_view т) {
    std::string р;
    // Unsigned, because std::isalnum is undefined for negative values and UTF-8 bytes are above
    // 127; in the usual C locale л becomes %D0%BB.
    for (unsigned char c : т) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            р.push_back(static_cast<char>(c));
        else
            р += fmt::format("%{:02X}", c);
    }
    return р;
}

using Пары = std::vector<std::pair<std::string, std::string>>;

inline std::string Форма(const Пары& поля) {
    std::string т;
    // No separator before the first pair: a=1 and b=2 give a=1&b=2.
    for (const auto& [к, з] : поля) т += (т.empty() ? "" : "&") + Кодировать(к) + "=" + Кодировать(з);
    return т;
}

inline constexpr const char* кГраница = "zvBoundary42";
inline std::string Multipart(const Пары& поля) {
    std::string т;
    for (const auto& [к, з] : поля)
        т += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", кГраница, к, з);
    // With no fields this closing line is the whole body.
    return т + fmt::format("--{}--\r\n", кГраница);
}

inline constexpr const char* кФорма = "application/x-www-form-urlencoded";
inline constexpr const char* кJson = "application/json";
inline const std::string кMultipart = std::string("multipart/form-data; boundary=") + кГраница;

inline constexpr const char* кСекрет = "секрет-сессии-для-тестов";
inline constexpr const char* кЛогин = "opr";
inline constexpr const char* кПароль = "pass-13-chars";
inline constexpr const char* кСлово = "слово";

inline void НастроитьОператора(std::string слово = кСлово, std::string секрет = кСекрет) {
    // Works on a copy, so the settings not named here keep their values.
    Настройки н = Настр();
    н.логинОператора = кЛогин;
    н.парольОператора = кПароль;
    н.контрольноеСлово = std::move(слово);
    н.секретСессии = std::move(секрет);
    НастрУст(std::move(н));
}

}  // namespace zv::вебтест
