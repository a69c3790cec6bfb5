// The fuel store on a fake page fetcher and the virtual clock: its level with the build and the
// upgrade, the fuel amount and its task.
#include "arena/arena.hpp"
#include "base/fuel_store.hpp"
#include "fakes.hpp"
#include "runtime/sync.hpp"
#include "test_support.hpp"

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

const std::string кИ = фейк::кИгра;
const фейк::Покупка кП{"FuelStorage"};
// Only the opening of the level row: База appends the number and the closing tags, so "3" gives a
// row ending in "Склад топлива - 3" before its tags.
const std::string кУровень = "<span class=\"green2\">Склад топлива - ";
const std::string кЯчейка = "<img class=\"ico vm\" src=\"/images/icons/fuel.png?2\" alt=\"Топливо\" title=\"Топливо\"> ";

// Builds the "/buildings" page with the title on row 0, the level on row 20 and the fuel on row
// 24. A nullopt level or an empty fuel text leaves its row out, which is how tests get a page
// where that value can't be read.
Страница База(std::optional<std::string> уровень, const std::string& топливо = "") {
    std::map<int, std::string> где{{0, кТитулБазы}};
    if (уровень) где[20] = кУровень + *уровень + "</span><br/>";
    if (!топливо.empty()) где[24] = кЯчейка + топливо;
    return Стр(где, 40);
}

// Shared fixture: tests fill the fake worker's page map by full address, run the store's
// coroutines on virtual time, then check the requests made, the stored values and the captured
// log.
class СкладТест : public ::testing::Test {
protected:
    void TearDown() override {
        // The cancel comes before the clock moves: tasks still waiting wake during these two
        // virtual seconds and can end while the members they use exist.
        бот.кнт.Отменить();
        Часы::Вперёд(2s);
    }
    // The purchase page offers the buy link; its answer asks for the confirmation, which passes.
    void ПокупкаПредложена() {
        // Tests that need a different answer at one of these addresses must set it after this
        // call, which would otherwise overwrite it.
        в.страницы[кП.страница] = Стр({{0, "<title>Улучшение постройки</title>"}, {7, кП.стрКупить}});
        в.страницы[кП.АдресКупить()] = Стр({{4, кП.стрПодтв}});
        в.страницы[кП.АдресПодтв()] = Стр({{0, кТитулБазы}});
    }

    // Declared first, so it is set up before the bot and the store and destroyed after them.
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    фейк::ПустаяБаза база{&бот};
    // The fixture's own reference; the task test relies on it being the only one left once the
    // task has ended.
    std::shared_ptr<СкладТоплива> с = *НовСкладТоплива(&база);
    фейк::ВебВоркер& в = бот.Воркер();
};

// уровень is both the text put on the page and, through atoi, the level expected afterwards.
struct СлучайУровня {
    const char* имя;
    const char* уровень;
    const char* купить;  // the purchase line of the log
    const char* подтв;   // the confirmation line of the log
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const СлучайУровня& с, std::ostream* os) { *os << с.имя; }

class УровеньСклада : public СкладТест, public ::testing::WithParamInterface<СлучайУровня> {};

// Level 0 must go through построить and level 3 through проапгрейдить. Both use the same purchase
// pages, so only the method name in the log tells them apart.
TEST_P(УровеньСклада, НольСтроитИначеАпгрейд) {
    const auto& п = GetParam();
    в.страницы[кИ + "/buildings"] = База(п.уровень);
    ПокупкаПредложена();
    CaptureStderr();
    EXPECT_TRUE(фейк::Выполнить(с->уровеньОбновить()));
    const auto лог = GetCapturedStderr();
    // The level stays as the page showed it: a passed purchase doesn't add one, so "3" is still 3
    // here.
    EXPECT_EQ(с->Уровень()->Получ(), std::atoi(п.уровень));
    // Exactly one request for each step shows that a success ends the attempts.
    EXPECT_EQ(в.Сколько(кП.АдресКупить()), 1u);
    EXPECT_EQ(в.Сколько(кП.АдресПодтв()), 1u);
    EXPECT_THAT(лог, HasSubstr(п.купить));
    EXPECT_THAT(лог, HasSubstr(п.подтв));
}

