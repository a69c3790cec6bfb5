// Health: the repair button every 10 s of a fight.
#pragma once
#include "runtime/sync.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

class Здоровье final : public std::enable_shared_from_this<Здоровье> {
public:
    static constexpr Длит кТакт = 10s;
    explicit Здоровье(std::shared_ptr<ИСражениеДействие> действие);
    // Whether the action's page says the tank is knocked out; then the action is ended.
    bool ЕслиМёртвый();
    std::int64_t Полное() const { return 0; }

private:
    friend Рез<std::shared_ptr<Здоровье>> НовЗдоровье(std::shared_ptr<ИСражениеДействие>);
    Задача<void> makeTik();
    Задача<void> пуск();
    Задача<void> лечить();

    std::shared_ptr<ИСражениеДействие> действие_;
    ОчередьСиг канТик_{2};
    std::int64_t счётЛечить_ = 0;
};

// Makes the health of the action and starts its ticker and worker.
Рез<std::shared_ptr<Здоровье>> НовЗдоровье(std::shared_ptr<ИСражениеДействие> действие);

}  // namespace zv
