// The market on a fake page fetcher and the virtual clock: its level with the build and the
// upgrade, the purchase decision, the purchases of a pass and its task.
#include "arena/arena.hpp"
#include "base/market.hpp"
#include "fakes.hpp"
#include "test_support.hpp"
#include "web_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace zv {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using фейк::Сколько;
using фейк::Стр;
using фейк::кТитулБазы;

// Handlers and page tables match the full address as a string, so this prefix has to be joined
// exactly as the market builds its requests: кИ + "/buildings", кИ + "/market".
const std::string кИ = фейк::кИгра;
const фейк::Покупка кП{"Market"};
// The text ends right before the number, so what a test appends is what gets parsed as the level:
// "3" reads as 3, "x" gives the invalid syntax error.
const std::string кУровень = "<span class=\"green2\">Рынок - ";

Страница База(const std::string& уровень) {
    return Стр({{0, кТитулБазы}, {12, кУровень + уровень + "</span><br/>"}}, 30);
}
// The link is relative; the market asks for it under кИ, so "market?0-0.ILinkListener-buy" is
// counted as кИ + "/market?0-0.ILinkListener-buy".
std::string Кнопка(const std::string& ссылка) {
    return "<a class=\"simple-but border mb5\" href=\"" + ссылка + "\"><span><span>Получить 1 </span></span></a>";
}
std::string Цена(const std::string& цена) {
    return "<img class=\"ico vm\" src=\"/images/icons/silver.png?2\" alt=\"Серебро\" title=\"Серебро\"> " + цена;
}
// A market page: the buy button 15 lines above the price, and the time to the next minimum.
Страница Рынок(const std::string& цена, const std::string& ссылка, const std::string& ждать = "") {
    std::map<int, std::string> где{{0, "<title>Рынок</title>"}};
    // An empty цена drops the button together with the price and ссылка goes unused, which gives a
    // page with no offer.
    if (!цена.empty()) {
        где[5] = Кнопка(ссылка);
        где[20] = Цена(цена);
    }
    // Without this line проверОжидание finds no time to count down from, and the countdown stays
    // at 0.
    if (!ждать.empty()) где[25] = "Минимальная цена через " + ждать;
    return Стр(где, 30);
}

class РынокТест : public ::testing::Test {
protected:
    // The members are already built when this body runs, so НовРынок gets its base before the bot
    // and the hangar know each other; the market reads its silver from this hangar. The order of
    // the members matters too: the virtual clock comes first, so it outlives everything that waits
    // on it.
    РынокТест() {
        бот.ангар = &ангар;
        ангар.бот = &бот;
    }
    // Cancelling alone leaves a waiting task suspended. Moving the clock on afterwards lets it
    // wake and finish while the bot, the hangar and the market still exist.
    void TearDown() override {
        бот.кнт.Отменить();
        Часы::Вперёд(2s);
    }
    void Серебро(std::int64_t с) { ангар.серебро->Уст(с); }

    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    фейк::Ангар ангар;
    фейк::ПустаяБаза база{&бот};
    std::shared_ptr<zv::Рынок> р = *НовРынок(&база);
    фейк::ВебВоркер& в = бот.Воркер();
};

// ---- The purchase decision ----

TEST(ЦенаРынка, ТаблицаИТочныйТекст) {
    // Prices are compared as exact strings. "10", "50", "100" and "500" are bought with no silver
    // at all, "1000" needs more than 500000, "5000" and "10000" need more than 1000000. The limits
    // are strict: 500000 refuses "1000" and 500001 takes it. "1 000", "500 " and "20" are not in
    // the table, so no amount of silver buys them.
    struct Случай {
        const char* цена;
        std::int64_t серебро;
        bool купить;
    };
    const Случай случаи[] = {
        {"10", 0, true},          {"50", 0, true},           {"100", 0, true},
        {"500", 0, true},         {"1000", 500000, false},   {"1000", 500001, true},
        {"5000", 1000000, false}, {"5000", 1000001, true},   {"10000", 1000001, true},
        {"10000", 1000000, false}, {"1 000", 9000000, false}, {"500 ", 0, false},
        {"20", 9000000, false},   {"", 9000000, false},
    };
    for (const auto& с : случаи) EXPECT_EQ(ЦенаПодходит(с.цена, с.серебро), с.купить) << с.цена << " " << с.серебро;
}

// ---- Level, build and upgrade ----

