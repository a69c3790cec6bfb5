// Shooting: the regular shell every 6.8 s of a fight.
#pragma once
#include "runtime/sync.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

class Выстрел final : public std::enable_shared_from_this<Выстрел> {
public:
    static constexpr Длит кТакт = 6800ms;
    explicit Выстрел(std::shared_ptr<ИСражениеДействие> действие);
    // The number the next shot link carries.
    std::int64_t СледНомер() const { return выстрелСчёт_; }

private:
    friend Рез<std::shared_ptr<Выстрел>> НовВыстрел(std::shared_ptr<ИСражениеДействие>);
    Задача<void> делайТик();
    Задача<void> пуск();
    Задача<void> выстрел();

    std::shared_ptr<ИСражениеДействие> действие_;
    ОчередьСиг канТик_{2};
    std::int64_t выстрелСчёт_ = 1;
};

// Makes the shooting of the action and starts its ticker and worker.
Рез<std::shared_ptr<Выстрел>> НовВыстрел(std::shared_ptr<ИСражениеДействие> действие);

}  // namespace zv
