// The tank statistics reader: level, progress, the tank's figures and players online, read
// from the hangar's current lines (it fetches nothing).
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <memory>

namespace zv {

class NetStat {
public:
    explicit NetStat(ИБот* бот);
    // Runs the eight readers in order and returns the first error, wrapped.
    [[nodiscard]] Рез<> Update();
    // The lines the readers take their figures from, as the hangar's description lists them.
    static std::vector<МеткаСцены> Метки();

private:
    struct Поле;
    static const Поле кПоля[];  // progress, attack, armour, accuracy, durability, power

    void findLevelTank(const Страница& с);
    Рез<> найтиЧисло(const Страница& с, const Поле& п);
    Рез<> findOnline(const Страница& с);

    ИСервер* server_;
    ИБот* бот_;
};

Рез<std::unique_ptr<NetStat>> NewNetStat(ИБот* бот);

}  // namespace zv
