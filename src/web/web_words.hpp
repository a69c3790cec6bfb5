// The operator's words: durations in Russian ("21 мин 42 с", "8 с назад") and a failure told in
// one sentence of what happened and what to do, the internal chain kept for "подробности".
// The API's own texts (1h2m3s, the error chains of the form endpoints) stay as they are.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// A duration for people: "0 с", "8 с", "21 мин 42 с", "3 ч 5 мин", "2 д 4 ч"; the two largest
// units that are not zero in front, none below a second.
std::string ДлитРус(std::int64_t мс);
// The age of a moment мс ago: "8 с назад", "21 мин назад", "3 ч 5 мин назад".
std::string НазадРус(std::int64_t мс);

// One sentence of what the failure ошибка (an internal chain of messages) means for the
// operator and what to do about it.
std::string ПростымиСловами(std::string_view ошибка);

}  // namespace zv