struct СлучайУровня {
    const char* имя;
    const char* уровень;
    bool покупкаПроходит;  // the purchase's answer no longer holds the buy link
    // How often the buy and the confirm addresses must be asked; a purchase that does not pass
    // never reaches the confirmation, hence 5 and 0.
    std::size_t покупок, подтверждений;
    const char* строкаЛога;
};
// gtest finds this by its name and argument types and shows the case by its name in failures,
// instead of dumping the bytes of the struct.
void PrintTo(const СлучайУровня& с, std::ostream* os) { *os << с.имя; }

class УровеньРынка : public РынокТест, public ::testing::WithParamInterface<СлучайУровня> {};

TEST_P(УровеньРынка, СтроитИлиАпгрейдит) {
    const auto& с = GetParam();
    // An address outside the list gets an error, so a wrongly built link shows up in the counts
    // below instead of passing unnoticed.
    в.обработчик = [&](const std::string& а) -> Рез<Страница> {
        if (а == кИ + "/buildings") return База(с.уровень);
        if (а == кП.страница) return Стр({{0, "<title>Улучшение постройки</title>"}, {7, кП.стрКупить}});
        // This answer decides the attempt. With the buy link gone and a confirm link present the
        // market goes on to confirm; with the buy link still there the purchase counts as failed
        // and is tried again, up to five times.
        if (а == кП.АдресКупить())
            return с.покупкаПроходит ? Стр({{5, кП.стрПодтв}}) : Стр({{3, кП.стрКупить}});
        if (а == кП.АдресПодтв()) return Стр({{0, кТитулБазы}});
        return Ош("404");
    };
    CaptureStderr();
    // This is virtual time, so the waits cost nothing real: one buy must take at least 2000 ms of
    // it, five buys at least 6000.
    const auto начало = Часы::СейчасМс();
    EXPECT_TRUE(фейк::Выполнить(р->уровеньОбновить()));
    const auto лог = GetCapturedStderr();
    EXPECT_EQ(в.Сколько(кИ + "/buildings"), 1u);
    EXPECT_EQ(в.Сколько(кП.АдресКупить()), с.покупок);
    EXPECT_EQ(в.Сколько(кП.АдресПодтв()), с.подтверждений);
    // 1 s before the attempts, 1 s after every buy.
    EXPECT_GE(Часы::СейчасМс() - начало, 1000 + 1000 * static_cast<std::int64_t>(с.покупок));
    EXPECT_THAT(лог, HasSubstr(с.строкаЛога));
    // The level is what the page said, even after a confirmed purchase: building from 0 leaves 0
    // here, and the new level is only seen at the next read.
    EXPECT_EQ(р->Уровень()->Получ(), std::atoi(с.уровень));
}

// Level 0 goes through построить and a higher level through проапгрейдить, each with log texts of
// its own, so both paths are run once to success and once to the fifth failure.
INSTANTIATE_TEST_SUITE_P(
    Случаи, УровеньРынка,
    ::testing::Values(
        СлучайУровня{"НульСтроит", "0", true, 1, 1,
                     "+++++Рынок.построить().фнПодтверждение(): подтверждение покупка рынка прошла\n"},
        СлучайУровня{"НульСтройкаПятьПопыток", "0", false, 5, 0,
                     "Рынок.построить(): рынок не построен за 5 попыток, снова в следующий проход\n"},
        СлучайУровня{"ОдинАпгрейд", "1", true, 1, 1, "+++++Рынок.проапгрейдить().фнКупить(): покупка рынка прошла\n"},
        СлучайУровня{"АпгрейдПятьПопыток", "1", false, 5, 0,
                     "Рынок.проапгрейдить().фнКупить(): покупка рынка не прошла\n\tlink=https://game.test/"
                     "building-upgrade/Market?0-1.ILinkListener-upgradeLink-link\n\tстр=\n\t<a class=\"simple-but "
                     "border mb5\" href=\"Market?0-1.ILinkListener-upgradeLink-link\">\n"}));

TEST_F(РынокТест, ПодтверждениеСПаузойСчитается) {
    // Every attempt counts, a refused confirmation too: five in all.
    в.обработчик = [&](const std::string& а) -> Рез<Страница> {
        if (а == кИ + "/buildings") return База("3");
        if (а == кП.страница) return Стр({{7, кП.стрКупить}});
        if (а == кП.АдресКупить()) return Стр({{5, кП.стрПодтв}});
        // The confirmation is judged by the page's title: this one is not the title of the base,
        // so it is logged as failed and the next attempt starts with a new buy.
        if (а == кП.АдресПодтв()) return Стр({{0, "<title>Вы сделали слишком большую паузу</title>"}});
        return Ош("404");
    };
    CaptureStderr();
    // The result is true although all five confirmations were refused: a failed upgrade is not a
    // failure of the level update.
    EXPECT_TRUE(фейк::Выполнить(р->уровеньОбновить()));
    const auto лог = GetCapturedStderr();
    EXPECT_EQ(в.Сколько(кП.АдресПодтв()), 5u);
    EXPECT_EQ(Сколько(лог, "Рынок.проапгрейдить().фнПодтверждение(): подтверждение покупка рынка не прошла\n\tlink=" +
                               кП.АдресПодтв() + "\n\tстр=\n\t<title>Вы сделали слишком большую паузу</title>\n"),
              5u);
}

