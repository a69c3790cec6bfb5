// The hangar: the bot's root scene at "/angar".
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

Рез<std::shared_ptr<ИАнгар>> НовАнгар(ИБот* бот);
const ОписаниеСцены& ОписаниеАнгара();

}  // namespace zv
