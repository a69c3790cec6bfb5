// The scene network accessor: binds a scene to its address and to the bot's page fetcher.
#pragma once
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

// стрУрл is the scene's full address (game origin + path). While the farm's watch has marked the
// scene (the game changed its page), its requests wait for the bot's turn to try it; an
// accessor of another page that only serves the scene (своя false) does not wait.
std::unique_ptr<ИАренаСеть> НовАренаСеть(ИСценаСтр* сцена, std::string стрУрл, bool своя = true);

}  // namespace zv
