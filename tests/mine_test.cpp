// The mine and the building pattern on a fake page fetcher and the virtual clock.
#include "arena/arena.hpp"
#include "base/building.hpp"
#include "base/mine.hpp"
#include "fakes.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace zv {
namespace {

using ::testing::HasSubstr;
using фейк::Сколько;
using фейк::Стр;
using фейк::кТитулБазы;

const std::string кИ = фейк::кИгра;
// Each heading is a whole page line. Tests place it by line number, and leaving one out takes that
// metal off the page.
const std::string кРуда = "<span class=\"green2\">Руда</span><br/>";
const std::string кЖелезо = "<span class=\"green2\">Железо</span><br/>";
const std::string кСталь = "<span class=\"green2\">Сталь</span><br/>";
const std::string кСвинец = "<span class=\"green2\">Свинец</span><br/>";

// The amount goes into the cell unchanged, so a malformed value such as "12 " keeps its trailing
// space and reaches the parser that way.
std::string ЯчейкаРуды(const std::string& кол) {
    return "<td class=\"vam\"><div class=\"nwr pr5 gray1\"><img class=\"rico vm\" "
           "src=\"/images/icons/ore.png?2\" alt=\"ore\"/>&nbsp;" +
           кол + "</div></td>";
}
std::string Время(const std::string& т) {
    return "<td><div class=\"value-block lh1\"><span><span>" + т + "</span></span></div></td>";
}

// Shared fixture for the mine tests. Pages and requests go through в, which refers to the worker
// inside бот, while the mine is built on база, which is built on бот.
class ШахтаТест : public ::testing::Test {
protected:
    // The cancel has to come before the clock moves: tickers that wake during these two virtual
    // seconds then find the context ended, while the bot, base and mine still exist.
    void TearDown() override {
        бот.кнт.Отменить();
        Часы::Вперёд(2s);  // lets the countdown tickers see their end
    }
    std::string Лог() { return ш->ВебЛог()->Отладка(); }

