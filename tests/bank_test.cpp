// The bank on a fake page fetcher and the virtual clock: its modes, its production start, its
// passes and rests, and the base's look at it on "/buildings".
#include "arena/arena.hpp"
#include "base/bank.hpp"
#include "fakes.hpp"
#include "net/arena_net.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace zv {
namespace {

using ::testing::HasSubstr;
using фейк::Стр;
using фейк::кТитулБазы;

// Checks the bank from reading its page to the rest between passes. Lines are put into the bank
// first, получитьВсеРежимы then reads amounts and durations from them, and сделатьСеребро clicks
// one start and sets the countdown. ОдинПроход joins this with collecting, buying and free
// acceleration and returns how long to rest. ПроверитьБанк works the other way round: it reads the
// base's lines and updates the bank's state and countdown. The fake worker's request log and the
// virtual clock are shared by these cases.
const std::string кИ = фейк::кИгра;
const std::string кСтраница = кИ + "/production/Bank";
const std::string кКонтроль = "<span class=\"green2\">Серебро</span><br/>";
// Marks the bank's block on the base's page; its buttons and waiting time are found by their
// distance from this line.
const std::string кОписание = "Производит серебро<br/>";

std::string Кол(std::int64_t н) { return fmt::format("Кол-во: <span class=\"green2\">{}</span><br/>", н); }
// The mode's number is part of the link, so the request log shows which start was clicked.
std::string Пуск(int режим) {
    return fmt::format("<a class=\"simple-but border\" href=\"Bank?0-{}.ILinkListener-start-{}\"><span><span>Начать "
                       "производство</span></span></a>",
                       режим, режим);
}

// The bank's page: two modes, each its amount, its duration two lines below and its start
// button seven lines below the duration.
Страница Банковская(std::int64_t кол1, const std::string& время1, std::int64_t кол2, const std::string& время2) {
    return Стр({{0, "<title>Банк</title>"},
                {1, кКонтроль},
                {3, Кол(кол1)},
                {5, время1},
                {12, Пуск(1)},
                {15, Кол(кол2)},
                {17, время2},
                {24, Пуск(2)}},
               30);
}

class БанкТест : public ::testing::Test, protected фейк::БотСБазой {
protected:
    // Stops the fake bot and base while the bank still exists.
    void TearDown() override { Стоп(); }
    std::shared_ptr<Банк> б = *НовБанк(&база);
};

// ---- Modes ----

TEST_F(БанкТест, ДваРежимаИлиПервыйМаленький) {
    ASSERT_TRUE(б->СтрОбновить(Банковская(300, "01:00:00", 900, "03:00:00")));
    // The modes are read from the lines already held, so the page must be put in before this call.
    ASSERT_TRUE(б->получитьВсеРежимы());
    EXPECT_EQ(б->РежимРаботы1().Серебро()->Получ(), 300);
    EXPECT_EQ(б->РежимРаботы1().ВремяСделать(), "01:00:00");
    EXPECT_EQ(б->РежимРаботы2().Серебро()->Получ(), 900);
    EXPECT_EQ(б->РежимРаботы2().ВремяСделать(), "03:00:00");

    // A first amount of 2 or less leaves the second mode as it was.
    ASSERT_TRUE(б->СтрОбновить(Банковская(2, "00:30:00", 5, "00:45:00")));
    ASSERT_TRUE(б->получитьВсеРежимы());
    EXPECT_EQ(б->РежимРаботы1().Серебро()->Получ(), 2);
    EXPECT_EQ(б->РежимРаботы1().ВремяСделать(), "00:30:00");
    // Still 900 and not the 5 on the page, while the first mode has taken its new amount of 2.
    EXPECT_EQ(б->РежимРаботы2().Серебро()->Получ(), 900);
    EXPECT_EQ(б->РежимРаботы2().ВремяСделать(), "03:00:00");
}

TEST_F(БанкТест, КоличествоНеЧислоОставляетРежимы) {
    ASSERT_TRUE(б->СтрОбновить(Банковская(300, "01:00:00", 900, "03:00:00")));
    ASSERT_TRUE(б->получитьВсеРежимы());
    // "3 0" is not a number. The control line is kept, so the page itself is accepted and the
    // failure comes from reading the modes.
    ASSERT_TRUE(б->СтрОбновить(Стр({{1, кКонтроль}, {3, "Кол-во: <span class=\"green2\">3 0</span><br/>"}})));
    auto р = б->получитьВсеРежимы();
    ASSERT_FALSE(р);
    EXPECT_EQ(р.error().текст, "BankNet.getAllMode(): numSilver1(3 0) not number, err=\n\tparsing \"3 0\": invalid syntax");
    // The failed read leaves the amount of the earlier successful one.
    EXPECT_EQ(б->РежимРаботы1().Серебро()->Получ(), 300);
}

// ---- Production ----

struct СлучайПроизводства {
    const char* имя;
    // Durations stay text here because the choice between the modes compares them as text.
    std::string время1, время2;
    const char* клик;  // the start that is clicked
    // Expected both as the result of the call and as the countdown that it sets.
    std::int64_t отсчётМс;
};
void PrintTo(const СлучайПроизводства& с, std::ostream* os) { *os << с.имя; }

class ПроизводствоБанка : public БанкТест, public ::testing::WithParamInterface<СлучайПроизводства> {};

TEST_P(ПроизводствоБанка, ДлительностиСравниваютсяКакТекст) {
    const auto& с = GetParam();
    ASSERT_TRUE(б->СтрОбновить(Банковская(300, с.время1, 900, с.время2)));
    ASSERT_TRUE(б->получитьВсеРежимы());
    // Whatever is requested gets a page of the bank with a line of its own, by which the last
    // check sees that the answer was taken in.
    в.обработчик = [](const std::string&) -> Рез<Страница> {
        return Стр({{0, "<title>Банк</title>"}, {1, кКонтроль}, {2, "идёт"}});
    };
    auto р = фейк::Выполнить(б->сделатьСеребро());
    ASSERT_TRUE(р) << р.error().текст;
    // The whole log is compared, so a second click or a reload would fail the case.
    EXPECT_EQ(в.запросы, std::vector<std::string>{кИ + "/production/" + с.клик});
    EXPECT_EQ(*р, с.отсчётМс);
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), с.отсчётМс);
    EXPECT_TRUE(б->СписПолучить().ЕстьСтрокаС("идёт"));
}

