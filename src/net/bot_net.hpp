// The bot's network side: its HTTP client and cookie list, the page fetcher and the login.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

// Logs in to the game site before it completes.
[[nodiscard]] Задача<Рез<std::unique_ptr<ИБотСеть>>> НовЗелБотСеть(ИБот* бот);

}  // namespace zv