    // Members are built in this order and destroyed in reverse, so the virtual clock is there
    // before the bot, base and mine and outlives them.
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    фейк::ПустаяБаза база{&бот};
    std::shared_ptr<Шахта> ш = *Шахта::Создать(&база);
    фейк::ВебВоркер& в = бот.Воркер();
};

// ---- Choosing the metal ----

struct СлучайМеталла {
    const char* имя;
    std::int64_t руда, железо, сталь, свинец;
    bool заголовокСвинца;
    const char* ждём;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const СлучайМеталла& с, std::ostream* os) { *os << с.имя; }

class ВыборМеталла : public ШахтаТест, public ::testing::WithParamInterface<СлучайМеталла> {};

// The stocks are set directly and the headings come from the loaded page, so the two inputs of the
// choice vary independently.
TEST_P(ВыборМеталла, ПоЗапасамИЗаголовкам) {
    const auto& с = GetParam();
    SCOPED_TRACE(с.имя);
    std::map<int, std::string> где{{0, кРуда}, {20, кЖелезо}, {40, кСталь}};
    if (с.заголовокСвинца) где[60] = кСвинец;
    ASSERT_TRUE(ш->СтрОбновить(Стр(где)));
    ш->Руда()->Уст(с.руда);
    ш->Железо()->Уст(с.железо);
    ш->Сталь()->Уст(с.сталь);
    ш->Свинец()->Уст(с.свинец);
    EXPECT_EQ(ш->выбратьМеталл(), с.ждём);
    // The choice is returned and also stored as the work name, so this check relies on the call
    // just above it.
    EXPECT_EQ(ш->АренаСостояние().РаботаИмя(), с.ждём);
}

// In the equality case 50 is exactly half of 100, 25 is half of 50 and 13 is just over half of 25,
// and ore stays chosen. In the chain case 40 is under half of 100, 30 is over half of 40 and 5 is
// under half of 30, giving lead. The same stocks without the lead heading give iron.
INSTANTIATE_TEST_SUITE_P(Случаи, ВыборМеталла,
                         ::testing::Values(СлучайМеталла{"ЦепочкаДоСвинца", 100, 40, 30, 5, true, "свинец"},
                                           СлучайМеталла{"РавенствоНеМеньше", 100, 50, 25, 13, true, "руда"},
                                           СлучайМеталла{"БезЗаголовкаСвинца", 100, 40, 30, 5, false, "железо"},
                                           СлучайМеталла{"ВсеНули", 0, 0, 0, 0, true, "руда"}));

// ---- Upgrade ----

struct СлучайАпгрейда {
    const char* имя;
    int паузПодтверждения;  // confirmations answered "too long a pause" first (-1: all of them)
    bool затемПокупкаНеПроходит;  // after those, the purchase fails (else the confirmation goes through)
    // Expected requests to the upgrade page, the purchase link and the confirmation link, in that
    // order.
    std::size_t страниц, покупок, подтверждений;
    // Expected log entries: confirmations refused for the pause, then purchases that failed.
    std::size_t несчитанных, неПрошло;
};
void PrintTo(const СлучайАпгрейда& с, std::ostream* os) { *os << с.имя; }

class Апгрейд : public ШахтаТест, public ::testing::WithParamInterface<СлучайАпгрейда> {};

// Plays the three-step upgrade (page, purchase, confirmation) against scripted answers, then
// compares the requests per address and the logged failures with the case.
TEST_P(Апгрейд, СчётПопыток) {
    const auto& с = GetParam();
    SCOPED_TRACE(с.имя);
    const std::string купить = "Mine?wicket:interface=:1:upgradeLink::ILinkListener-upgradeLink-link::";
    const std::string подтв = "/building-upgrade/Mine?wicket:interface=:2:ILinkListener-confirmLink::";
    const std::string стрКупить = "<a class=\"simple-but border mb5\" href=\"" + купить + "\">";
    // The link starts with "..", so from "/building-upgrade/" it resolves to the game root
    // followed by подтв, the address the handler answers.
    const std::string стрПодтв = "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" href=\".." +
                                 подтв + "\"><span><span>да, подтверждаю</span></span></a>";
    // A working copy that the handler counts down. Starting from -1 it only moves further from
    // zero, so every confirmation is refused.
    int пауз = с.паузПодтверждения;
    // A handler replaces the fixed pages because one address must answer differently from one
    // attempt to the next. It captures locals by reference, so it is valid only within this test.
    в.обработчик = [&](const std::string& а) -> Рез<Страница> {
        if (а == кИ + "/building-upgrade/Mine") return Стр({{0, "<title>Шахта</title>"}, {7, стрКупить}});
        // A failed purchase is shown by the purchase link coming back instead of the confirmation
        // link. It starts only once the scripted pauses are used up.
        if (а == кИ + "/building-upgrade/" + купить)
            return пауз == 0 && с.затемПокупкаНеПроходит ? Стр({{3, стрКупить}}) : Стр({{5, стрПодтв}});
        if (а == кИ + подтв) {
            if (пауз != 0) {
                --пауз;
                return Стр({{0, "<title>Вы сделали слишком большую паузу</title>"}});
            }
            return Стр({{0, "<title>Шахта</title>"}});
        }
        // An address outside the script gets an error, so a wrongly built link cannot pass for a
        // page.
        return Ош("404");
    };
    фейк::Выполнить(ш->ЗданиеШахты().Проапгрейдить(ш->КонтекстЗадачи()));
    EXPECT_EQ(в.Сколько(кИ + "/building-upgrade/Mine"), с.страниц);
    EXPECT_EQ(в.Сколько(кИ + "/building-upgrade/" + купить), с.покупок);
    EXPECT_EQ(в.Сколько(кИ + подтв), с.подтверждений);
    const auto л = Лог();
    EXPECT_EQ(Сколько(л, "Шахта.проапгрейдить().фнКомплекс()\n"), 1u);
    // The expected text includes the full address and the page line, so an entry about another
    // link or another answer is not counted.
    EXPECT_EQ(Сколько(л, "Шахта.проапгрейдить().фнПодтверждение(): подтверждение покупка шахты не прошла\n\tlink=" +
                             кИ + подтв + "\n\tстр=\n\t<title>Вы сделали слишком большую паузу</title>\n"),
              с.несчитанных);
    EXPECT_EQ(Сколько(л, "ОШИБКА Шахта.проапгрейдить().фнКупить(): покупка шахты не прошла\n\tlink=" + кИ +
                             "/building-upgrade/" + купить + "\n\tстр=\n\t" + стрКупить + "\n"),
              с.неПрошло);
    // An upgrade that went through is an event for the operator.
    const bool прошёл = с.паузПодтверждения >= 0 && !с.затемПокупкаНеПроходит;
    // With 2 pauses and no failing purchase one event is expected; with -1, or with failing
    // purchases, none.
    EXPECT_EQ(бот.серв.журнал.Сколько("upgraded"), прошёл ? 1u : 0u);
}

// In the second case three refused confirmations and five failed purchases make 3 + 5 = 8 page
// loads and 8 purchase requests, but only 3 confirmations, because a failed purchase never reaches
// that step.
INSTANTIATE_TEST_SUITE_P(
    Случаи, Апгрейд,
    ::testing::Values(
        // Two refused confirmations are not counted; the third goes through.
        СлучайАпгрейда{"ПаузаНеСчитается", 2, false, 3, 3, 3, 2, 0},
        // Five counted failures end it, after three uncounted ones.
        СлучайАпгрейда{"ПятьНеудачПокупкиПослеПауз", 3, true, 8, 8, 3, 3, 5},
        СлучайАпгрейда{"ПятьНеудачПокупки", 0, true, 5, 5, 0, 0, 5},
        // A confirmation that keeps failing is bounded too.
        СлучайАпгрейда{"ПодтверждениеВсегдаСбоит", -1, false, 5, 5, 5, 5, 0}));

// Without a purchase link the upgrade stops after the first page but still spends a second,
// measured on the virtual clock.
TEST_F(ШахтаТест, АпгрейдБезСсылкиОдинЗапросИСекундаПаузы) {
    в.страницы[кИ + "/building-upgrade/Mine"] = Стр({{0, "<title>Шахта</title>"}});
    const auto начало = Часы::СейчасМс();
    фейк::Выполнить(ш->ЗданиеШахты().Проапгрейдить(ш->КонтекстЗадачи()));
    EXPECT_EQ(в.запросы.size(), 1u);
    EXPECT_GE(Часы::СейчасМс() - начало, 1000);
    EXPECT_THAT(Лог(), HasSubstr("Шахта.проапгрейдить().фнКупить(): не надо\n"));
}

// ---- Production count ----

TEST_F(ШахтаТест, КоличествоБезЯчейкиНеМеняетПродукт) {
    // The page has the base title but no product cell. The call still succeeds and leaves name,
    // amount, time and countdown at their empty values.
    в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы}}, 30);
    EXPECT_TRUE(фейк::Выполнить(ш->КоличествоПолучить()));
    EXPECT_THAT(Лог(), HasSubstr("Шахта.количествоПолучить()\n"));
    EXPECT_THAT(Лог(), HasSubstr("Шахта.количествоПолучить(): не надо\n"));
    EXPECT_EQ(ш->ПродуктИмяСейчас(), "");
    EXPECT_EQ(ш->ПродуктКолСейчас(), 0);
    EXPECT_EQ(ш->ПродуктВремяСейчас(), "");
    EXPECT_EQ(ш->ВремяОстат().ПолучМилСек(), 0);
}