// The duration that sorts first as text wins, and a tie goes to the first mode. "01:00:00" gives
// 3600 * 1000 = 3600000 ms; "10:00:00" gives ten times that; "00:20:00" gives 1200000.
INSTANTIATE_TEST_SUITE_P(
    Случаи, ПроизводствоБанка,
    ::testing::Values(СлучайПроизводства{"КороткийПервый", "01:00:00", "03:00:00", "Bank?0-1.ILinkListener-start-1",
                                         3600000},
                      // "10:00:00" sorts before "9:00" although it is the longer time.
                      СлучайПроизводства{"ТекстНеВремя", "9:00", "10:00:00", "Bank?0-2.ILinkListener-start-2",
                                         36000000},
                      СлучайПроизводства{"РавныеПервый", "00:20:00", "00:20:00", "Bank?0-1.ILinkListener-start-1",
                                         1200000}));

TEST_F(БанкТест, ОтветБазойОставляетСтрокиИОтсчёт) {
    ASSERT_TRUE(б->СтрОбновить(Банковская(300, "01:00:00", 900, "03:00:00")));
    ASSERT_TRUE(б->получитьВсеРежимы());
    // A known countdown of two minutes, 120000 ms, to show afterwards that it was not touched.
    ASSERT_TRUE(б->ОбратВремяУст("00:02:00"));
    // The answer carries the bank's control line as well, yet the base's title decides: it is not
    // taken for the bank's page.
    в.обработчик = [](const std::string&) -> Рез<Страница> { return Стр({{0, кТитулБазы}, {1, кКонтроль}}); };
    auto р = фейк::Выполнить(б->сделатьСеребро());
    ASSERT_TRUE(р);
    // The call still succeeds, but returns 30 instead of a mode's duration, and the countdown is
    // not set from it.
    EXPECT_EQ(*р, 30);
    EXPECT_EQ(в.запросы.size(), 1u);
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 120000);
    // The amounts are absent from the answer, so finding them means that the earlier lines are
    // still held.
    EXPECT_TRUE(б->СписПолучить().ЕстьСтрокаС("Кол-во: "));
}

