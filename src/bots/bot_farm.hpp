// The bot farm: the server's bots by number, persisted as the stored bot list.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

// Loads every stored bot (each logs in) before it completes.
[[nodiscard]] Задача<std::unique_ptr<ИБотоФерма>> НовБотоФерма(ИСервер* серв);

}  // namespace zv
