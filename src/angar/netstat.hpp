// The tank statistics reader: level, progress, the tank's figures and players online, read
// from the hangar's current lines (it fetches nothing).
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

class NetStat {
public:
    explicit NetStat(ИБот* бот);
    // Runs the eight readers in order and returns the first error, wrapped.
    [[nodiscard]] Рез<> Update();

private:
    void findLevelTank(const Страница& с);
    Рез<> findLevelProgress(const Страница& с);
    Рез<> findAtack(const Страница& с);
    Рез<> findArmor(const Страница& с);
    Рез<> findFyne(const Страница& с);
    Рез<> findHard(const Страница& с);
    Рез<> findPower(const Страница& с);
    Рез<> findOnline(const Страница& с);

    ИСервер* server_;
    ИБот* бот_;
};

Рез<std::unique_ptr<NetStat>> NewNetStat(ИБот* бот);

}  // namespace zv