TEST_F(БанкТест, БезКнопкиНичегоНеНачинает) {
    // The duration's button line holds no start button (production runs), or no mode was read.
    auto стр = Банковская(300, "01:00:00", 900, "03:00:00");
    std::vector<std::string> строки(стр.begin(), стр.end());
    строки[12] = "<span class=\"gray1\">Идёт производство</span>";
    ASSERT_TRUE(б->СтрОбновить(Страница::ИзСтрок(строки)));
    // Called before the modes were read, so there is no duration to look for.
    auto р = фейк::Выполнить(б->сделатьСеребро());
    ASSERT_TRUE(р);
    ASSERT_TRUE(б->получитьВсеРежимы());
    // Now the modes are known, but the first mode's button line has no link; this too ends without
    // an error or a request.
    р = фейк::Выполнить(б->сделатьСеребро());
    ASSERT_TRUE(р);
    EXPECT_TRUE(в.запросы.empty());
}

// ---- Passes ----

// A built bank: nothing to collect, nothing to buy, no free acceleration.
void СтраницыБезДел(фейк::ВебВоркер& в) {
    // The block has its description but neither a collect button nor an acceleration offer below
    // it.
    в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы}, {5, кОписание}}, 40);
    в.страницы[кИ + "/building-upgrade/Bank"] = Стр({{0, "<title>Банк</title>"}});
    в.страницы[кСтраница] = Банковская(300, "01:00:00", 900, "03:00:00");
    // The first mode's start is the one to answer, as "01:00:00" sorts before "03:00:00".
    в.страницы[кИ + "/production/Bank?0-1.ILinkListener-start-1"] = Стр({{1, кКонтроль}});
}

TEST_F(БанкТест, ПроходБезДелНачинаетПроизводствоИОтдыхаетПятьМинут) {
    СтраницыБезДел(в);
    const auto отдых = фейк::Выполнить(б->ОдинПроход());
    // The value returned is the rest before the next pass: 300 s after a pass that went on to
    // production.
    EXPECT_EQ(отдых, 300s);
    // The order is fixed too: production comes last, after the base's page and the purchase page
    // have offered nothing.
    EXPECT_EQ(в.запросы, (std::vector<std::string>{кИ + "/buildings", кИ + "/building-upgrade/Bank", кИ + "/buildings",
                                                   кСтраница, кИ + "/production/Bank?0-1.ILinkListener-start-1"}));
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 3600000);
}

