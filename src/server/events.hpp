// The events journal: what the farm did, in plain Russian, kept in the store (the newest
// 10,000) so that it survives the restarts.
#pragma once
#include "types/types.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

inline constexpr std::size_t кСобытийХранится = 10000;

// Loads the kept events from the server's store.
std::unique_ptr<ИСобытия> НовСобытия(ИСервер* серв);

// The kinds of events, each with its words: {"login", "вошёл в игру"}, ...
const std::vector<std::pair<std::string_view, std::string_view>>& ВидыСобытий();
std::string_view СловаСобытия(std::string_view вид);
// "2026-12-20 12:00:00", local time of a clock's ms.
std::string ВремяСобытия(std::int64_t мс);

}  // namespace zv
