// The hangar's fuel figure: read from the hangar page on every refresh, and raised by 1
// every 15 seconds in between.
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

class Топливо {
public:
    Топливо(ИАнгар* ангар, ИСтатПарам топливо);
    // Adds 1 every 15 seconds until the bot's context ends; держать is kept alive meanwhile.
    void Пуск(std::shared_ptr<void> держать);
    // Reads the fuel line of the hangar's current lines.
    void Обновить();
    ИСтатПарам Fuel() const { return топливо_; }

private:
    Задача<std::optional<Длит>> прибавить();
    ИАнгар* ангар_;
    ИСтатПарам топливо_;
    zv::Контекст кнтБота_;
};

Рез<std::unique_ptr<Топливо>> НовТопливо(ИАнгар* ангар);

// The hangar's fuel line, as the hangar's description lists it.
МеткаСцены МеткаТоплива();

}  // namespace zv
