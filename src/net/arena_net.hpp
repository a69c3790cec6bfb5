// The scene network accessor: binds a scene to its address and to the bot's page fetcher.
#pragma once
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

// стрУрл is the scene's full address (game origin + path).
std::unique_ptr<ИАренаСеть> НовАренаСеть(ИСценаСтр* сцена, std::string стрУрл);

}  // namespace zv
