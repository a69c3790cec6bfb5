/*
 * Runs a repeating pass that loads "/buildings", asks for the build page when the build button is
 * there, then opens the purchase page and follows its upgrade link if it has one. Control goes
 * from Пуск through проход and работать to улучшить, which repeats попытка until one attempt has
 * no failed request. The level read on the way goes to уровень_ and the outcome to последнее_.
 */
#include "base/labor.hpp"

#include "arena/number.hpp"

namespace zv {
namespace {

constexpr std::string_view кПостроить =
    "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" "
    "href=\"building-upgrade/Laboratory\"><span><span>Построить</span></span></a></td>";
constexpr std::string_view кСсылкаНачало = "<a class=\"simple-but border mb5\" href=\"";
// Finds the link's line; the cut then starts at the shorter кСсылкаНачало, so "Laboratory?" stays
// in the path. A link "Laboratory?a=1" is requested as "/building-upgrade/Laboratory?a=1".
constexpr std::string_view кСсылка = "<a class=\"simple-but border mb5\" href=\"Laboratory?";
constexpr std::string_view кСсылкаКонец = "\">";
// Its level line on "/buildings", read for the operator's page only.
constexpr std::string_view кУровень = "<span class=\"green2\">Лаборатория - ";
constexpr std::string_view кУровеньКонец = "</span><br/>";
constexpr Длит кПервыйПроход = 4500ms;
constexpr Длит кПаузаПрохода = 300s;
constexpr Длит кПаузаПопытки = 350ms;

}  // namespace

Лаборатория::Лаборатория(ИБот* бот, ИСтатПарам уровень) : бот_(бот), уровень_(std::move(уровень)) {}

Рез<std::shared_ptr<Лаборатория>> НоваяЛаборатория(ИБот* бот) {
    if (!бот) return Ош("НоваяЛаборатория(): ИБот == nil");
    return std::make_shared<Лаборатория>(бот, std::make_shared<СтатПарам>("уровень"));
}

void Лаборатория::Пуск() {
    // shared_from_this needs an object already owned by a shared_ptr, as НоваяЛаборатория makes
    // it; otherwise it throws.
    Повторять(бот_->Контекст(), кПервыйПроход, [сам = shared_from_this()] { return сам->проход(); });
}

Задача<std::optional<Длит>> Лаборатория::проход() {
    co_await работать();
    co_return кПаузаПрохода;
}

Задача<void> Лаборатория::работать() {
    auto р = co_await улучшить();
    if (!р) Плог("Лаборатория.работать(): ош=\n\t{}\n", р.error().текст);
}

Задача<Рез<Страница>> Лаборатория::получ(std::string путь) {
    co_return co_await бот_->Сеть().ВебВоркер().Получ(Настр().игра + путь);
}

Задача<Рез<>> Лаборатория::улучшить() {
    const auto к = бот_->Контекст();
    for (int i = 0; i < кПопыток && !к.Завершён(); ++i) {
        // The wait also comes before the first attempt, so five failed attempts take at least 5 *
        // 350 = 1750 ms.
        const bool ждал = co_await Ждать(к, кПаузаПопытки);
        if (!ждал) break;
        auto р = co_await попытка();
        if (р) co_return Рез<>{};
    }
    if (!к.Завершён()) последнее_.Уст(fmt::format("запросы не прошли за {} попыток", кПопыток));
    co_return Рез<>{};
}

Задача<Рез<>> Лаборатория::попытка() {
    // Build check.
    auto база = co_await получ("/buildings");
    if (!база) {
        Плог("Лаборатория.улучшить(): получить, ош=\n\t{}\n",
             fmt::format("Лаборатория.улучшить(): при получении страницы постройки лаборатории с сервера, ош=\n\t{}",
                         база.error().текст));
        // An error drops the whole attempt, and the next one starts again at "/buildings", so
        // whether to build is decided on a fresh page.
        co_return std::unexpected(база.error());
    }
    // A missing line or an unreadable number keeps the previous level and does not fail the
    // attempt. This read comes before the build and the purchase, so their effect on the level
    // shows at a later read.
    if (auto стр = база->ПерваяС(кУровень); !стр.empty())
        if (auto ч = ПрочестьЧисло(текст::Обрезать(стр, кУровень, кУровеньКонец)); ч) уровень_->Уст(ч.знач);
    const bool строить = база->ЕстьСтрокаС(кПостроить);
    if (строить) {
        auto стр = co_await получ("/building-upgrade/Laboratory");
        if (!стр) {
            Плог("Лаборатория.улучшить(): получить, ош=\n\t{}\n",
                 fmt::format("Лаборатория.улучшить(): при построении лаборатории, ош=\n\t{}", стр.error().текст));
            co_return std::unexpected(стр.error());
        }
    }
    // Upgrade purchase.
    auto покупка = co_await получ("/building-upgrade/Laboratory");
    if (!покупка) {
        Плог("Лаборатория.улучшить(): оплатить, ош=\n\t{}\n",
             fmt::format("Лаборатория.улучшить(): при получении страницы покупки лаборатории с сервера, ош=\n\t{}",
                         покупка.error().текст));
        co_return std::unexpected(покупка.error());
    }
    const auto ссылка = покупка->ПерваяС(кСсылка);
    if (!ссылка.empty()) {
        auto ответ = co_await получ("/building-upgrade/" +
                                    std::string(текст::Обрезать(ссылка, кСсылкаНачало, кСсылкаКонец)));
        if (!ответ) {
            Плог("Лаборатория.улучшить(): оплатить, ош=\n\t{}\n",
                 fmt::format("Лаборатория.улучшить(): при покупки лаборатории, ош=\n\t{}", ответ.error().текст));
            co_return std::unexpected(ответ.error());
        }
    }
    // Both conditions belong to this attempt alone. "построена" needs the build button and a
    // followed purchase link; the button without a link gives "не построена: покупка не
    // предложена".
    последнее_.Уст(строить && !ссылка.empty() ? "построена"
                   : !ссылка.empty()         ? "куплен апгрейд"
                   : строить                 ? "не построена: покупка не предложена"
                                             : "покупка не предложена");
    co_return Рез<>{};
}

}  // namespace zv
