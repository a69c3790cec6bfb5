// The base building pattern: build, collect, level, upgrade, production count, production start
// and acceleration on the game's pages, written once and driven by a building's own pages,
// markers and messages. The mine is its first user; the arsenal, bank, polygon, market and fuel
// store fill in their own ЗданиеОпис and call the steps they share with it.
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// Where a building writes its step lines (its scene's web log, the process log...).
using ЗданиеЛог = std::function<void(std::string)>;

// One message of a step. Its text goes to the building's log; a few messages go to the process
// log instead, or to the building's console logger as well. Templates use fmt "{}"
// placeholders with the arguments each field names; an empty template writes nothing.
struct Сообщ {
    std::string текст;           // to the building's log
    std::string процесс;         // to the process log
    std::string консоль;         // to the building's console logger...
    bool консольОшибка = false;  // ...at the error level (else info)

    Сообщ() = default;
    Сообщ(const char* т) : текст(т) {}
    Сообщ(std::string т) : текст(std::move(т)) {}
    bool empty() const { return текст.empty() && процесс.empty() && консоль.empty(); }
};
// The text to the building's log and, the same, to its console logger as an error.
inline Сообщ СОшибкой(std::string т) {
    Сообщ с(т);
    с.консоль = std::move(т);
    с.консольОшибка = true;
    return с;
}
// The text to the process log only.
inline Сообщ ВПроцесс(std::string т) {
    Сообщ с;
    с.процесс = std::move(т);
    return с;
}
// One text to the building's log, another to its console logger at the info level.
inline Сообщ СИнфо(std::string т, std::string консоль) {
    Сообщ с(std::move(т));
    с.консоль = std::move(консоль);
    return с;
}

// Texts a building does not use may stay empty.
struct ЗданиеОпис {
    std::string код;        // the building in game addresses: "Mine" in "/building-upgrade/Mine"
    std::string страница;   // the building's own page: "/production/Mine"
    int место = 0;          // its place on "/buildings": the number after "buildings-"
    std::string описание;   // the first line of its block on "/buildings" (acceleration)
    std::string уровень;    // its level line on "/buildings", trimmed before the number
    std::string уровеньПоиск;  // the level line is found by this text when it differs (else уровень)

    // Build.
    struct {
        // When set: the line that must be on "/buildings" for a build to be considered; its
        // number after this text is the level (no such line: nothing to build).
        std::string уровень;
        Сообщ неНадо, чтениеОш /*(ош)*/, страницаОш /*(ош)*/, нетКоманды, купитьОш /*(ош)*/, готово,
            сбойная /*(Кав(строка), ош)*/;
    } постройка;
    // Collect.
    struct {
        bool сохранить = true;  // store the answer as the scene's lines
        Сообщ неНадо, чтениеОш /*(ош)*/, кликОш /*(ош)*/, строкиОш /*(ош)*/, готово;
    } сбор;
    // Level.
    struct {
        Сообщ готово /*(уровень)*/, нет, сбойная /*(Кав(строка), ош)*/, чтениеОш /*(ош)*/;
    } уровеньТексты;
    // The building's own look at "/buildings" before its upgrade.
    struct {
        Сообщ надо, неНадо, чтениеОш /*(ош)*/;
    } ускорение;
    // Upgrade: buy, then confirm.
    struct Апгрейд {
        int счётных = 5;                  // attempts that count
        int несчётных = 5;                // failed confirmations retried without counting
        bool подтвНеСчитается = true;     // false: every attempt counts, whatever failed
        bool безСсылкиПодтвердить = false;  // no buy link: the confirm step looks at that page's lines
        Сообщ вход, купитьНеНадо, купитьОш /*(ош)*/, купитьНеПрошла /*(ссылка, строка)*/,
            купитьПрошла, подтвНет, подтвОш /*(ош)*/, подтвНеПрошла /*(ссылка, строка)*/, подтвПрошла;
    };
    Апгрейд апгрейд;
    // The build of a building that is built with the same buy and confirm pair (its own texts).
    Апгрейд постройкаПокупкой;
    std::string постройкаСдалась;  // (попыток): the build gave up until the next pass
    // Build or upgrade by the purchase page's offered link and its confirmation.
    struct {
        std::string ссылка;         // the offer: "href=\"Bank?"
        bool ещёРаз = false;        // an answer that offers it again is followed once more
                                    // (else the purchase did not go through)
        Сообщ страницаОш /*(ош)*/, запросОш /*(ош)*/, готово;
    } покупка;
    // Production count: product cells on "/buildings", tested in this order within one line.
    struct Продукт {
        std::string ячейка;  // marker of the cell
        std::string имя;     // the product's name in the building's state
        std::string начало;  // trimmed before the amount
        std::string ярлык;   // the amount's name in messages: "кол-во руды"
    };
    struct {
        std::vector<Продукт> продукты;
        Сообщ вход, чтениеОш /*(ош)*/, неНадо, неЧисло /*(ярлык, текст, ош)*/,
            готово /*(ярлык, кол)*/, времяОш /*(время, ош)*/, время /*(Кав(время))*/;
    } количество;
};

