// The bot's network side: its HTTP client and cookie list, the page fetcher and the login.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

// The network side as its bot drives it: the login walk, and the wait for the next one.
class БотСетьВход : public ИБотСеть {
public:
    // The login walk, ended by a look at the hangar; after the first walk it starts from an
    // empty jar. Page fetches wait while it runs.
    [[nodiscard]] virtual Задача<Рез<>> Войти() = 0;
    // Why the last walk failed (нет after a good one).
    virtual ПричинаВхода Причина() const = 0;
    // Completes when a new login is asked for (true) or к has ended (false).
    [[nodiscard]] virtual Задача<bool> ЖдатьВхода(zv::Контекст к) = 0;
    // Asks for a new login now (the operator's).
    virtual void ВойтиСейчас() = 0;
};

// The network side of бот, not yet logged in.
std::unique_ptr<БотСетьВход> НовЗелБотСеть(ИБот* бот);

}  // namespace zv