TEST_F(БанкТест, ПостройкаИлиУскорениеОтдыхТридцатьМинутБезРежимов) {
    const std::string купить = "<a class=\"simple-but border mb5\" href=\"Bank?0-1.ILinkListener-upgradeLink-link\">";
    // The link climbs out of the current folder and back in, so it resolves to
    // "/building-upgrade/Bank?..." under the game's address.
    const std::string подтв = "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" "
                              "href=\"../building-upgrade/Bank?0-2.ILinkListener-confirmLink\"><span><span>да, "
                              "подтверждаю</span></span></a>";
    const std::string свободно = "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" "
                                 "href=\"buildings?0-1.ILinkListener-buildings-1-building-rootBlock-actionPanel-"
                                 "freeBoostLink\"><span><span>Ускорение</span></span></a>";
    СтраницыБезДел(в);
    // The purchase page offers the link twice before its confirmation.
    в.страницы[кИ + "/building-upgrade/Bank"] = Стр({{3, купить}});
    // The click leads to a page with the confirmation, and confirming leads back to the base.
    в.страницы[кИ + "/building-upgrade/Bank?0-1.ILinkListener-upgradeLink-link"] = Стр({{4, подтв}});
    в.страницы[кИ + "/building-upgrade/Bank?0-2.ILinkListener-confirmLink"] = Стр({{0, кТитулБазы}});
    ::testing::internal::CaptureStderr();
    // A completed purchase makes the rest 1800 s and ends the pass there.
    EXPECT_EQ(фейк::Выполнить(б->ОдинПроход()), 1800s);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Банк.построитьПровер(): построен упешно\n"));
    // The bank's own page is not requested, so the pass stopped before its modes and production.
    EXPECT_EQ(в.Сколько(кСтраница), 0u);
    EXPECT_EQ(в.Сколько(кИ + "/building-upgrade/Bank?0-2.ILinkListener-confirmLink"), 1u);

    // An answer that offers the purchase again is followed once more, and the page after it is
    // confirmed even though it still shows an offer.
    const std::string ещё = "<a class=\"simple-but border mb5\" href=\"Bank?0-3.ILinkListener-upgradeLink-link\">";
    в.страницы[кИ + "/building-upgrade/Bank?0-1.ILinkListener-upgradeLink-link"] = Стр({{2, ещё}});
    // This page shows both an offer and a confirmation. The confirmation is taken, which keeps the
    // chain of purchases from going on.
    в.страницы[кИ + "/building-upgrade/Bank?0-3.ILinkListener-upgradeLink-link"] = Стр({{2, ещё}, {4, подтв}});
    EXPECT_EQ(фейк::Выполнить(б->ОдинПроход()), 1800s);
    EXPECT_EQ(в.Сколько(кИ + "/building-upgrade/Bank?0-3.ILinkListener-upgradeLink-link"), 1u);
    // The request log was not cleared between the passes, so this is one confirmation from each.
    EXPECT_EQ(в.Сколько(кИ + "/building-upgrade/Bank?0-2.ILinkListener-confirmLink"), 2u);

    // Nothing to buy, a free acceleration offered: the same rest.
    в.страницы[кИ + "/building-upgrade/Bank"] = Стр({{0, "<title>Банк</title>"}});
    // The acceleration offer is looked for 26 lines below the description: 5 + 26 = 31.
    в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы}, {5, кОписание}, {31, свободно}}, 40);
    в.страницы[кИ + "/buildings?0-1.ILinkListener-buildings-1-building-rootBlock-actionPanel-freeBoostLink"] =
        Стр({{0, кТитулБазы}});
    EXPECT_EQ(фейк::Выполнить(б->ОдинПроход()), 1800s);
    EXPECT_EQ(в.Сколько(кСтраница), 0u);
}

TEST_F(БанкТест, ЗабираетСереброИЗадачаКончаетсяСБотом) {
    const std::string забрать = "buildings?0-1.ILinkListener-buildings-1-building-rootBlock-actionPanel-"
                                "takeProductionLink";
    СтраницыБезДел(в);
    в.страницы[кИ + "/buildings"] =
        Стр({{0, кТитулБазы},
             {5, кОписание},
             {14, "<a class=\"simple-but border\" href=\"" + забрать + "\"><span><span>Забрать</span></span></a>"}},
            40);
    в.страницы[кИ + "/" + забрать] = Стр({{0, кТитулБазы}});
    // Starts the repeating task; its passes advance as the clock is moved forward.
    ASSERT_TRUE(б->Пуск());
    Часы::Вперёд(1s);
    EXPECT_EQ(в.Сколько(кИ + "/" + забрать), 1u);
    // Together with the first second this makes the 300 s of rest.
    Часы::Вперёд(299s);
    EXPECT_EQ(в.Сколько(кИ + "/" + забрать), 2u);  // the next pass after the five-minute rest
    // Cancelling the bot's context ends the task during its rest; an hour later there is still no
    // third collection.
    бот.кнт.Отменить();
    Часы::Вперёд(1h);
    EXPECT_EQ(в.Сколько(кИ + "/" + забрать), 2u);
    EXPECT_EQ(б.use_count(), 1);  // the task has let go of the bank
}

// ---- The base's look at the bank ----

class БанкНаБазе : public БанкТест {
protected:
    // The base's lines with the bank's block: its waiting time 10 and its production button
    // 11 lines below the description, and whatever else the case puts below it.
    void Поставить(const std::string& время, std::map<int, std::string> ещё = {}) {
        std::map<int, std::string> где{{0, кТитулБазы}, {4, кОписание}};
        где[4 + 10] = "<td><div class=\"value-block lh1\"><span><span>" + время + "</span></span></div></td>";
        где[4 + 11] = "<a class=\"simple-but border\" href=\"production/Bank\"><span><span>Производство</span></span></a>";
        for (auto& [i, т] : ещё) где[i < 0 ? -i : 4 + i] = т;
        ASSERT_TRUE(сцена.СтрОбновить(Стр(где, 40)));
    }
    фейк::ПустаяБаза сцена{&бот};
    // Bound to the scene's address, so it is declared after the scene and is destroyed before it.
    std::unique_ptr<ИАренаСеть> сеть = НовАренаСеть(&сцена, кИ + "/buildings");
};