// An upgrade page without a buy link is a normal state, not an error: two requests, the level and
// the upgrade page, no attempt and no log.
TEST_F(РынокТест, БезСсылкиПокупкиТихо) {
    в.страницы[кИ + "/buildings"] = База("2");
    в.страницы[кП.страница] = Стр({{0, "<title>Улучшение постройки</title>"}});
    CaptureStderr();
    EXPECT_TRUE(фейк::Выполнить(р->уровеньОбновить()));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(в.запросы.size(), 2u);
}

struct СлучайЧтения {
    const char* имя;
    std::optional<Страница> база;  // none: the read fails
    const char* строкаЛога;        // empty: nothing is printed
};
void PrintTo(const СлучайЧтения& с, std::ostream* os) { *os << с.имя; }

class ЧтениеУровняРынка : public РынокТест, public ::testing::WithParamInterface<СлучайЧтения> {};

TEST_P(ЧтениеУровняРынка, ПятьПопытокСекундаМеждуИДальше) {
    const auto& с = GetParam();
    // With no page registered the fake answers 404, which is how the failed read is made.
    if (с.база) в.страницы[кИ + "/buildings"] = *с.база;
    // A market page with neither offer nor time, so the requests and waits counted below come from
    // the level reads alone.
    в.страницы[кИ + "/market"] = Рынок("", "");
    CaptureStderr();
    const auto начало = Часы::СейчасМс();
    фейк::Выполнить(р->Проход());
    const auto лог = GetCapturedStderr();
    // Five level reads 1 s apart, then the acceleration check's read; the pass goes on.
    EXPECT_EQ(в.Сколько(кИ + "/buildings"), 6u);
    EXPECT_EQ(в.Сколько(кИ + "/market"), 1u);
    // Five reads have four gaps, 4000 ms. The upper bound shows there is no further wait after the
    // fifth read, which would bring the total to 5000.
    EXPECT_GE(Часы::СейчасМс() - начало, 4000);
    EXPECT_LT(Часы::СейчасМс() - начало, 5000);
    // An empty expectation only skips this count; the summary line below is required in each case.
    if (*с.строкаЛога) {
        EXPECT_EQ(Сколько(лог, с.строкаЛога), 5u);
    }
    EXPECT_THAT(лог, HasSubstr("Рынок.пуск(): уровень рынка не прочитан за 5 попыток, снова в следующий проход\n"));
    EXPECT_THAT(р->Последнее(), HasSubstr("уровень не прочитан; золото не куплено"));
}

// Three ways to have no level: no such line on the page, a line whose number does not parse, and a
// request that fails. All of them take the same five attempts.
INSTANTIATE_TEST_SUITE_P(
    Случаи, ЧтениеУровняРынка,
    ::testing::Values(
        СлучайЧтения{"НетСтроки", Стр({{0, кТитулБазы}}, 30), ""},
        СлучайЧтения{"СбойнаяСтрока", Стр({{0, кТитулБазы}, {3, кУровень + "x</span><br/>"}}),
                     "Рынок.уровеньОбновить(): строка уровня сбойная, стр=\"<span class=\\\"green2\\\">Рынок - "
                     "x</span><br/>\", ош=\n\tparsing \"x\": invalid syntax\n"},
        СлучайЧтения{"ЧтениеНеУдалось", std::nullopt,
                     "Рынок.уровеньОбновить(): in make request, err=\n\tВебВоркер.Получ(): code=404, status=404 Not "
                     "Found\n"}));

// ---- Purchases ----

// A market that raises its price after every purchase along цены; buy-N is the N-th offer.
struct ЛестницаЦен {
    std::vector<std::string> цены;
    // Counts the accepted purchases and so is also the index of the current offer.
    std::size_t шаг = 0;
    Страница Сейчас() const {
        if (шаг >= цены.size()) return Рынок("", "", "04:00:00");
        // The step is part of the link, so each page carries a new one and a market that reused an
        // old link would be caught by the handler.
        return Рынок(цены[шаг], "market?0-" + std::to_string(шаг) + ".ILinkListener-buy", "03:00:00");
    }
};

