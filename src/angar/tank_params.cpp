#include "angar/tank_params.hpp"

#include "angar/angar.hpp"
#include "arena/number.hpp"

namespace zv {
namespace {

constexpr std::string_view кКнопка = "<a class=\"simple-but border mb5\" href=\"";
constexpr std::string_view кНомер = "href=\"power/";
constexpr std::string_view кНомерНачало = "<a class=\"simple-but border\" href=\"power/";
constexpr std::string_view кНомерКонец = "\"><span><span>Повысить параметры</span></span></a>";

}  // namespace

МеткаСцены МеткаНомераИгрока() {
    auto м = МеткаНужна("номер игрока", std::string(кНомер), МеткаСцены::Вид::число, std::string(кНомерНачало),
                        std::string(кНомерКонец));
    м.обрезка = true;
    return м;
}

ТанкПараметры::ТанкПараметры(ИБот* бот) : бот_(бот), кнтБота_(бот->Контекст()) {}

Рез<std::shared_ptr<ТанкПараметры>> НовТанкПараметры(ИБот* бот) {
    if (!бот) return Ош("НовТанкПараметры(): ИБот == nil");
    return std::make_shared<ТанкПараметры>(бот);
}

// The loop's pauses end with the bot, so a stopped bot is never asked for a page (or the
// server stopped because such a page failed). Each bot at its own point of the five minutes, so
// that the farm's requests spread.
void ТанкПараметры::Пуск() {
    Повторять(кнтБота_, 4s + СлучайноеСмещение(5min), [сам = shared_from_this()] { return сам->проход(); });
}

Задача<std::optional<Длит>> ТанкПараметры::проход() {
    // Without the player's number nothing can be improved: this bot tries again after growing
    // pauses (one to sixty minutes); the server and the other bots go on.
    if (!номерЕсть_) {
        auto р = co_await номерПолуч();
        if (!р) {
            Плог("ТанкПараметры.пуск(): при получении параметров танка, ош=\n\t{}\n", р.error().текст);
            const auto пауза = паузаНомера_;
            паузаНомера_ = std::min<Длит>(паузаНомера_ * 2, 60min);
            co_return пауза;
        }
        номерЕсть_ = true;
    }
    co_await улучшить();
    co_return Разброс(5min);
}

Задача<Рез<>> ТанкПараметры::номерПолуч() {
    // While the game's change of the hangar's page lasts, the hangar's own tries are the farm's.
    if (auto* разметка = бот_->Сервер().Разметка()) {
        const bool можно = co_await разметка->Очередь(*бот_, ОписаниеАнгара().имя, кнтБота_, false);
        if (!можно) co_return Ош("ТанкПараметры.номерПолуч(): бот закончился");
    }
    auto стр = co_await бот_->Сеть().ВебВоркер().Получ(Настр().игра + "/angar");
    if (!стр)
        co_return Ош("ТанкПараметры.номерПолуч(): при получении страницы ангара с сервера, ош=\n\t{}",
                     стр.error().текст);
    auto i = стр->Найти(кНомер);
    if (i < 0) co_return Ош("ТанкПараметры.номерПолуч(): не нашёл собственный номер на сервере");
    auto текст = текст::Обрезать((*стр)[static_cast<std::size_t>(i)], кНомерНачало, кНомерКонец);
    auto ч = ПрочестьЧисло(текст);
    if (!ч)
        co_return Ош("ТанкПараметры.номерПолуч(): ошибка преобразования собственного номера({}), ош=\n\t{}",
                     текст, ч.ош);
    номер_.Уст(std::string(текст));
    co_return Рез<>{};
}

Задача<Рез<>> ТанкПараметры::попытка() {
    const auto номер = номер_.Получ();
    auto стр = co_await бот_->Сеть().ВебВоркер().Получ(Настр().игра + "/pimp/" + номер);
    if (!стр)
        co_return Ош("ТанкПараметры.улучшить(): при получении страницы улучшения танка с сервера, ош=\n\t{}",
                     стр.error().текст);
    auto i = стр->Найти(std::string(кКнопка) + номер);
    if (i < 0) co_return Ош("ТанкПараметры.улучшить(): не нашёл кнопку улучшения");
    auto ссылка = текст::Обрезать((*стр)[static_cast<std::size_t>(i)], кКнопка, "\">");
    auto итог = co_await бот_->Сеть().ВебВоркер().Получ(Настр().игра + "/pimp/" + std::string(ссылка));
    if (!итог)
        co_return Ош("ТанкПараметры.улучшить(): при улучшении танка с сервера, ош=\n\t{}", итог.error().текст);
    co_return Рез<>{};
}

// Up to five attempts; a failure is only logged, the next try comes with the next round.
Задача<void> ТанкПараметры::улучшить() {
    for (int i = 0; i < 5; ++i) {
        auto р = co_await попытка();
        if (р) co_return;
        Плог("ТанкПараметры.улучшить(): ош=\n\t{}\n", р.error().текст);
        const bool дождался = co_await Ждать(кнтБота_, 350ms);
        if (!дождался) co_return;
    }
}

}  // namespace zv
