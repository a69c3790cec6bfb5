// The operator's pages: login, the bot list, the add-bot form and the state of one bot, the
// bot pages behind the login cookie.
#pragma once
#include "web/web_server.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zv {

class ВебГуи {
public:
    virtual ~ВебГуи() = default;
};

// Registers the GUI's routes on the web server's application.
std::unique_ptr<ВебГуи> НовВебГуи(ИВебСервер* вс);

// One value of the state page: integers as decimal text with целое set.
struct ЗначениеСтраницы {
    std::string ключ, знач;
    bool целое = false;
};
// The values of the state page of бот, read now, in the page's order.
std::vector<ЗначениеСтраницы> ЗначенияСостояния(ИБот& бот);

}  // namespace zv
