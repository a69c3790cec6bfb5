// The operator's controls of one bot: POST forms behind the login cookie, each answered with a
// redirect back to the page and a one-time notice of what was done.
#pragma once
#include "web/web_server.hpp"

#include <string>
#include <string_view>

namespace zv {

struct Ответ;

void ПодключитьУправление(ИВебСервер* вс);

// The notice's length in characters; a longer text is cut with "…".
inline constexpr std::size_t кЗнаковЗаметки = 300;

// The answer о that leaves the notice текст for the next page to show once.
Ответ СЗаметкой(Ответ о, std::string_view текст);
// A redirect (303) to куда with a notice.
Ответ ПереходСЗаметкой(std::string куда, std::string_view текст);

}  // namespace zv