TEST_F(ШахтаТест, КоличествоИВремяТремяСтрокамиНиже) {
    в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы}, {5, ЯчейкаРуды("120")}, {8, Время("01:30:00")}}, 20);
    EXPECT_TRUE(фейк::Выполнить(ш->КоличествоПолучить()));
    EXPECT_EQ(ш->ПродуктКолСейчас(), 120);
    EXPECT_EQ(ш->ПродуктИмяСейчас(), "руда");
    EXPECT_EQ(ш->ПродуктВремяСейчас(), "01:30:00");
    // 1 h 30 min is 5400 s, or 5400000 ms.
    EXPECT_EQ(ш->ВремяОстат().ПолучМилСек(), 5400000);
    EXPECT_THAT(Лог(), HasSubstr("Шахта.количествоПолучить(): кол-во руды = 120\n"));
    EXPECT_THAT(Лог(), HasSubstr("Шахта.количествоПолучить(): время=\"01:30:00\"\n"));
}

// ---- The cycle ----

// A mine that is built, has nothing to collect, no upgrade and no product on "/buildings",
// and whose ore is already in production.
void СтраницыБезДел(фейк::ВебВоркер& в, const std::string& ячейка = "") {
    std::map<int, std::string> база{{0, кТитулБазы}, {3, "<span class=\"green2\">Шахта - 4</span><br/>"}};
    if (!ячейка.empty()) база[10] = ячейка;
    в.страницы[кИ + "/buildings"] = Стр(база, 40);
    в.страницы[кИ + "/building-upgrade/Mine"] = Стр({{0, "<title>Шахта</title>"}}, 10);
    в.страницы[кИ + "/production/Mine"] =
        Стр({{0, "<title>Шахта</title>"}, {2, кРуда}, {3, "Кол-во: <span class=\"green2\">10</span><br/>"},
             {12, "<span>Идёт производство</span>"}},
            20);
}

