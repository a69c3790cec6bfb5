// The charts of the farm: a point a minute (gold and silver in all, bots by health, game
// requests and errors), kept in the store for seven days so that they outlive the restarts;
// gold and silver count only figures that are known (a bot's last known ones until its first
// page after a restart), so a restart draws no dip. And per bot a point every five minutes
// (gold, silver, fuel, its errors), kept two days under "/bot_chart/<bot>/<hour>".
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

inline constexpr std::int64_t кГрафикиХранятсяСек = 7 * 24 * 3600;
inline constexpr std::int64_t кТочкаБотаСек = 300;
inline constexpr std::int64_t кГрафикБотаХранитсяСек = 2 * 24 * 3600;

class Графики final : public ИГрафики {
public:
    // Loads the kept points; Пуск starts the task that adds one a minute.
    explicit Графики(ИСервер* серв);
    ~Графики() override;
    void Пуск();
    std::vector<ТочкаГрафика> Точки(std::int64_t сСек) override;
    std::vector<ТочкаБота> ТочкиБота(ИБот& бот, std::int64_t сСек) override;
    // One point now (the task's step; tests call it).
    void Отметить();

private:
    // One point, made over the bots in steps: the task yields to the loop between them.
    struct Отметка {
        ТочкаГрафика т;
        bool сБотами = false;  // the bots' own points are due too
        std::vector<std::shared_ptr<ИБот>> боты;
    };
    Отметка начать();
    void учесть(Отметка& о, ИБот& бот);
    void закончить(Отметка& о);
    void точкаБота(ИБот& бот, const ЦифрыБота& ц, std::int64_t ошибок);
    struct Данные;
    std::unique_ptr<Данные> д_;
};

}  // namespace zv
