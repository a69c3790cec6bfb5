// The web API under "/api": the operator's login, adding a bot from the GUI's form, two server
// figures and one short plain-text answer per figure of a bot.
#pragma once
#include "web/web_server.hpp"

#include <memory>

namespace zv {

class ВебАпи {
public:
    virtual ~ВебАпи() = default;
};

// Registers the API's routes on the web server's application.
std::unique_ptr<ВебАпи> НовВебАпи(ИВебСервер* вс);

}  // namespace zv
