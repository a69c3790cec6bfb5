// The executor: runs one fight and sounds the alarm at its start.
#pragma once
#include "arena/arena.hpp"
#include "battle/battle_sound.hpp"
#include "battle/battleon.hpp"

#include <memory>

namespace zv {

class СхваткаИсполнитель final : public Арена {
public:
    СхваткаИсполнитель(ИБот* бот, ИСтатПарам еслиНачало, std::shared_ptr<BattleSound> sound);
    // A new fight, the alarm, then until the fight has ended (at least 10 s).
    [[nodiscard]] Задача<void> Танковать();
    ИСтатПарам Тревога() { return еслиНачало_; }
    // The current or the last fight; none before the first.
    std::shared_ptr<СражениеДействие> Действие() const { return действие_; }

private:
    ИБот* бот_;
    std::unique_ptr<ИАренаСеть> сеть_;
    ИСтатПарам еслиНачало_;
    std::shared_ptr<СражениеДействие> действие_;
    std::shared_ptr<BattleSound> sound_;
};

// The alarm player is made with the executor, so its quiet period spans battle cycles.
Рез<std::unique_ptr<СхваткаИсполнитель>> НовСражениеИсполнитель(ИБот* бот,
                                                                std::shared_ptr<ИТон> тон = ТонПрограмма());

}  // namespace zv