TEST_F(ШахтаТест, ЦиклБезДелСчитаетЗапросы) {
    СтраницыБезДел(в);
    фейк::Выполнить(ш->ОдинЦикл());
    std::printf("[ запросы ] цикл шахты без дел: %zu запросов (/buildings %zu)\n", в.запросы.size(),
                в.Сколько(кИ + "/buildings"));
    // Five loads of "/buildings", two of the production page and one of the upgrade page.
    EXPECT_EQ(в.запросы.size(), 8u);
    EXPECT_EQ(в.Сколько(кИ + "/buildings"), 5u);
    const auto л = Лог();
    EXPECT_EQ(Сколько(л, "Шахта.пуск().фнРабота(): бот=\"alpha\"\n"), 1u);
    EXPECT_EQ(Сколько(л, "Шахта.построить(): не надо\n"), 1u);
    EXPECT_EQ(Сколько(л, "Шахта.шахтаЗабрать(): не надо\n"), 1u);
    EXPECT_THAT(л, HasSubstr("Шахта.уровеньОбновить(): уровень=4\n"));
    EXPECT_THAT(л, HasSubstr("Шахта.ускорениеПровер(): надо\n"));
    EXPECT_THAT(л, HasSubstr("Шахта.количествоПолучить(): не надо\n"));
    EXPECT_EQ(ш->Уровень()->Получ(), 4);
    EXPECT_EQ(ш->АренаСостояние().РаботаИмя(), "руда");
}

// The trailing space makes the number unparsable. The count step reloads "/buildings" for each of
// its five tries, on top of the four loads by the rest of the cycle, and the product amount stays
// 0.
TEST_F(ШахтаТест, СбойноеКоличествоПятьПопыток) {
    СтраницыБезДел(в, ЯчейкаРуды("12 "));
    фейк::Выполнить(ш->ОдинЦикл());
    EXPECT_EQ(в.Сколько(кИ + "/buildings"), 4u + 5u);
    EXPECT_EQ(Сколько(Лог(), "ОШИБКА Шахта.количествоПолучить(): кол-во руды (12 ) не число, err=\n\t"
                             "parsing \"12 \": invalid syntax\n"),
              5u);
    EXPECT_EQ(ш->ПродуктКолСейчас(), 0);
}

TEST_F(ШахтаТест, ЗадачаНеЧащеМинутыИКончаетсяСБазой) {
    СтраницыБезДел(в);
    ш->Запуск();
    Часы::Вперёд(59s);
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 2u);  // one cycle: the refresh and the ore step
    // Now at 62 s, past the one-minute floor with room for the 1 s pause inside a cycle, so a
    // second cycle adds two more requests.
    Часы::Вперёд(3s);
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 4u);
    // Cancelling the base, not the bot, must be enough to end the task: ten more minutes bring no
    // request.
    база.Отмена();
    Часы::Вперёд(10min);
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 4u);
    EXPECT_EQ(ш.use_count(), 1);  // the task has let go of the mine
}