INSTANTIATE_TEST_SUITE_P(
    Случаи, УровеньСклада,
    ::testing::Values(
        СлучайУровня{"Ноль", "0", "+++++СкладТоплива.построить().фнКупить(): покупка склада топлива прошла\n",
                     "+++++СкладТоплива.построить().фнПодтверждение(): подтверждение покупка склада топлива прошла\n"},
        СлучайУровня{"Три", "3", "+++++СкладТоплива.проапгрейдить().фнКупить(): покупка склада топлива прошла\n",
                     "+++++СкладТоплива.проапгрейдить().фнПодтверждение(): подтверждение покупка склада топлива "
                     "прошла\n"}));

TEST_F(СкладТест, БезСсылкиОдинЗапросИДвеПаузы) {
    в.страницы[кИ + "/buildings"] = База("2");
    в.страницы[кП.страница] = Стр({{0, "<title>Улучшение постройки</title>"}});
    CaptureStderr();
    const auto начало = Часы::СейчасМс();
    EXPECT_TRUE(фейк::Выполнить(с->уровеньОбновить()));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(в.Сколько(кП.страница), 1u);
    // One request for "/buildings" and one for the upgrade page: a missing buy link is neither
    // retried nor logged.
    EXPECT_EQ(в.запросы.size(), 2u);
    // Two virtual seconds of pauses, with less than 200 ms allowed for everything else.
    EXPECT_GE(Часы::СейчасМс() - начало, 2000);
    EXPECT_LT(Часы::СейчасМс() - начало, 2200);
}

TEST_F(СкладТест, ПостройкаНеПроходитПятьПопыток) {
    в.страницы[кИ + "/buildings"] = База("0");
    ПокупкаПредложена();
    // Must follow ПокупкаПредложена, which sets an accepting answer at the same address.
    в.страницы[кП.АдресКупить()] = Стр({{2, кП.стрКупить}});  // refused: the link is still there
    CaptureStderr();
    // The call still returns true after five refusals; the failure shows only in the log.
    EXPECT_TRUE(фейк::Выполнить(с->уровеньОбновить()));
    const auto лог = GetCapturedStderr();
    EXPECT_EQ(в.Сколько(кП.АдресКупить()), 5u);
    EXPECT_EQ(Сколько(лог, "СкладТоплива.построить().фнКупить(): покупка склада топлива не прошла\n\tlink=" + кИ +
                               "/building-upgrade/" + кП.купить + "\n\tстр=\n\t" + кП.стрКупить + "\n"),
              5u);
    EXPECT_THAT(лог, HasSubstr("СкладТоплива.построить(): склад топлива не построен за 5 попыток"));
}

TEST_F(СкладТест, БезСтрокиУровняПятьПопытокИЦиклИдётДальше) {
    в.страницы[кИ + "/buildings"] = База(std::nullopt, "150");
    CaptureStderr();
    const auto начало = Часы::СейчасМс();
    фейк::Выполнить(с->ОдинЦикл());
    const auto лог = GetCapturedStderr();
    // Five level reads 1 s apart, then the acceleration look and the fuel amount.
    EXPECT_EQ(в.Сколько(кИ + "/buildings"), 7u);
    // The total equals the "/buildings" count, so without a level no upgrade page is requested.
    EXPECT_EQ(в.запросы.size(), 7u);
    // Five reads have four gaps of 1 s, hence at least 4000 ms; staying under 5000 leaves no room
    // for a fifth pause.
    EXPECT_GE(Часы::СейчасМс() - начало, 4000);
    EXPECT_LT(Часы::СейчасМс() - начало, 5000);
    EXPECT_THAT(лог, HasSubstr("СкладТоплива.пуск(): уровень склада топлива не прочитан за 5 попыток"));
    EXPECT_EQ(с->Топливо()->Получ(), 150);
    EXPECT_EQ(с->ПродуктКолСейчас(), 150);
    EXPECT_THAT(с->Последнее(), HasSubstr("уровень не прочитан; топливо 150"));
}

struct СлучайТоплива {
    const char* имя;
    std::string строка;  // the fuel line on "/buildings", empty: none
    std::int64_t топливо;
    // Expected part of the log; empty means that nothing at all may be logged.
    const char* ошибка;
};
void PrintTo(const СлучайТоплива& с, std::ostream* os) { *os << с.имя; }

class ТопливоСклада : public СкладТест, public ::testing::WithParamInterface<СлучайТоплива> {};

