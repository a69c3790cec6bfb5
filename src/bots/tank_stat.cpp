/*
 * Holds a tank's six stats and hands them out through ИТанкСтат. НовТанкСтат fills them all before
 * anyone else sees the object; afterwards only the boost is replaced, so it alone is read and
 * written under the lock.
 */
#include "bots/tank_stat.hpp"

namespace zv {
namespace {

class ТанкСтат final : public ИТанкСтат {
public:
    ИСтатПарам атака, точность, прочность, броня, power, усиление;
    ИСтатПарам Атака() override { return атака; }
    ИСтатПарам Броня() override { return броня; }
    ИСтатПарам Мощь() override { return power; }
    ИСтатПарам Прочность() override { return прочность; }
    ИСтатПарам Точность() override { return точность; }
    ИСтатПарам Форсаж() override {
        std::shared_lock з(блок_);
        return усиление;
    }
    // The name argument is not used: the boost is always renamed "force".
    void ФорсажОбнов(const std::string&, std::int64_t знач) override {
        // Built and filled before the lock is taken, so Форсаж() returns either the former boost
        // or the finished new one.
        auto п = std::make_shared<СтатПарам>("force");
        п->Уст(знач);
        std::unique_lock з(блок_);
        усиление = std::move(п);
    }
private:
    std::shared_mutex блок_;
};

}  // namespace

Рез<std::unique_ptr<ИТанкСтат>> НовТанкСтат() {
    auto т = std::make_unique<ТанкСтат>();
    struct Поле {
        // A pointer to member lets one loop fill six different fields; ошибка is the name in the
        // form the error message needs.
        ИСтатПарам ТанкСтат::*поле;
        const char* имя;
        const char* ошибка;
    };
    static const Поле поля[] = {
        {&ТанкСтат::атака, "атака", "атаки"},       {&ТанкСтат::точность, "точность", "точности"},
        {&ТанкСтат::прочность, "прочность", "прочности"}, {&ТанкСтат::броня, "броня", "брони"},
        {&ТанкСтат::power, "мощь", "мощи"},          {&ТанкСтат::усиление, "усиление", "усиления"},
    };
    for (auto& п : поля) {
        auto р = НовСтатПарам(п.имя);
        // The first failure ends the creation, and the half-filled object is freed with т.
        if (!р) return Ош("НовТанкСтат(): при создании статы {}, ош=\n\t{}", п.ошибка, р.error().текст);
        (*т).*п.поле = *р;
    }
    return std::unique_ptr<ИТанкСтат>(std::move(т));
}

}  // namespace zv
