// The bot: one game account with its record, tank statistics, network side and hangar.
#pragma once
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

// The configuration record stored under "/bots/<number>".
class ЗелБотКонфиг {
public:
    bool ЕслиАвтозапуск_ = false;
    std::string Логин_;
    std::string Пароль_;
    БотНомер Номер_ = 0;

    std::string Логин() const;
    БотНомер Номер() const;
    std::string Marshall() const;
    Рез<> Unmarshall(const std::string& json);
private:
    mutable std::shared_mutex блок_;
};

std::string КлючБота(БотНомер номер);

// A new account: stores its record, logs in, starts when авто is set.
[[nodiscard]] Задача<Рез<std::shared_ptr<ИБот>>> НовЗелБот(ИСервер* серв, БотНомер номер,
                                                          std::string логин, std::string пароль,
                                                          bool авто);
// A stored bot: reads its record, logs in, arms the restart timer.
[[nodiscard]] Задача<Рез<std::shared_ptr<ИБот>>> ЗагрузитьЗелБот(ИСервер* серв, БотНомер номер);

}  // namespace zv
