// The maneuver: pressed whenever its button is ready and a shot has asked for it since the last
// press; the button's seconds count down once a second.
#pragma once
#include "battle/flags.hpp"
#include "battle/repair_time.hpp"
#include "runtime/sync.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

class Манёвр final : public std::enable_shared_from_this<Манёвр> {
public:
    static constexpr Длит кТакт = 1s;
    explicit Манёвр(std::shared_ptr<ИСражениеДействие> действие);
    // A successful shot asks for the next maneuver.
    void УстНадо() { еслиМанёврНадо_.Set(); }
    bool ЕслиНадо() const { return еслиМанёврНадо_.Get(); }
    bool ЕслиГотов() const { return времяЖдать_.ЕслиМожно(); }
    const RepairTime& ВремяЖдать() const { return времяЖдать_; }

private:
    friend Рез<std::shared_ptr<Манёвр>> НовМанёвр(std::shared_ptr<ИСражениеДействие>);
    Задача<void> makeTick();
    Задача<void> пуск();
    // Presses the ready button of the action's page.
    Задача<void> манёвр();
    // Reads the seconds until the button is ready again.
    void времяМанёврНайти();

    std::shared_ptr<ИСражениеДействие> действие_;
    IsManevr еслиМанёврНадо_;
    RepairTime времяЖдать_;
    ОчередьСиг chTick_{1};
};

// Makes the maneuver of the action (wanted, ready) and starts its ticker and worker.
Рез<std::shared_ptr<Манёвр>> НовМанёвр(std::shared_ptr<ИСражениеДействие> действие);

}  // namespace zv
