/*
 * Presses the maneuver button on the fight's page and keeps the countdown to the next press.
 * Ticker and worker share a signal queue: the ticker signals while the countdown stands at zero,
 * and the worker, if a maneuver is wanted, presses and reads the new countdown from the page that
 * came back. A failed request or a page that does not parse cancels the whole fight, which ends
 * the ticker; the ticker closes the queue, and that ends the worker.
 */
#include "battle/manevr.hpp"

#include "battle/battle_page.hpp"
#include "battle/beat.hpp"

namespace zv {
namespace {

constexpr std::string_view кГотов = "<span>Маневр</span>";
constexpr std::string_view кСсылкаНачало = "<a href=\"";
constexpr std::string_view кСсылкаКонец = "\" class=\"simple-but blue\"><span><span>Маневр</span></span></a>";
constexpr std::string_view кСсылка = "-currentControl-maneuverLink";
constexpr std::string_view кСекундыНачало =
    "ILinkListener-currentControl-maneuverLink\" class=\"simple-but blue\"><span><span>";
constexpr std::string_view кСекундыКонец = " секунд</span></span></a>";

// Counts matches that do not overlap: "aa" in "aaaa" gives 2. что must not be empty, or the search
// would never move on.
std::size_t сколькоРаз(std::string_view строка, std::string_view что) {
    std::size_t n = 0;
    for (auto p = строка.find(что); p != std::string_view::npos; p = строка.find(что, p + что.size())) ++n;
    return n;
}

}  // namespace

// Built from the same constants the parsing below searches for, so a changed marker reaches both.
std::vector<МеткаСцены> МеткиМанёвра() {
    using В = МеткаСцены::Вид;
    return {МеткаЕсли("кнопка манёвра", std::string(кГотов), В::ссылка, std::string(кСсылкаНачало),
                      std::string(кСсылкаКонец)),
            МеткаЕсли("секунд до манёвра", std::string(кСсылка), В::число, std::string(кСекундыНачало),
                      std::string(кСекундыКонец))};
}

Манёвр::Манёвр(std::shared_ptr<ИСражениеДействие> действие) : действие_(std::move(действие)) {
    еслиМанёврНадо_.Set();
    (void)времяЖдать_.Set("0");
}

Рез<std::shared_ptr<Манёвр>> НовМанёвр(std::shared_ptr<ИСражениеДействие> действие) {
    if (!действие) return Ош("НовМанёвр(): действие==nil");
    auto м = std::make_shared<Манёвр>(std::move(действие));
    // The pointer is a parameter, not a capture: the coroutine keeps its own copy, while a capture
    // would go with the temporary lambda. So the object and its queue outlive both tasks.
    Запустить([](std::shared_ptr<Манёвр> с) -> Задача<void> { co_await с->makeTick(); }(м));
    Запустить([](std::shared_ptr<Манёвр> с) -> Задача<void> { co_await с->пуск(); }(м));
    return м;
}

// No signal while the button counts down; one a second once it is ready.
Задача<void> Манёвр::makeTick() {
    co_await Тикать(действие_->Контекст(), &chTick_, кТакт, [this] {
        // Tested before the decrement, so each shown second costs a full beat: from 2 the tests
        // see 2, 1, 0 and the third one signals.
        const bool готов = времяЖдать_.Получ() <= 0;
        времяЖдать_.Dec();
        return готов;
    });
}

Задача<void> Манёвр::пуск() {
    co_await Служить(&chTick_, [this]() -> Задача<void> {
        if (!еслиМанёврНадо_.Get()) co_return;
        // Until a shot or a repair has stored the fight's page there is nothing to read.
        if (действие_->СписПолучить().empty()) co_return;
        // The press comes first because it replaces the page. With no button there it changes
        // nothing, and the countdown is read from the current page.
        co_await манёвр();
        времяМанёврНайти();
    });
}

Задача<void> Манёвр::манёвр() {
    const auto строка = действие_->СписПолучить().ПерваяС(кГотов);
    if (строка.empty()) co_return;
    std::string_view href;
    if (!текст::Вырезать(строка, кСсылкаНачало, кСсылкаКонец, href)) {
        Плог("Manevr.Manevr(): нет ссылки в кнопке маневра, стр={}\n", Кав(строка));
        действие_->Отменить();
        co_return;
    }
    auto ответ = co_await действие_->Сеть().Get(Настр().игра + "/" + std::string(href));
    if (!ответ) {
        Плог("Manevr.Manevr(): при выполнении GET-команды маневра, err=\n\t{}\n", ответ.error().текст);
        действие_->Отменить();
        co_return;
    }
    if (auto р = действие_->СтрОбновить(std::move(*ответ)); !р) {
        Плог("Manevr.Manevr(): при обновлении lstBattle, err=\n\t{}\n", р.error().текст);
        действие_->Отменить();
        co_return;
    }
    auto& счёт = действие_->Счёт().манёвров;
    счёт.Уст(счёт.Получ() + 1);
    // Cleared only once the new page is stored; a signal that found no button leaves the wish set
    // for a later one.
    еслиМанёврНадо_.Reset();
}

void Манёвр::времяМанёврНайти() {
    const auto стр = действие_->СписПолучить();
    if (стр.empty()) return;
    const long инд = стр.Найти(кСсылка);
    if (инд < 0) {
        if (стр[стр.size() - 1].find(кГотов) != std::string_view::npos) {
            (void)времяЖдать_.Set("0");
            return;
        }
        Плог("Манёвр.времяМанёврНайти(): не найдено время манёвра");
        действие_->Отменить();
        return;
    }
    const auto i = static_cast<std::size_t>(инд);
    const auto строка = стр[i];
    // Exactly one match also guarantees that the find below succeeds.
    if (сколькоРаз(строка, кСекундыНачало) != 1) {
        // At i = 0 the index i - 1 would wrap round, so size() is passed instead.
        Плог("Manevr.findManevrTime(): нет двух полей во времени ожидания, ind={}, lstBattleOn[-1]={}, "
             "lstBattleOn[ind]={}, lstBattleOn[+1]={}",
             инд, стр.Строка(i == 0 ? стр.size() : i - 1), строка, стр.Строка(i + 1));
        действие_->Отменить();
        return;
    }
    // Keeps what stands between the markers: "12" from "12 секунд</span></span></a>".
    auto секунды = строка.substr(строка.find(кСекундыНачало) + кСекундыНачало.size());
    секунды = секунды.substr(0, секунды.find(кСекундыКонец));  // the rest of the line when missing
    if (auto р = времяЖдать_.Set(секунды); !р) {
        Плог("Manevr.findManevrTime(): при обновлении времени ожидания манёвра");
        действие_->Отменить();
        return;
    }
    Плог("Manevr.findManevrTime(): до манёвра {}\n", времяЖдать_.Получ());
}

}  // namespace zv
