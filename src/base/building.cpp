/*
 * Plays a building's steps over the game's web pages: a step fetches a page, finds a line by its
 * marker, trims an address or a number out of it and follows the address with another GET. Texts,
 * offsets and switches come from ЗданиеОпис and ПроизводствоОпис, so the control flow is shared by
 * the buildings. The steps share the scene's stored lines, which Забрать, Произвести and
 * УскоритьЗдание replace with answers, and its countdown, which КоличествоПолучить and Произвести
 * set. Работать runs a building's cycle and then waits on that countdown. A bool step mostly
 * returns true for "nothing to do" as well, so that Попытки stops retrying.
 */
#include "base/building.hpp"

#include "arena/arena.hpp"
#include "arena/number.hpp"
#include "runtime/sync.hpp"

#include <algorithm>

namespace zv {
namespace {

// The game's layout, the same for every building.
constexpr std::string_view кСсылкаАпгрейда = "ILinkListener-upgradeLink-link";
// The start and end texts work in pairs: what stands between them on a line is the href or the
// value. They repeat the page's markup character for character, so a changed class or attribute
// order there has to be copied here.
constexpr std::string_view кАпгрейдНачало = "<a class=\"simple-but border mb5\" href=\"";
constexpr std::string_view кАпгрейдКонец = "\">";
constexpr std::string_view кПостроитьНачало =
    "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" href=\"";
constexpr std::string_view кПостроитьКонец = "\"><span><span>Построить</span></span></a></td>";
constexpr std::string_view кЗабратьНачало = "<a class=\"simple-but border\" href=\"";
constexpr std::string_view кЗабратьКонец = "\"><span><span>Забрать</span></span></a>";
constexpr std::string_view кУровеньКонец = "</span><br/>";
constexpr std::string_view кСсылкаПодтв = "ILinkListener-confirmLink";
// Ends right after the two dots, so an href "../x" is trimmed to "/x" and goes to Получ with its
// slash already in place.
constexpr std::string_view кПодтвНачало =
    "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" href=\"..";
constexpr std::string_view кПодтвКонец = "\"><span><span>да, подтверждаю</span></span></a>";
// The confirmation as the purchase-page pair reads it: its link joined to the origin with "/".
constexpr std::string_view кСсылкаПодтвТочка = ".ILinkListener-confirmLink";
constexpr std::string_view кПодтвНачалоВверх =
    "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" href=\"../";
// The title of the page that answers a confirmation sent too late; Купить takes a line with it as
// a refusal.
constexpr std::string_view кБольшаяПауза = "<title>Вы сделали слишком большую паузу</title>";
constexpr std::string_view кЯчейкаКонец = "</div></td>";
constexpr std::string_view кВремяНачало = "<td><div class=\"value-block lh1\"><span><span>";
constexpr std::string_view кВремяКонец = "</span></span></div></td>";
constexpr std::string_view кКолНачало = "Кол-во: <span class=\"green2\">";
constexpr std::string_view кКолКонец = "</span><br/>";
constexpr std::string_view кКнопкаНачало = "<a class=\"simple-but border\" href=\"";
constexpr std::string_view кКнопкаКонец = "\"><span><span>Начать производство</span></span></a>";
constexpr std::string_view кПлатное = "Ускорить за";
constexpr std::string_view кБесплатное = ">Ускорение<";
constexpr std::string_view кУскорениеНачало =
    "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" href=\"";
constexpr std::string_view кУскорениеКонец = "\"><span><span>Ускорение</span></span></a>";
constexpr long кДоПлатного = 29;
constexpr long кДоБесплатного = 26;
constexpr Длит кПаузаПокупки = 1s;
constexpr Длит кОпросОтсчёта = 5s;

// Nothing is put between the origin and путь, so callers bring the leading slash themselves.
std::string адрес(std::string_view путь) { return Настр().игра + std::string(путь); }

// Line i of a page counting from a found line; -1 or beyond the end reads as empty.
std::string_view строкаНиже(const Страница& с, long от, long на) {
    if (от < 0 || на < 0) return {};
    return с.Строка(static_cast<std::size_t>(от + на));
}

// Fills the buy and confirm texts for one step name, with every failed attempt counted and a page
// without a buy link still handed to the confirm step. вход, купитьНеНадо and подтвНет stay empty,
// so Купить says nothing at those points.
ЗданиеОпис::Апгрейд ПокупкаСПодтверждением(std::string_view тип, std::string_view шаг, std::string_view чего) {
    ЗданиеОпис::Апгрейд а;
    а.подтвНеСчитается = false;
    а.безСсылкиПодтвердить = true;
    // хвост is passed as an argument, not as part of the template, so its "{}" come through
    // untouched and are filled later by Писать. With чего "рынка" the failed purchase reads
    // "покупка рынка не прошла", followed by the open places for link and line.
    const auto т = [&](std::string_view событие, std::string_view хвост = "") {
        return fmt::format("{}.{}().{} {}{}\n", тип, шаг, событие, чего, хвост);
    };
    // The doubled braces survive this first formatting as a single "{}", which Писать fills with
    // the error text when the request fails.
    а.купитьОш = fmt::format("{}.{}().фнКупить(): при GET-команде 'купить постройку {}', err=\n\t{{}}\n", тип, шаг, чего);
    а.купитьНеПрошла = т("фнКупить(): покупка", " не прошла\n\tlink={}\n\tстр=\n\t{}");
    а.купитьПрошла = "+++++" + т("фнКупить(): покупка", " прошла");
    а.подтвОш = fmt::format("{}.{}().фнПодтверждение(): при GET-команде 'подтвердить постройку {}', err=\n\t{{}}\n",
                            тип, шаг, чего);
    а.подтвНеПрошла = т("фнПодтверждение(): подтверждение покупка", " не прошла\n\tlink={}\n\tстр=\n\t{}");
    а.подтвПрошла = "+++++" + т("фнПодтверждение(): подтверждение покупка", " прошла");
    return а;
}

}  // namespace

std::vector<МеткаСцены> МеткиПроизводства(const ПроизводствоОпис& шаг, bool нужна) {
    using В = МеткаСцены::Вид;
    auto м = [нужна](std::string имя, std::string метка, В вид = В::есть, std::string от = {}, std::string до = {}) {
        return нужна ? МеткаНужна(std::move(имя), std::move(метка), вид, std::move(от), std::move(до))
                     : МеткаЕсли(std::move(имя), std::move(метка), вид, std::move(от), std::move(до));
    };
    std::vector<МеткаСцены> р{м(шаг.имя, шаг.заголовок)};
    if (шаг.доКоличества >= 0)
        р.push_back(Ниже(м(шаг.имя + ": количество", std::string(кКолНачало), В::число, std::string(кКолНачало),
                           std::string(кКолКонец)),
                         шаг.заголовок, шаг.доКоличества));
    if (шаг.доВремени >= 0) {
        auto время = м(шаг.имя + ": время", "", В::время, std::string(кВремяНачало), std::string(кВремяКонец));
        время.обрезка = true;
        р.push_back(Ниже(std::move(время), шаг.заголовок, шаг.доВремени));
    }
    // The button stays optional even when нужна is set: while production runs its line offers no
    // start, which Произвести takes as nothing to do.
    auto кнопка = МеткаЕсли(шаг.имя + ": начать производство", std::string(кКнопкаКонец), В::ссылка,
                            std::string(кКнопкаНачало), std::string(кКнопкаКонец));
    // Follows the same switch as Произвести, so both get the href from the button line in the same
    // way.
    кнопка.обрезка = шаг.ссылкаОбрезкой;
    р.push_back(Ниже(std::move(кнопка), шаг.заголовок, шаг.доКнопки));
    return р;
}

std::vector<МеткаСцены> МеткиЗданияНаБазе(std::string_view имя, const ЗданиеОпис& о, bool уровеньНужен) {
    using В = МеткаСцены::Вид;
    const std::string и(имя);
    std::vector<МеткаСцены> р;
    if (!о.уровень.empty()) {
        // The line may be found by one text and trimmed by another; without a separate search
        // text, уровень serves for both. УровеньОбновить makes the same choice.
        const auto& поиск = о.уровеньПоиск.empty() ? о.уровень : о.уровеньПоиск;
        auto у = уровеньНужен ? МеткаНужна(и + ": уровень", поиск, В::число, о.уровень, std::string(кУровеньКонец))
                              : МеткаЕсли(и + ": уровень", поиск, В::число, о.уровень, std::string(кУровеньКонец));
        у.обрезка = true;
        р.push_back(std::move(у));
    }
    if (!о.описание.empty()) {
        р.push_back(МеткаНужна(и + ": блок", о.описание));
        // Only the description line is required. The two offers come and go with the state of an
        // upgrade, so their absence is no fault of the page.
        р.push_back(Ниже(МеткаЕсли(и + ": платное ускорение", std::string(кПлатное)), о.описание, кДоПлатного));
        р.push_back(Ниже(МеткаЕсли(и + ": бесплатное ускорение", std::string(кБесплатное), В::ссылка,
                                   std::string(кУскорениеНачало), std::string(кУскорениеКонец)),
                         о.описание, кДоБесплатного));
    }
    // The closing quote right after the code keeps a longer code with the same beginning from
    // matching, and the label tells the build link from one to the same address with another
    // label.
    auto постройка = МеткаЕсли(и + ": построить",
                               "href=\"building-upgrade/" + о.код + "\"><span><span>Построить</span></span>",
                               В::ссылка, std::string(кПостроитьНачало), std::string(кПостроитьКонец));
    постройка.обрезка = true;
    р.push_back(std::move(постройка));
    return р;
}

Здание::Здание(ИАрена& сцена, ИАренаСеть& сеть, const ЗданиеОпис& опис, ЗданиеЛог лог, const Логгер* консоль)
    : сцена_(сцена), сеть_(сеть), опис_(опис), лог_(std::move(лог)), консоль_(консоль) {}

// Sends one message to as many as three places, each with its own template over the same
// arguments. The arguments are only referenced by а, so they have to live until the call returns,
// which Писать ensures by building them in the call itself.
void Здание::писать(const Сообщ& с, fmt::format_args а) const {
    // A template that does not fit its arguments must not end the task.
    auto формат = [&а](const std::string& шаблон) {
        try {
            return fmt::vformat(шаблон, а);
        } catch (const fmt::format_error&) {
            // The raw template is written instead, so the message still appears, with its
            // placeholders unfilled.
            return шаблон;
        }
    };
    if (!с.текст.empty()) лог_(формат(с.текст));
    if (!с.процесс.empty()) ПлогСтрока(формат(с.процесс));
    if (!с.консоль.empty() && консоль_) {
        // The finished text goes in as an argument of "{}": braces that came from a page line
        // would otherwise be read as placeholders a second time.
        if (с.консольОшибка) консоль_->Ошибка("{}", формат(с.консоль));
        else консоль_->Инфо("{}", формат(с.консоль));
    }
}

// путь is taken by value because the coroutine may be suspended after the caller's temporary
// string is gone.
Задача<Рез<Страница>> Здание::Получ(std::string путь) {
    co_return co_await сцена_.Бот().Сеть().ВебВоркер().Получ(адрес(путь));
}

// Goes from the base page to the purchase page and then to its upgrade link. False means a failed
// request or an unreadable level; true also covers a building that needs no build, so only the
// "built" event tells that the link was followed.
Задача<bool> Здание::Построить(СтатПарам* уровень) {
    const auto& т = опис_.постройка;
    auto база = co_await Получ("/buildings");
    if (!база) {
        Писать(т.чтениеОш, база.error().текст);
        co_return false;
    }
    // With this text set, the level line is a gate: if it is missing the step ends as nothing to
    // build, before the build link is looked for. If it is empty, the link alone decides.
    if (!т.уровень.empty()) {
        auto стр = база->ПерваяС(т.уровень);
        if (стр.empty()) {
            Писать(т.неНадо);
            co_return true;
        }
        auto ч = ПрочестьЧисло(текст::Обрезать(стр, т.уровень, кУровеньКонец));
        if (!ч) {
            Писать(т.сбойная, Кав(стр), ч.ош);
            co_return false;
        }
        // The level is stored before the build link is checked, so the caller gets it even when no
        // build is offered. A null pointer means the caller does not want it.
        if (уровень) уровень->Уст(ч.знач);
    }
    const std::string ссылка =
        "href=\"building-upgrade/" + опис_.код + "\"><span><span>Построить</span></span>";
    auto стр = база->ПерваяС(ссылка);
    if (стр.empty()) {
        Писать(т.неНадо);
        co_return true;
    }
    // The href on the base page is relative and has no leading slash, so "building-upgrade/Mine"
    // becomes "/building-upgrade/Mine".
    auto покупка = co_await Получ("/" + std::string(текст::Обрезать(стр, кПостроитьНачало, кПостроитьКонец)));
    if (!покупка) {
        Писать(т.страницаОш, покупка.error().текст);
        co_return false;
    }
    auto купить = покупка->ПерваяС(кСсылкаАпгрейда);
    if (купить.empty()) {
        Писать(т.нетКоманды);
        co_return true;
    }
    // The link on the purchase page is relative to "/building-upgrade/", hence the prefix.
    auto итог = co_await Получ("/building-upgrade/" +
                               std::string(текст::Обрезать(купить, кАпгрейдНачало, кАпгрейдКонец)));
    if (!итог) {
        Писать(т.купитьОш, итог.error().текст);
        co_return false;
    }
    Писать(т.готово);
    событие("built", "");
    co_return true;
}

// Follows the collect link of the building's place on the base page. No link means nothing is
// ready and counts as success, without an event.
Задача<bool> Здание::Забрать() {
    const auto& т = опис_.сбор;
    auto база = co_await Получ("/buildings");
    if (!база) {
        Писать(т.чтениеОш, база.error().текст);
        co_return false;
    }
    // The place number stands between two dashes, so place 1 gives "buildings-1-building" and does
    // not match the link of place 10.
    const std::string ссылка = fmt::format(
        ".ILinkListener-buildings-{}-building-rootBlock-actionPanel-takeProductionLink", опис_.место);
    auto стр = база->ПерваяС(ссылка);
    if (стр.empty()) {
        Писать(т.неНадо);
        co_return true;
    }
    auto ответ = co_await Получ("/" + std::string(текст::Обрезать(стр, кЗабратьНачало, кЗабратьКонец)));
    if (!ответ) {
        Писать(т.кликОш, ответ.error().текст);
        co_return false;
    }
    // Storing the answer gives later steps that read the scene's lines, such as Произвести, the
    // page as it is after collecting. If the store fails, the step fails although the click has
    // already been answered.
    if (т.сохранить) {
        if (auto р = сцена_.СтрОбновить(std::move(*ответ)); !р) {
            Писать(т.строкиОш, р.error().текст);
            co_return false;
        }
    }
    Писать(т.готово);
    событие("collected", "");
    co_return true;
}

// Reads the level afresh. Unlike in Построить, a missing level line is a failure here, and on each
// failure уровень keeps its former value.
Задача<bool> Здание::УровеньОбновить(СтатПарам& уровень) {
    const auto& т = опис_.уровеньТексты;
    auto база = co_await Получ("/buildings");
    if (!база) {
        Писать(т.чтениеОш, база.error().текст);
        co_return false;
    }
    auto стр = база->ПерваяС(опис_.уровеньПоиск.empty() ? опис_.уровень : опис_.уровеньПоиск);
    if (стр.empty()) {
        Писать(т.нет);
        co_return false;
    }
    auto ч = ПрочестьЧисло(текст::Обрезать(стр, опис_.уровень, кУровеньКонец));
    if (!ч) {
        Писать(т.сбойная, Кав(стр), ч.ош);
        co_return false;
    }
    уровень.Уст(ч.знач);
    Писать(т.готово, ч.знач);
    co_return true;
}

// Only writes a message: надо when the level line is on the base page, неНадо when it is not. It
// clicks nothing and changes no state.
Задача<void> Здание::УскорениеПровер() {
    const auto& т = опис_.ускорение;
    auto база = co_await Получ("/buildings");
    if (!база) {
        Писать(т.чтениеОш, база.error().текст);
        co_return;
    }
    Писать(база->ЕстьСтрокаС(опис_.уровень) ? т.надо : т.неНадо);
}

Задача<void> Здание::Проапгрейдить(Контекст кнт) {
    const auto итог = co_await Купить(кнт, опис_.апгрейд);
    if (итог == ИтогПокупки::куплено) событие("upgraded", "");
}

// Repeats buy, pause, confirm until one run is confirmed, nothing is offered or the bounds are
// spent. A failed purchase adds to счёт; a failed confirmation adds to счёт or несчёт, as
// подтвНеСчитается says. With both bounds at 5 that makes at most 9 passes when confirmations are
// counted apart, and 5 when every failure counts. т is a copy, so it stays valid while the
// coroutine is suspended.
Задача<ИтогПокупки> Здание::Купить(Контекст кнт, ЗданиеОпис::Апгрейд т) {
    Писать(т.вход);
    enum class Покупка { нечего, ошибка, прошла };
    int счёт = 0, несчёт = 0;
    while (счёт < т.счётных && !кнт.Завершён()) {
        Покупка покупка = Покупка::ошибка;
        Страница куплено;  // the lines the confirm step looks at
        const std::string страница = "/building-upgrade/" + опис_.код;
        if (auto стр = co_await Получ(страница); !стр) {
            Писать(т.купитьОш, стр.error().текст);
        } else if (auto ссылка = стр->ПерваяС(кСсылкаАпгрейда); ссылка.empty()) {
            Писать(т.купитьНеНадо);
            покупка = Покупка::нечего;
            // A confirmation may still be open from an earlier pass whose confirm request failed.
            // Handing these lines on lets it be finished, and the run then ends as куплено without
            // a new purchase.
            if (т.безСсылкиПодтвердить) куплено = std::move(*стр);
        } else {
            auto путь = "/building-upgrade/" + std::string(текст::Обрезать(ссылка, кАпгрейдНачало, кАпгрейдКонец));
            if (auto ответ = co_await Получ(путь); !ответ) {
                Писать(т.купитьОш, ответ.error().текст);
            } else if (auto осталась = ответ->ПерваяС(кСсылкаАпгрейда); !осталась.empty()) {
                // An answer that still offers the upgrade link means the purchase was not taken;
                // the attempt stays an error and is counted below.
                Писать(т.купитьНеПрошла, адрес(путь), осталась);
            } else {
                Писать(т.купитьПрошла);
                куплено = std::move(*ответ);
                покупка = Покупка::прошла;
            }
        }
        (void)co_await Ждать(кнт, кПаузаПокупки);
        // Neither this nor the confirm step looks at кнт after the pause, so a purchase already
        // made still gets its confirmation when the context ends meanwhile.
        if (покупка == Покупка::нечего && !т.безСсылкиПодтвердить) co_return ИтогПокупки::нечего;
        if (покупка == Покупка::ошибка) {
            ++счёт;
            continue;
        }

        bool подтверждено = false;
        auto ссылка = куплено.ПерваяС(кСсылкаПодтв);
        // The missing confirm link is judged by what came before: after a purchase that went
        // through, no confirmation is asked and the run is complete; after a page without an
        // offer, there was nothing to buy.
        if (ссылка.empty()) {
            Писать(т.подтвНет);
            if (покупка == Покупка::нечего) co_return ИтогПокупки::нечего;
            подтверждено = true;
        } else {
            auto путь = std::string(текст::Обрезать(ссылка, кПодтвНачало, кПодтвКонец));
            if (auto ответ = co_await Получ(путь); !ответ) {
                Писать(т.подтвОш, ответ.error().текст);
            } else if (auto пауза = ответ->ПерваяС(кБольшаяПауза); !пауза.empty()) {
                // The request itself succeeded, but the page is the one for too long a pause, so
                // the confirmation did not count and the next pass starts again from the purchase
                // page.
                Писать(т.подтвНеПрошла, адрес(путь), пауза);
            } else {
                Писать(т.подтвПрошла);
                подтверждено = true;
            }
        }
        if (подтверждено) co_return ИтогПокупки::куплено;
        // A confirmation the game keeps refusing must not repeat the purchase forever.
        if (!т.подтвНеСчитается) ++счёт;
        else if (++несчёт >= т.несчётных) break;
    }
    // Reached when a bound is spent or when кнт ended; a caller that must tell them apart asks
    // кнт, as УровеньИПокупка does.
    co_return ИтогПокупки::неудача;
}

// The level just read chooses the way: 0 means not built yet and takes the build texts and bounds,
// any other value takes the upgrade's. If the level cannot be read, the step ends before anything
// is bought.
Задача<Здание::ИтогУровня> Здание::УровеньИПокупка(Контекст кнт, ИСтатПарам уровень) {
    ИтогУровня и{.прочитан = false, .текст = "уровень не прочитан"};
    const bool прочитан = co_await УровеньОбновить(*уровень);
    if (!прочитан) co_return и;
    и.прочитан = true;
    const auto ур = уровень->Получ();
    (void)co_await Ждать(кнт, кПаузаПокупки);
    if (ур != 0) {
        const auto итог = co_await Купить(кнт, опис_.апгрейд);
        if (итог == ИтогПокупки::куплено) событие("upgraded", "");
        и.текст = fmt::format("уровень {}, {}", ур,
                              ТекстИтога(итог, "куплен апгрейд", "апгрейд не предложен", "апгрейд не прошёл"));
        co_return и;
    }
    const auto итог = co_await Купить(кнт, опис_.постройкаПокупкой);
    if (итог == ИтогПокупки::куплено) событие("built", "");
    // A run cut short by the end of кнт is also неудача, but it has not used up its attempts, so
    // the message about giving up is left out then.
    if (итог == ИтогПокупки::неудача && !кнт.Завершён()) Писать(опис_.постройкаСдалась, опис_.постройкаПокупкой.счётных);
    и.текст = ТекстИтога(итог, "построен", "не построен: постройка не предложена", "не построен: покупка не прошла");
    co_return и;
}

// Follows the offer, then the confirm link, and reports success only after the confirmation was
// fetched. A page without an offer gives false and no message, unlike the nothing-to-do results of
// Построить and Забрать.
Задача<bool> Здание::КупитьИПодтвердить() {
    const auto& т = опис_.покупка;
    auto стр = co_await Получ("/building-upgrade/" + опис_.код);
    if (!стр) {
        Писать(т.страницаОш, стр.error().текст);
        co_return false;
    }
    auto предложение = стр->ПерваяС(т.ссылка);
    if (предложение.empty()) co_return false;
    // Runs at most twice. If the first answer offers the purchase again, ещёРаз decides: set, the
    // new offer is followed and the loop ends; not set, the step fails.
    for (int раз = 0;; ++раз) {
        auto путь = "/building-upgrade/" + std::string(текст::Обрезать(предложение, кАпгрейдНачало, кАпгрейдКонец));
        auto ответ = co_await Получ(путь);
        if (!ответ) {
            Писать(т.запросОш, ответ.error().текст);
            co_return false;
        }
        стр = std::move(ответ);
        // An offer followed once more leads to the confirmation, whatever its answer shows.
        if (раз > 0) break;
        предложение = стр->ПерваяС(т.ссылка);
        if (предложение.empty()) break;
        if (!т.ещёРаз) co_return false;  // the purchase did not go through
    }
    auto подтв = стр->ПерваяС(кСсылкаПодтвТочка);
    // Here a missing confirm link is a failure, while Купить takes it after a purchase as
    // completion.
    if (подтв.empty()) co_return false;
    auto ответ = co_await Получ("/" + std::string(текст::Обрезать(подтв, кПодтвНачалоВверх, кПодтвКонец)));
    if (!ответ) {
        Писать(т.запросОш, ответ.error().текст);
        co_return false;
    }
    Писать(т.готово);
    событие("upgraded", "");
    co_return true;
}

// Finds the first base page line that holds a product's cell marker and reads the amount from it
// and the time three lines below. With no product found it returns true and leaves кол, имя and
// время as they were, so true alone does not promise new values.
Задача<bool> Здание::КоличествоПолучить(СтатПарам& кол, БезопСтрока& имя, БезопСтрока& время) {
    const auto& т = опис_.количество;
    Писать(т.вход);
    auto база = co_await Получ("/buildings");
    if (!база) {
        Писать(т.чтениеОш, база.error().текст);
        co_return false;
    }
    long i = -1;
    const ЗданиеОпис::Продукт* продукт = nullptr;
    for (std::size_t н = 0; н < база->size() && !продукт; ++н)
        for (const auto& п : т.продукты)
            if ((*база)[н].find(п.ячейка) != std::string_view::npos) {
                // The outer loop stops as soon as продукт is set, so the topmost line wins, and
                // within that line the earlier product in the list.
                продукт = &п;
                i = static_cast<long>(н);
                break;
            }
    if (!продукт) {
        Писать(т.неНадо);
        co_return true;
    }
    auto текстКол = текст::Обрезать((*база)[static_cast<std::size_t>(i)], продукт->начало, кЯчейкаКонец);
    auto ч = ПрочестьЧисло(текстКол);
    if (!ч) {
        Писать(т.неЧисло, продукт->ярлык, текстКол, ч.ош);
        co_return false;
    }
    // Amount and name are written only after the number was parsed, so a bad cell cannot leave a
    // new name beside an old amount.
    кол.Уст(ч.знач);
    имя.Уст(продукт->имя);
    Писать(т.готово, продукт->ярлык, ч.знач);
    if (static_cast<std::size_t>(i) + 3 >= база->size()) co_return true;
    std::string в(текст::Обрезать(строкаНиже(*база, i, 3), кВремяНачало, кВремяКонец));
    время.Уст(в);
    // A time the countdown refuses is only logged; the amount and the time text remain valid for
    // the caller.
    if (auto р = ОтсчётУст(в); !р) Писать(т.времяОш, в, р.error().текст);
    Писать(т.время, Кав(в));
    co_return true;
}

// Starts one product: finds its title, checks the button line below it, clicks, then takes time
// and amount. шаг is held by reference across the waits, so it must outlive the task.
Задача<bool> Здание::Произвести(const ПроизводствоОпис& шаг, СтатПарам& кол) {
    // The page fetcher directly, or the accessor that keeps to the building's page.
    auto получить = [this, &шаг](std::string путь) -> Задача<Рез<Страница>> {
        if (шаг.черезВоркер) co_return co_await Получ(std::move(путь));
        co_return co_await сеть_.Get(адрес(путь));
    };
    Страница стр;
    if (шаг.страницаЗаново) {
        if (шаг.паузаДоСтраницы.count() > 0) co_await Спать(шаг.паузаДоСтраницы);
        auto ответ = co_await получить(опис_.страница);
        if (!ответ) {
            Писать(шаг.страницаОш, ответ.error().текст);
            co_return false;
        }
        стр = std::move(*ответ);
    } else {
        // Uses the scene's stored lines without a request, so they must already be those of the
        // building's page.
        стр = сцена_.СписПолучить();
    }
    const long i = стр.Найти(шаг.заголовок);
    if (i < 0) co_return шаг.безЗаголовкаУспех;

    // A button line that offers no start: nothing to start (production runs already).
    auto кнопка = строкаНиже(стр, i, шаг.доКнопки);
    // The two texts test opposite things: требуется must be on the button line, нетСтарта must
    // not. An empty text switches its test off.
    if (!шаг.требуется.empty() && кнопка.find(шаг.требуется) == std::string_view::npos) co_return true;
    if (!шаг.нетСтарта.empty() && кнопка.find(шаг.нетСтарта) != std::string_view::npos) co_return true;
    std::string_view href;
    // Вырезать reports when the link is not on the line, and that ends the step as nothing to
    // start. Обрезать gives no such answer here, so with ссылкаОбрезкой the two tests above are
    // what recognise a line without a start.
    if (шаг.ссылкаОбрезкой) href = текст::Обрезать(кнопка, кКнопкаНачало, кКнопкаКонец);
    else if (!текст::Вырезать(кнопка, кКнопкаНачало, кКнопкаКонец, href)) co_return true;
    if (шаг.паузаДоКлика.count() > 0) co_await Спать(шаг.паузаДоКлика);
    auto ответ = co_await получить("/production/" + std::string(href));
    if (!ответ) {
        Писать(шаг.кликОш, ответ.error().текст);
        co_return false;
    }
    // Tested before the answer is stored, the event raised and the state set, so a refused start
    // leaves no trace in the scene.
    if (!шаг.сбой.empty() && ответ->ЕстьСтрокаС(шаг.сбой)) co_return false;
    if (шаг.сохранитьОтвет && !сцена_.СтрОбновить(*ответ)) co_return false;
    событие("production", шаг.имя);
    if (!шаг.состояние.empty()) сцена_.АренаСостояние().СостояниеУст(шаг.состояние);
    // Time and amount are read from the page as it was before the click, because i is an index
    // into that page and may not fit the answer. With -1 the countdown or кол stays untouched.
    if (шаг.доВремени >= 0) {
        std::string в(текст::Обрезать(строкаНиже(стр, i, шаг.доВремени), кВремяНачало, кВремяКонец));
        if (auto р = ОтсчётУст(в); !р) Писать(шаг.времяОш, в, р.error().текст);
    }
    if (шаг.доКоличества >= 0) {
        std::string_view к;
        if (!текст::Вырезать(строкаНиже(стр, i, шаг.доКоличества), кКолНачало, кКолКонец, к)) co_return false;
        auto ч = ПрочестьЧисло(к);
        if (!ч) co_return false;
        кол.Уст(ч.знач);
    }
    co_return true;
}

Рез<> Здание::ОтсчётУст(const Время& т) { return сцена_.ОбратВремяУст(т); }

// The event carries the scene's name, and for production also the product, as "name: product".
void Здание::событие(std::string_view вид, std::string_view что) {
    СобытиеБота(сцена_.Бот(), вид, что.empty() ? сцена_.Имя() : сцена_.Имя() + ": " + std::string(что));
}


// Build and upgrade get the same purchase texts and differ only in the step name. Fields not set
// here keep their defaults, so a message such as уровеньТексты.готово is empty and Писать writes
// nothing for it.
ЗданиеОпис ОписаниеПокупного(std::string_view тип, std::string код, std::string страница, std::string уровень,
                             std::string_view чего, std::string сдалась) {
    ЗданиеОпис о;
    о.код = std::move(код);
    о.страница = std::move(страница);
    о.уровень = std::move(уровень);
    auto& у = о.уровеньТексты;
    у.сбойная = fmt::format("{}.уровеньОбновить(): строка уровня сбойная, стр={{}}, ош=\n\t{{}}\n", тип);
    у.чтениеОш = fmt::format("{}.уровеньОбновить(): in make request, err=\n\t{{}}\n", тип);
    о.ускорение.чтениеОш = fmt::format("{}.ускорениеПровер(): in make request, err=\n\t{{}}\n", тип);
    о.апгрейд = ПокупкаСПодтверждением(тип, "проапгрейдить", чего);
    о.постройкаПокупкой = ПокупкаСПодтверждением(тип, "построить", чего);
    о.постройкаСдалась = std::move(сдалась);
    return о;
}

// The time is fixed when the deed is recorded, not when the text is read.
void ПоследнееДело::Уст(std::string_view что) { текст_.Уст(МестноеВремя("%H:%M:%S") + " " + std::string(что)); }

// One waiting signal is taken before the cycle, so that an old one is not left over for the
// countdown the cycle may set. цикл is held by value, which keeps its captures alive for as long
// as the loop runs.
Задача<void> Здание::Работать(Контекст кнт, std::function<Задача<void>()> цикл) {
    while (!кнт.Завершён()) {
        (void)сцена_.ВремяОстат().КаналСиг().ПопробоватьПринять();
        // Taken before the cycle, so the cycle's own duration counts toward the minimum of
        // кМинЦикл.
        const auto начало = Часы::СейчасМс();
        co_await цикл();
        co_await ПаузаПослеЦикла(кнт, начало);
    }
}

Задача<void> Здание::ПаузаПослеЦикла(Контекст кнт, std::int64_t началоМс) {
    const auto прошло = Часы::СейчасМс() - началоМс;
    // Only the rest of the minimum is waited: after a cycle of 15 s another 45 s, after one of 75
    // s nothing. The countdown wait then follows in both cases and returns at once if no time
    // remains.
    if (прошло < кМинЦикл.count()) (void)co_await Ждать(кнт, Длит(кМинЦикл.count() - прошло));
    (void)co_await ЖдатьОтсчёт(кнт, сцена_.ВремяОстат());
}

// Waits on the countdown's own signal, which comes at its deadline wherever another step has
// moved it meanwhile; no looking every few seconds.
Задача<bool> ЖдатьОтсчёт(Контекст кнт, ИВремяОстат& отсчёт) {
    bool сигнал = false;
    while (!кнт.Завершён()) {
        while (отсчёт.КаналСиг().ПопробоватьПринять()) сигнал = true;
        // Checked after the queue is emptied, so a signal alone never ends the wait while time
        // remains, and an expired countdown returns without blocking.
        if (отсчёт.ПолучМилСек() <= 0) co_return сигнал;
        const auto с = co_await отсчёт.КаналСиг().Принять(кнт);
        if (с) {
            // The signal is only remembered; the next round reads the remaining time again, since
            // the countdown may have been set to a later deadline in the meantime.
            сигнал = true;
            continue;
        }
        // A closed countdown sends nothing more: its remaining time is all there is to wait.
        if (отсчёт.КаналСиг().Закрыта()) (void)co_await Ждать(кнт, Длит(отсчёт.ПолучМилСек()));
        co_return false;
    }
    co_return false;
}

// The pause comes before each attempt but the first, so 3 attempts have at most 2 pauses and the
// last failure returns without waiting. With n of 0 or less, шаг is not run and the result is
// false.
Задача<bool> Попытки(Контекст кнт, int n, Длит пауза, std::function<Задача<bool>()> шаг) {
    for (int i = 0; i < n && !кнт.Завершён(); ++i) {
        // Warning: g++ 12 miscompiles co_await inside an if or while condition.
        if (i > 0 && пауза.count() > 0) {
            bool проспал = co_await Ждать(кнт, пауза);
            if (!проспал) break;
        }
        bool удалось = co_await шаг();
        if (удалось) co_return true;
    }
    co_return false;
}

// Reads the base's stored lines and makes a request only for the free click, so the result is as
// fresh as those lines.
Задача<Рез<Ускорение>> УскоритьЗдание(ИСценаСтр& база, ИАренаСеть& сетьБазы, std::string_view описание,
                                      std::function<void()> доКлика) {
    auto стр = база.СписПолучить();
    const long i = стр.Найти(описание);
    if (i < 0) co_return Ускорение::нетБлока;
    // The paid offer is tested first and ends the search, so nothing is clicked while one is
    // shown.
    if (строкаНиже(стр, i, кДоПлатного).find(кПлатное) != std::string_view::npos) co_return Ускорение::платное;
    auto линия = строкаНиже(стр, i, кДоБесплатного);
    if (линия.find(кБесплатное) == std::string_view::npos) co_return Ускорение::нет;
    std::string_view href;
    if (!текст::Вырезать(линия, кУскорениеНачало, кУскорениеКонец, href))
        co_return Ош("УскоритьЗдание(): нет ссылки ускорения в строке {}", Кав(линия));
    // доКлика may be empty, and calling an empty std::function would throw. It runs before the
    // request, so its effect stays even if the click then fails.
    if (доКлика) доКлика();
    auto ответ = co_await сетьБазы.Get(адрес("/" + std::string(href)));
    if (!ответ) co_return std::unexpected(ответ.error());
    // The answer replaces the base's lines, so the next building examined reads the page as it is
    // after this click.
    if (auto р = база.СтрОбновить(std::move(*ответ)); !р) co_return std::unexpected(р.error());
    co_return Ускорение::бесплатное;
}

// Null entries and countdowns with no time left are skipped, so an expired one cannot win with 0.
std::optional<Время> НаименьшийОтсчёт(std::initializer_list<ИВремяОстат*> отсчёты) {
    std::optional<std::int64_t> мин;
    for (auto* о : отсчёты) {
        if (!о) continue;
        const auto мс = о->ПолучМилСек();
        if (мс > 0 && (!мин || мс < *мин)) мин = мс;
    }
    if (!мин) return std::nullopt;
    // Rounds up to whole seconds: 1 ms left gives "00:00:01" instead of a zero time, and 3725400
    // ms gives 3726 s, "01:02:06".
    const auto с = (*мин + 999) / 1000;  // a part of a second left still counts as set
    // Hours are not wrapped into days: 90000 s gives "25:00:00".
    return fmt::format("{:02d}:{:02d}:{:02d}", с / 3600, с / 60 % 60, с % 60);
}

}  // namespace zv
