// The hangar: the bot's root scene at "/angar".
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

Рез<std::shared_ptr<ИАнгар>> НовАнгар(ИБот* бот);

}  // namespace zv