TEST_F(РынокТест, ПокупаетПокаДёшево) {
    ЛестницаЦен л{{"10", "50", "100", "500", "1000", "5000"}};
    Серебро(600000);  // enough for "1000", not for "5000"
    в.обработчик = [&](const std::string& а) -> Рез<Страница> {
        if (а == кИ + "/market") return л.Сейчас();
        // Only the link of the current step buys. The answer is already the next offer, as the
        // step goes up before the page is made.
        if (а.starts_with(кИ + "/market?0-" + std::to_string(л.шаг))) {
            ++л.шаг;
            return л.Сейчас();
        }
        return Ош("404");
    };
    // Must come before купитьВсё: it loads the page whose lines the first purchase is taken from.
    фейк::Выполнить(р->проверОжидание());
    EXPECT_EQ(р->ВремяОстат().ПолучМилСек(), 0);  // "10" is cheap: no countdown
    const auto начало = Часы::СейчасМс();
    EXPECT_EQ(фейк::Выполнить(р->купитьВсё()), 5);
    EXPECT_EQ(л.шаг, 5u);
    EXPECT_GE(Часы::СейчасМс() - начало, 4000);  // purchases are 1 s apart
    // One page load and five purchases. The answer to a purchase serves as the next market page,
    // so nothing is loaded in between.
    EXPECT_EQ(в.запросы.size(), 6u);
    // Now the offer is "5000": the countdown is set to the next minimum price.
    фейк::Выполнить(р->проверОжидание());
    // "03:00:00" is 10800000 ms; up to one second may have run off by the time it is read.
    EXPECT_GE(р->ВремяОстат().ПолучМилСек(), 10799000);
    EXPECT_LE(р->ВремяОстат().ПолучМилСек(), 10800000);
}

TEST_F(РынокТест, ОшибкаСервераКончаетПокупкиПрохода) {
    ЛестницаЦен л{{"10", "50", "100"}};
    в.обработчик = [&](const std::string& а) -> Рез<Страница> {
        if (а == кИ + "/market") return л.Сейчас();
        // Has to stand before the general rule below: after the first purchase the step is 1, and
        // that rule would accept this very link.
        if (а.starts_with(кИ + "/market?0-1")) return Стр({{3, "Ошибка на сервере. Сообщение админу уже отправлено."}});
        if (а.starts_with(кИ + "/market?0-" + std::to_string(л.шаг))) {
            ++л.шаг;
            return л.Сейчас();
        }
        return Ош("404");
    };
    фейк::Выполнить(р->проверОжидание());
    CaptureStderr();
    // Only the purchase for "10" counts; the one for "50" met the error page.
    EXPECT_EQ(фейк::Выполнить(р->купитьВсё()), 1);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("ошибка на сервере игры при покупке за 50 серебра"));
    // A server error is not tried again, unlike the failed request of the next test, which gets
    // five attempts.
    EXPECT_EQ(в.Сколько(кИ + "/market?0-1.ILinkListener-buy"), 1u);
    EXPECT_EQ(в.запросы.size(), 3u);
    EXPECT_TRUE(р->СписПолучить().ЕстьСтрокаС(Цена("50")));  // the error page is not kept
}

TEST_F(РынокТест, СбойЗапросаПятьПопытокСекундаМежду) {
    // Only the market page is registered, so the buy link itself answers with an error each time.
    в.страницы[кИ + "/market"] = Рынок("10", "market?0-0.ILinkListener-buy");
    фейк::Выполнить(р->проверОжидание());
    CaptureStderr();
    const auto начало = Часы::СейчасМс();
    EXPECT_EQ(фейк::Выполнить(р->купитьВсё()), 0);
    const auto лог = GetCapturedStderr();
    EXPECT_EQ(в.Сколько(кИ + "/market?0-0.ILinkListener-buy"), 5u);
    EXPECT_GE(Часы::СейчасМс() - начало, 4000);
    EXPECT_EQ(Сколько(лог, "Рынок.купитьЗолото(): при покупке золота за 10 серебра, err=\n\t"), 5u);
    EXPECT_THAT(лог, HasSubstr("Рынок.купитьЗолото(): покупка не удалась 5 раз, снова в следующий проход\n"));
}

TEST_F(РынокТест, ТаЖеЦенаСноваНеБесконечно) {
    // A game that answers every purchase with the same offer is asked a bounded number of times.
    в.страницы[кИ + "/market"] = Рынок("10", "market?0-0.ILinkListener-buy");
    // The answer repeats the offer and its link, so neither the price nor the page would ever end
    // the loop; only the limit per pass does.
    в.страницы[кИ + "/market?0-0.ILinkListener-buy"] = Рынок("10", "market?0-0.ILinkListener-buy");
    фейк::Выполнить(р->проверОжидание());
    CaptureStderr();
    EXPECT_EQ(фейк::Выполнить(р->купитьВсё()), Рынок::кПокупокЗаПроход);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("20 покупок за проход"));
}