// Produce: one production step on the building's own page.
struct ПроизводствоОпис {
    std::string имя;                 // the product's name, as the work name holds it
    std::string заголовок;           // the product's title line on the page
    bool страницаЗаново = false;     // fetch the building's page anew, not the scene's lines
    bool черезВоркер = false;        // that page and the click go through the page fetcher
    Длит паузаДоСтраницы{0};
    Длит паузаДоКлика{0};
    bool безЗаголовкаУспех = true;   // a page without the title: nothing to start (else failure)
    bool ссылкаОбрезкой = false;     // trim the button line to its href (else cut the href out)
    std::string требуется{};           // a button line without this: nothing to start
    std::string нетСтарта{};           // a button line with this: nothing to start
    std::string сбой{};              // the start failed when a line of the answer holds this
    bool сохранитьОтвет = true;      // store the answer as the scene's lines
    std::string состояние{};           // the scene's state after a start
    int доКоличества = 1, доВремени = 3, доКнопки = 10;  // lines below the title; -1: not read
    Сообщ времяОш{};                   // (время, ош)
    Сообщ страницаОш{}, кликОш{};        // (ош)
};

// The lines a production step reads on its building's page: its title and, below it, the
// amount, the time and the start button, as the building's description lists them; нужна: a
// page of the building always shows the title, the amount and the time.
std::vector<МеткаСцены> МеткиПроизводства(const ПроизводствоОпис& шаг, bool нужна);

// A building's lines on "/buildings", as the base's description lists them: its level line
// (уровеньНужен: the base page always shows it), its block's description line with the
// acceleration offers below it, and its build link.
std::vector<МеткаСцены> МеткиЗданияНаБазе(std::string_view имя, const ЗданиеОпис& о, bool уровеньНужен);

// What the base finds for a building's acceleration.
enum class Ускорение {
    нетБлока,    // the description line is not on the page: nothing to change
    нет,         // no offer: the building works
    платное,     // an upgrade runs with a paid acceleration offered: nothing is paid
    бесплатное,  // the free acceleration was clicked and its answer is the base's lines
};

// What one buy-and-confirm run came to.
enum class ИтогПокупки {
    нечего,   // the game offered nothing to buy
    куплено,  // bought and confirmed
    неудача,  // the attempts ran out (or the context ended) without a confirmed purchase
};

// The text of an outcome, for a building's last deed.
inline const char* ТекстИтога(ИтогПокупки и, const char* куплено, const char* нечего, const char* неудача) {
    return и == ИтогПокупки::куплено ? куплено : и == ИтогПокупки::нечего ? нечего : неудача;
}

// The description of a building that is built and upgraded by buy and confirm on
// "/building-upgrade/КОД" (the market, the fuel store): messages of "Тип.шаг()" about `чего`
// ("рынка"), every attempt counted, a page without the buy link handed to the confirm step
// (which ends quietly without a confirm link); сдалась (попыток) is said when the build gives
// up until the next pass.
ЗданиеОпис ОписаниеПокупного(std::string_view тип, std::string код, std::string страница, std::string уровень,
                             std::string_view чего, std::string сдалась);

// A building's last deed for the operator's page, stamped with the local time.
class ПоследнееДело {
public:
    void Уст(std::string_view что);
    std::string Получ() const { return текст_.Получ(); }

private:
    БезопСтрока текст_;
};

// The shared steps over one building's scene, accessor and messages.
// Warning: the scene, the accessor and the description must outlive the object (the building
// owns the first two; descriptions are the kinds' static ones).
class Здание {
public:
    // консоль: the building's console logger, for the messages that go there too.
    Здание(ИАрена& сцена, ИАренаСеть& сеть, const ЗданиеОпис& опис, ЗданиеЛог лог, const Логгер* консоль = nullptr);

    const ЗданиеОпис& Опис() const { return опис_; }

