/*
 * Joins the registration, countdown and maneuver markers into one list and builds four scene
 * descriptions from it on the first call; they differ only in name.
 */
#include "battle/battle_page.hpp"

#include <array>

namespace zv {

const ОписаниеСцены& ОписаниеБоя(std::string_view имя) {
    static const auto описания = [] {
        std::vector<МеткаСцены> метки = МеткиРегистрации();
        метки.push_back(МеткаДоНачала());
        for (auto& м : МеткиМанёвра()) метки.push_back(std::move(м));
        std::array<ОписаниеСцены, 4> о;
        const char* имена[] = {"Сражение", "Ожидание сражения", "Ход сражения", "Исполнитель сражения"};
        for (std::size_t i = 0; i < о.size(); ++i)
            о[i] = ОписаниеСцены{.имя = имена[i], .код = "pve", .путь = "/pve", .контроль = std::string(кТитулБоя),
                                 .метки = метки};
        return о;
    }();
    for (const auto& о : описания)
        if (о.имя == имя) return о;
    // An unknown name gets the first description, "Сражение", so callers need no check for a
    // missing one.
    return описания.front();
}

}  // namespace zv