struct СлучайСтраницы {
    const char* имя;
    Страница страница;
    std::int64_t серебро;
    std::int64_t отсчётМс;  // the countdown after проверОжидание
};
void PrintTo(const СлучайСтраницы& с, std::ostream* os) { *os << с.имя; }

class СтраницаРынка : public РынокТест, public ::testing::WithParamInterface<СлучайСтраницы> {};

TEST_P(СтраницаРынка, НиОднойПокупки) {
    const auto& с = GetParam();
    Серебро(с.серебро);
    в.страницы[кИ + "/market"] = с.страница;
    фейк::Выполнить(р->проверОжидание());
    EXPECT_EQ(фейк::Выполнить(р->купитьВсё()), 0);
    // The single request is the page load of проверОжидание; купитьВсё works on those lines and
    // sends nothing.
    EXPECT_EQ(в.запросы.size(), 1u);
    // The second of slack is for time already run off: "01:00:00" passes from 3599000 to 3600000
    // ms.
    EXPECT_GE(р->ВремяОстат().ПолучМилСек(), с.отсчётМс - 1000);
    EXPECT_LE(р->ВремяОстат().ПолучМилСек(), с.отсчётМс);
}

INSTANTIATE_TEST_SUITE_P(
    Случаи, СтраницаРынка,
    ::testing::Values(
        СлучайСтраницы{"БезПредложения", Рынок("", "", "01:00:00"), 0, 3600000},
        СлучайСтраницы{"ДорогоДляСеребра", Рынок("1000", "market?0-0.ILinkListener-buy", "00:30:00"), 500000,
                       1800000},
        // Very rich: no countdown even though the offer is not bought.
        СлучайСтраницы{"ЦенаНеИзТаблицы", Рынок("20000", "market?0-0.ILinkListener-buy", "00:30:00"), 1000001, 0},
        СлучайСтраницы{"КнопкаНеНаМесте",
                       Стр({{0, "<title>Рынок</title>"}, {6, Кнопка("market?0-0.ILinkListener-buy")}, {20, Цена("10")}}),
                       0, 0},
        СлучайСтраницы{"ЦенаВначалеСтраницы", Стр({{0, "<title>Рынок</title>"}, {3, Цена("10")}}), 0, 0},
        // The price is the rest of the line: a second icon after it makes it no price of the table.
        СлучайСтраницы{"ДваЗначкаВСтроке",
                       Стр({{0, "<title>Рынок</title>"}, {5, Кнопка("market?0-0.ILinkListener-buy")},
                            {20, Цена("10 " + Цена("500"))}}),
                       0, 0},
        СлучайСтраницы{"ОтсчётНеПринят", Рынок("", "", "скоро"), 0, 0}));

// ---- The task ----

TEST_F(РынокТест, ПервыйПроходЧерезСемьСекундЗатемРазВПолчаса) {
    в.страницы[кИ + "/buildings"] = База("1");
    // No buy link here, so the pass makes no upgrade attempts and its four requests stay the same
    // each time.
    в.страницы[кП.страница] = Стр({{0, "<title>Улучшение постройки</title>"}});
    в.страницы[кИ + "/market"] = Рынок("", "");
    ASSERT_TRUE(р->Пуск());
    // Just short of the seven seconds; the 3 s that follow leave room for the start and for the
    // waits inside the pass.
    Часы::Вперёд(6900ms);
    EXPECT_TRUE(в.запросы.empty());
    Часы::Вперёд(3s);
    // Level, the upgrade page, the acceleration look, the market page.
    EXPECT_EQ(в.запросы.size(), 4u);
    EXPECT_THAT(р->Последнее(), HasSubstr("уровень 1, апгрейд не предложен; золото не куплено"));
    // This ends 29 min 9.9 s after the start, before the second pass is due; the next two minutes
    // go past it and add its four requests.
    Часы::Вперёд(29min);
    EXPECT_EQ(в.запросы.size(), 4u);
    Часы::Вперёд(2min);
    EXPECT_EQ(в.запросы.size(), 8u);
    бот.кнт.Отменить();
    // Long enough for several more passes, so an unchanged count shows that the cancelled task
    // really ended.
    Часы::Вперёд(2h);
    EXPECT_EQ(в.запросы.size(), 8u);
    EXPECT_EQ(р.use_count(), 1);  // the task has let go of the market
}

}  // namespace
}  // namespace zv