    // GET of the game origin + путь through the bot's page fetcher, with no scene check.
    [[nodiscard]] Задача<Рез<Страница>> Получ(std::string путь);

    // Build; with постройка.уровень the level read on the way goes into уровень.
    [[nodiscard]] Задача<bool> Построить(СтатПарам* уровень = nullptr);
    [[nodiscard]] Задача<bool> Забрать();                           // collect
    [[nodiscard]] Задача<bool> УровеньОбновить(СтатПарам& уровень);  // level
    [[nodiscard]] Задача<void> УскорениеПровер();
    // Upgrade: buy and confirm, bounded as the description says; a 1 s pause after every buy.
    [[nodiscard]] Задача<void> Проапгрейдить(Контекст кнт);
    // Buy and confirm with the given texts and bounds (the upgrade's or the build's).
    [[nodiscard]] Задача<ИтогПокупки> Купить(Контекст кнт, ЗданиеОпис::Апгрейд т);
    // The level step of a building that is built and upgraded by buy and confirm: the level read, a 1 s
    // pause, then the build at level 0 (постройкаПокупкой) or the upgrade.
    struct ИтогУровня {
        bool прочитан = false;  // false: no level was read, nothing bought
        std::string текст;      // what it did, for the last deed
    };
    [[nodiscard]] Задача<ИтогУровня> УровеньИПокупка(Контекст кнт, ИСтатПарам уровень);
    // The purchase page's offer and its confirmation; true once the confirmation was fetched.
    [[nodiscard]] Задача<bool> КупитьИПодтвердить();
    // Production count: the product now made, its amount and time (which also sets the scene's countdown).
    [[nodiscard]] Задача<bool> КоличествоПолучить(СтатПарам& кол, БезопСтрока& имя, БезопСтрока& время);
    // Produce: one attempt of a production step; the amount read goes into кол.
    [[nodiscard]] Задача<bool> Произвести(const ПроизводствоОпис& шаг, СтатПарам& кол);

    // The task's loop: until кнт ends, take a pending countdown signal, run one cycle, then pause.
    [[nodiscard]] Задача<void> Работать(Контекст кнт, std::function<Задача<void>()> цикл);
    // The pause after a cycle: at least кМинЦикл from its start, so a cycle that finds nothing
    // to wait for is not repeated at once; then until the countdown has run out (its signal).
    [[nodiscard]] Задача<void> ПаузаПослеЦикла(Контекст кнт, std::int64_t началоМс);
    // The scene's countdown.
    Рез<> ОтсчётУст(const Время& т);

    static constexpr Длит кМинЦикл = 60s;

    template <class... A>
    void Писать(const Сообщ& с, const A&... а) const {
        if (!с.empty()) писать(с, fmt::make_format_args(а...));
    }

private:
    void писать(const Сообщ& с, fmt::format_args а) const;
    // An event for the operator: what the building did ("built", "upgraded"...).
    void событие(std::string_view вид, std::string_view что);
    ИАрена& сцена_;
    ИАренаСеть& сеть_;
    const ЗданиеОпис& опис_;  // the building kind's one description, shared by every bot
    ЗданиеЛог лог_;
    const Логгер* консоль_;
};

// Runs шаг up to n times until it succeeds, with пауза between attempts; stops when кнт ends.
[[nodiscard]] Задача<bool> Попытки(Контекст кнт, int n, Длит пауза, std::function<Задача<bool>()> шаг);

// Waits until the countdown has run out, looking every 5 s; ends early with кнт. Signals are
// taken while it waits (a ticker with a full queue stops counting); true when one came once
// the countdown had run out, so the caller need not wait for it.
[[nodiscard]] Задача<bool> ЖдатьОтсчёт(Контекст кнт, ИВремяОстат& отсчёт);

// The acceleration, done by the base on its "/buildings" lines for the building whose block
// starts with описание: a paid offer on the line 29 below, else a free one on the line 26
// below, which is clicked through the base's accessor (доКлика runs just before the click).
// An error is a failed click; nothing changed then.
[[nodiscard]] Задача<Рез<Ускорение>> УскоритьЗдание(ИСценаСтр& база, ИАренаСеть& сетьБазы,
                                                  std::string_view описание,
                                                  std::function<void()> доКлика = {});

// The smallest countdown that is set (remaining time above 0), as "hh:mm:ss"; none when none is.
std::optional<Время> НаименьшийОтсчёт(std::initializer_list<ИВремяОстат*> отсчёты);

}  // namespace zv
