// The bots' last known figures: gold, silver, fuel, level and what each bot did, with their
// time, kept in the store under "/figures/N" so that a restart shows them (and the farm's
// totals count them) until each bot's first page; and the mark of a refused password, which a
// saved session that goes on playing does not clear.
#pragma once
#include "types/types.hpp"

#include <functional>
#include <memory>

namespace zv {

inline constexpr auto кЦифрыПишутсяРаз = std::chrono::minutes(1);

class ИзвестныеЦифры final : public ИЦифрыБотов {
public:
    using Занятие = std::function<std::string(ИБот&)>;
    // Loads the kept figures; занятие says what a bot does now, in words.
    ИзвестныеЦифры(ИСервер* серв, Занятие занятие);
    ~ИзвестныеЦифры() override;
    // Starts the task that keeps the figures once a minute until the server stops.
    void Пуск();
    // One round over the farm's bots: the figures that changed are written (the task's step).
    void Записать();

    ЦифрыБота Показать(ИБот& бот) override;
    std::int64_t ОтказПароляМс(БотНомер н) override;
    void Заметить(ИБот& бот) override;
    void Забыть(БотНомер н) override;

private:
    void записать(ИБот& бот);
    struct Данные;
    std::unique_ptr<Данные> д_;
};

std::string КлючЦифр(БотНомер н);

}  // namespace zv
