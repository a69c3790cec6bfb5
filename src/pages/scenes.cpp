/*
 * Gathers the page descriptions defined by the scene modules into one list and finds one by name
 * or code. НайтиСцену searches that list first, then the other names that share the battle page,
 * which the list holds only once.
 */
#include "pages/scenes.hpp"

#include "angar/angar.hpp"
#include "angar/convoy.hpp"
#include "angar/masters.hpp"
#include "angar/missions.hpp"
#include "base/arsenal.hpp"
#include "base/bank.hpp"
#include "base/base.hpp"
#include "base/fuel_store.hpp"
#include "base/market.hpp"
#include "base/mine.hpp"
#include "base/polygon.hpp"
#include "battle/battle_page.hpp"

namespace zv {

const std::vector<const ОписаниеСцены*>& ВсеСцены() {
    // Built at the first call and kept; it holds addresses, so each description must outlast it.
    static const std::vector<const ОписаниеСцены*> в = {
        &ОписаниеАнгара(),         &ОписаниеКонвоя(),         &ОписаниеБитвыМастеров(),
        &ОписаниеМиссий(),         &ОписаниеБоя("Сражение"),  &ОписаниеБазы(),
        &ОписаниеСценыШахты(),     &ОписаниеСценыАрсенала(),  &ОписаниеСценыБанка(),
        &ОписаниеСценыПолигона(),  &ОписаниеСценыРынка(),     &ОписаниеСценыСкладаТоплива(),
    };
    return в;
}

const ОписаниеСцены* НайтиСцену(std::string_view имяИлиКод) {
    for (const auto* о : ВсеСцены())
        if (о->имя == имяИлиКод || о->код == имяИлиКод) return о;
    // The other scenes of "/pve" read the same page under their own names.
    for (std::string_view имя : {"Ожидание сражения", "Ход сражения", "Исполнитель сражения"})
        if (имя == имяИлиКод) return &ОписаниеБоя(имя);
    // Reached for an unknown name; Разметка::Чтение then keeps no page.
    return nullptr;
}

}  // namespace zv