TEST_P(ТопливоСклада, ЧитаетсяСБазы) {
    const auto& п = GetParam();
    // A starting value that no page contains: cases expecting 7 prove that a missing or unreadable
    // amount leaves the old one in place.
    с->Топливо()->Уст(7);
    // Built by hand because База always puts the cell markup first, while a case here may need
    // other text before it.
    std::map<int, std::string> где{{0, кТитулБазы}};
    if (!п.строка.empty()) где[3] = п.строка;
    в.страницы[кИ + "/buildings"] = Стр(где);
    CaptureStderr();
    фейк::Выполнить(с->количествоПолучить());
    const auto лог = GetCapturedStderr();
    EXPECT_EQ(с->Топливо()->Получ(), п.топливо);
    if (*п.ошибка) {
        EXPECT_THAT(лог, HasSubstr(п.ошибка));
    } else {
        EXPECT_EQ(лог, "");
    }
}

// In "23 0" the space is inside the text, so trimming can't remove it and the parse fails.
INSTANTIATE_TEST_SUITE_P(
    Случаи, ТопливоСклада,
    ::testing::Values(СлучайТоплива{"Число", кЯчейка + "230", 230, ""}, СлучайТоплива{"НетСтроки", "", 7, ""},
                      СлучайТоплива{"НеЧисло", кЯчейка + "23 0", 7,
                                    "СкладТоплива.количествоПолучить(): кол-во топлива (23 0) не число, err=\n\tparsing "
                                    "\"23 0\": invalid syntax\n"},
                      // The cell is trimmed, not cut: text before it leaves no number.
                      СлучайТоплива{"НеВНачалеСтроки", "<span>" + кЯчейка + "230", 7, "не число"}));

TEST_F(СкладТест, ЗадачаЧерезТриСекундыРазВПолчасаИКончаетсяСБазой) {
    в.страницы[кИ + "/buildings"] = База("1", "90");
    // No buy link, so a cycle stays at four requests and buys nothing.
    в.страницы[кП.страница] = Стр({{0, "<title>Улучшение постройки</title>"}});
    CaptureStderr();
    ASSERT_TRUE(с->Пуск());
    Часы::Вперёд(2900ms);
    EXPECT_TRUE(в.запросы.empty());
    // Reaches 5.9 s: the cycle starts after 3 s and its level step pauses for 2 s, so it is over
    // by now.
    Часы::Вперёд(3s);
    // Level, the upgrade page, the acceleration look, the fuel amount.
    EXPECT_EQ(в.запросы.size(), 4u);
    EXPECT_EQ(с->Топливо()->Получ(), 90);
    EXPECT_EQ(с->ПродуктИмяСейчас(), "топливо");
    EXPECT_EQ(с->ПродуктВремяСейчас(), "");
    // About 29 minutes in, still short of the half hour; the next step passes 31 minutes and
    // brings exactly one more cycle, 4 + 4 = 8.
    Часы::Вперёд(29min);
    EXPECT_EQ(в.запросы.size(), 4u);
    Часы::Вперёд(2min);
    EXPECT_EQ(в.запросы.size(), 8u);
    // Ends the task through the base rather than the bot; two more hours then add no request.
    база.Отмена();
    Часы::Вперёд(2h);
    EXPECT_EQ(в.запросы.size(), 8u);
    EXPECT_EQ(Сколько(GetCapturedStderr(), "СкладТоплива.пуск()\n"), 2u);
    EXPECT_EQ(с.use_count(), 1);  // the task has let go of the fuel store
}

TEST_F(СкладТест, СигналОтсчётаОдинЛишнийВзгляд) {
    в.страницы[кИ + "/buildings"] = База("1");
    в.страницы[кП.страница] = Стр({{0, "<title>Улучшение постройки</title>"}});
    // Set before Пуск so that the signal is already pending when the task begins.
    ASSERT_TRUE(с->ВремяОстат().Уст("00:00:01"));
    Часы::Вперёд(1500ms);  // the countdown has run out and signalled
    ASSERT_TRUE(с->Пуск());
    // Covers the 3 s start delay and the 2 s of pauses, yet is far too short for a second cycle.
    Часы::Вперёд(6s);
    EXPECT_EQ(в.запросы.size(), 4u);  // the signal was taken, the cycle ran all the same
}

}  // namespace
}  // namespace zv