TEST_F(БанкНаБазе, ПорогПятьСекунд) {
    // At 4 s left the bank's page is refreshed and its countdown set to a minute; at 6 s nothing.
    в.страницы[кСтраница] = Банковская(300, "01:00:00", 900, "03:00:00");
    Поставить("00:00:04");
    фейк::Выполнить(ПроверитьБанк(сцена, *сеть, *б));
    EXPECT_EQ(в.запросы, std::vector<std::string>{кСтраница});
    // The countdown is one minute, 60000 ms, and not the 4 s that the base showed.
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 60000);
    EXPECT_TRUE(б->СписПолучить().ЕстьСтрокаС("Кол-во: "));

    в.запросы.clear();
    Поставить("00:00:06");
    фейк::Выполнить(ПроверитьБанк(сцена, *сеть, *б));
    EXPECT_TRUE(в.запросы.empty());
    // Above the limit the time shown is taken over as it is: 6 s gives 6000 ms.
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 6000);
}

TEST_F(БанкНаБазе, БесплатноеУскорениеОтмечаетАпгрейд) {
    const std::string href = "buildings?0-1.ILinkListener-buildings-1-building-rootBlock-actionPanel-freeBoostLink";
    Поставить("00:00:04", {{26, "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" href=\"" + href +
                               "\"><span><span>Ускорение</span></span></a>"}});
    в.страницы[кИ + "/" + href] = Стр({{0, кТитулБазы}});
    // A job name is set beforehand so that its clearing can be seen.
    б->АренаСостояние().РаботаИмяУст("Серебро-300");
    фейк::Выполнить(ПроверитьБанк(сцена, *сеть, *б));
    // The click is the sole request: a free acceleration takes the place of the refresh.
    EXPECT_EQ(в.запросы, std::vector<std::string>{кИ + "/" + href});
    EXPECT_EQ(б->АренаСостояние().Состояние(), "режим_апгрейд");
    EXPECT_EQ(б->АренаСостояние().РаботаИмя(), "");
    // Thirty minutes, 30 * 60 * 1000 ms, equal to the rest after an acceleration in a pass.
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 1800000);
}

struct СлучайСеребра {
    const char* имя;
    // The job name before and after the check; the state after it follows.
    const char* было;
    const char* стало;
    const char* состояние;
};
void PrintTo(const СлучайСеребра& с, std::ostream* os) { *os << с.имя; }

class СереброНаБазе : public БанкНаБазе, public ::testing::WithParamInterface<СлучайСеребра> {};

TEST_P(СереброНаБазе, ТолькоКогдаРаботаПуста) {
    const auto& с = GetParam();
    Поставить("01:00:00", {{-20, "<td class=\"vam\"><div class=\"nwr pr5 gray1\"><img class=\"rico vm\" "
                            "src=\"/images/icons/silver.png?2\" alt=\"silver\"/>&nbsp;1500</div></td>"}});
    б->АренаСостояние().РаботаИмяУст(с.было);
    фейк::Выполнить(ПроверитьБанк(сцена, *сеть, *б));
    EXPECT_EQ(б->АренаСостояние().РаботаИмя(), с.стало);
    EXPECT_EQ(б->АренаСостояние().Состояние(), с.состояние);
}

// Without a job the name is formed from the amount, 1500 giving "Серебро-1500", and the state
// changes with it. An existing "Серебро-700" is kept, and the state stays at its starting value.
INSTANTIATE_TEST_SUITE_P(Случаи, СереброНаБазе,
                         ::testing::Values(СлучайСеребра{"Пусто", "", "Серебро-1500", "режим_работа"},
                                           СлучайСеребра{"Занято", "Серебро-700", "Серебро-700", "старт"}));

}  // namespace
}  // namespace zv