// An idle mine whose product cell shows the remaining time время.
void ПроизводствоИдёт(фейк::ВебВоркер& в, const char* время) {
    // This must come first, because it stores the page that is copied, changed and put back below.
    СтраницыБезДел(в, ЯчейкаРуды("7"));
    auto стр = в.страницы[кИ + "/buildings"];
    std::vector<std::string> строки(стр.begin(), стр.end());
    строки[13] = Время(время);
    в.страницы[кИ + "/buildings"] = Страница::ИзСтрок(строки);
}

TEST_F(ШахтаТест, ПослеОтсчётаЗадачаЖдётЕгоКонца) {
    ПроизводствоИдёт(в, "05:00");
    ш->Запуск();
    Часы::Вперёд(2s);  // the cycle, with the 1 s pause of the upgrade step
    // "05:00" is 300000 ms. The countdown was set at some moment within the first 2 s, so up to
    // 2000 ms may already be gone.
    EXPECT_GE(ш->ВремяОстат().ПолучМилСек(), 298000);
    EXPECT_LE(ш->ВремяОстат().ПолучМилСек(), 300000);
    Часы::Вперёд(287s);  // longer than the 60 s floor, shorter than the countdown
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 2u);
    // From 289 s to 319 s: this crosses the end of the 300 s countdown, and the second cycle runs.
    Часы::Вперёд(30s);
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 4u);
}

// Two requests at 59 s mean a single cycle, although the 5 s countdown ran out long before.
TEST_F(ШахтаТест, КороткийОтсчётНеУчащаетЦиклы) {
    // A countdown that runs out before the minute (here 5 s, set again by every cycle) does not
    // make the cycles more frequent than one a minute.
    ПроизводствоИдёт(в, "00:05");
    ш->Запуск();
    Часы::Вперёд(59s);
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 2u);
    Часы::Вперёд(3s);
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 4u);
}

// ---- Production steps ----

struct СлучайРуды {
    const char* имя;
    bool кнопкаОсталась;  // the answer still offers the start: the start failed
    std::size_t кликов;
    std::int64_t кол, отсчётМс;
};
void PrintTo(const СлучайРуды& с, std::ostream* os) { *os << с.имя; }

class РудаСделать : public ШахтаТест, public ::testing::WithParamInterface<СлучайРуды> {};

// Clicks the start button and checks how often it was tried and what product was recorded
// afterwards.
TEST_P(РудаСделать, КликПоКнопке) {
    const auto& с = GetParam();
    SCOPED_TRACE(с.имя);
    const std::string href = "Mine?wicket:interface=:3:ore:startLink::ILinkListener::";
    const std::string кнопка =
        "<a class=\"simple-but border\" href=\"" + href + "\"><span><span>Начать производство</span></span></a>";
    const auto страница = Стр({{0, "<title>Шахта</title>"}, {2, кРуда},
                               {3, "Кол-во: <span class=\"green2\">15</span><br/>"}, {5, Время("00:45:00")},
                               {12, кнопка}});
    в.страницы[кИ + "/production/Mine"] = страница;
    // The answer to a successful start carries no amount or time, so the expected 15 and 45
    // minutes can only come from the production page itself.
    в.страницы[кИ + "/production/" + href] = с.кнопкаОсталась ? страница : Стр({{0, кРуда}, {1, "идёт"}});
    ш->Руда()->Уст(1);
    фейк::Выполнить(ш->Сделать());
    EXPECT_EQ(ш->АренаСостояние().РаботаИмя(), "руда");
    EXPECT_EQ(в.Сколько(кИ + "/production/" + href), с.кликов);
    // One load at the beginning and one more per click: 2 when production starts, 6 after five
    // failed tries.
    EXPECT_EQ(в.Сколько(кИ + "/production/Mine"), 1u + с.кликов);
    EXPECT_EQ(ш->ПродуктКолСейчас(), с.кол);
    EXPECT_EQ(ш->ВремяОстат().ПолучМилСек(), с.отсчётМс);
}

// 45 minutes are 2700000 ms. When the start keeps failing, amount and countdown stay 0 even though
// the page shows 15 and 00:45:00.
INSTANTIATE_TEST_SUITE_P(Случаи, РудаСделать,
                         ::testing::Values(СлучайРуды{"Началось", false, 1, 15, 2700000},
                                           СлучайРуды{"НеНачалосьПятьПопыток", true, 5, 0, 0}));

}  // namespace
}  // namespace zv
