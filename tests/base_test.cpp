// The base: its look at the mine on "/buildings", the acceleration (B7), its countdown and its
// cycle, on a fake page fetcher and the virtual clock.
#include "arena/arena.hpp"
#include "base/base.hpp"
#include "base/building.hpp"
#include "base/mine.hpp"
#include "fakes.hpp"
#include "net/arena_net.hpp"
#include "runtime/sync.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace zv {
namespace {

using ::testing::HasSubstr;
using фейк::Сколько;
using фейк::Стр;
using фейк::кТитулБазы;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string кИ = фейк::кИгра;
const std::string кОписание = "Производит ресурсы<br/>";
// The href is relative. The tests put кИ + "/" before it to name the address the fake fetcher must
// answer and count.
const std::string кСвободно = "buildings?wicket:interface=:0:buildings:0:building:rootBlock:actionPanel:freeBoostLink::ILinkListener::";
const std::string кСтрокаСвободно = "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" href=\"" +
                                   кСвободно + "\"><span><span>Ускорение</span></span></a>";

// Builds one stock span as the base's page shows it. With пробел false the space between the image
// tag and the number is left out, so "/> 500" becomes "/>500", which one case below uses.
std::string Запас(const char* файл, const char* имя, const std::string& кол, bool пробел = true) {
    return fmt::format("<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/icons/{}.png?2\" alt=\"{}\" "
                       "title=\"{}\"/>{}{} &nbsp;&nbsp;</span>",
                       файл, имя, имя, пробел ? " " : "", кол);
}

// A parent for the base that does no work of its own: its tasks end at once and its start reports
// success, so requests and log lines in the test come from the base and the mine.
class ФейкАнгар final : public Арена, public ИАнгар {
public:
    explicit ФейкАнгар(ИБот* бот) : Арена(бот, "Ангар", "<title>Ангар</title>") {}
    ИБаза* База() override { return nullptr; }
    ИСтатПарам Золото() override { return {}; }
    ИСтатПарам ИгрокиОнлайн() override { return {}; }
    Задача<void> Обновить() override { co_return; }
    ИСтатПарам Прогресс() override { return {}; }
    Задача<Рез<>> Пуск() override { co_return Рез<>{}; }
    Задача<void> РесурсыОбновить() override { co_return; }
    ИСтатПарам СереброВсего() override { return {}; }
    ИСтатПарам СереброЗаработаноСессия() override { return {}; }
    void СереброОбновить(std::int64_t) override {}
    ИСтатПарам Топливо() override { return {}; }
    ИСтатПарам Уровень() override { return {}; }
};

// A base scene with its accessor and a mine whose task is not started.
class БазаШахтаТест : public ::testing::Test {
protected:
    // Runs while the members still exist: the bot's context is cancelled first, then the clock
    // moves 2 s so that tasks waiting on it can wake and end before the objects they refer to are
    // destroyed.
    void TearDown() override {
        бот.кнт.Отменить();
        Часы::Вперёд(2s);
    }
    // Declared first, so the virtual clock is in place before the bot and the base are built and
    // is destroyed after them. The members below depend on this order too, as база points to бот,
    // and сеть and ш are made from база.
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    фейк::ПустаяБаза база{&бот};
    std::unique_ptr<ИАренаСеть> сеть = НовАренаСеть(&база, кИ + "/buildings");
    std::shared_ptr<Шахта> ш = *Шахта::Создать(&база);
    фейк::ВебВоркер& в = бот.Воркер();
};

// ---- Stock refresh ----

struct СлучайЗапасов {
    const char* имя;
    std::string рудаСтрока;
    std::int64_t руда, железо, сталь, свинец;
    const char* ошибка;  // expected process-log line, or empty
};
void PrintTo(const СлучайЗапасов& с, std::ostream* os) { *os << с.имя; }

class ЗапасыШахты : public БазаШахтаТест, public ::testing::WithParamInterface<СлучайЗапасов> {};

TEST_P(ЗапасыШахты, ЧитаютсяСБазы) {
    const auto& с = GetParam();
    SCOPED_TRACE(с.имя);
    // The starting values 7 to 10 differ from those on the page, so a stock that was not read can
    // be told from one that was.
    ш->Руда()->Уст(7);
    ш->Железо()->Уст(8);
    ш->Сталь()->Уст(9);
    ш->Свинец()->Уст(10);
    const auto стр = Стр({{0, кТитулБазы},
                          {4, с.рудаСтрока},
                          {5, Запас("iron", "Железо", "200")},
                          {6, Запас("steel", "Сталь", "100")},
                          {7, Запас("plumbum", "Свинец", "50")}});
    CaptureStderr();
    ШахтаСтатаОбновить(стр, *ш);
    const auto ошибки = GetCapturedStderr();
    EXPECT_EQ(ш->Руда()->Получ(), с.руда);
    EXPECT_EQ(ш->Железо()->Получ(), с.железо);
    EXPECT_EQ(ш->Сталь()->Получ(), с.сталь);
    EXPECT_EQ(ш->Свинец()->Получ(), с.свинец);
    // A case without an expected message demands a wholly empty log, so a stock that is skipped
    // must be skipped silently.
    if (*с.ошибка) EXPECT_THAT(ошибки, HasSubstr(с.ошибка));
    else EXPECT_EQ(ошибки, "");
}

// A bad ore number stops the whole reading: with "1 234" the other three keep 8, 9 and 10 although
// their lines are good. An ore line without the space before its number is passed over instead:
// ore stays 7 and the rest become 200, 100 and 50.
INSTANTIATE_TEST_SUITE_P(
    Случаи, ЗапасыШахты,
    ::testing::Values(
        СлучайЗапасов{"ВсеЧетыре", Запас("ore", "Руда", "500"), 500, 200, 100, 50, ""},
        СлучайЗапасов{"ПробелВнутриРуды", Запас("ore", "Руда", "1 234"), 7, 8, 9, 10,
                      "ERRO Base.checkMineStat(): руда(1 234) не число, err=\n\tparsing \"1 234\": invalid syntax\n"},
        СлучайЗапасов{"РудаБезПоследнегоПробелаПропущена", Запас("ore", "Руда", "500", false), 7, 200, 100, 50,
                      ""}));

// ---- Acceleration (B7) ----

struct СлучайУскорения {
    const char* имя;
    std::map<int, std::string> блок;  // lines below the description line
    const char* состояние;
    const char* работа;
    // Serves three checks: the total of requests, the clicks on the free link, and whether the
    // answer replaced the base's lines.
    std::size_t запросов;
};
void PrintTo(const СлучайУскорения& с, std::ostream* os) { *os << с.имя; }

class УскорениеШахты : public БазаШахтаТест, public ::testing::WithParamInterface<СлучайУскорения> {};

TEST_P(УскорениеШахты, ОтмечаетСостояние) {
    const auto& с = GetParam();
    SCOPED_TRACE(с.имя);
    std::map<int, std::string> где{{0, кТитулБазы}, {2, кОписание}};
    for (auto& [i, т] : с.блок) где[2 + i] = т;
    ASSERT_TRUE(база.СтрОбновить(Стр(где)));
    в.страницы[кИ + "/" + кСвободно] = Стр({{0, кТитулБазы}, {1, "после ускорения"}});
    // A job name set beforehand shows the difference between the outcomes: the upgrade state
    // clears it, the working state keeps it.
    ш->АренаСостояние().РаботаИмяУст("руда");
    фейк::Выполнить(ПроверитьШахту(база, *сеть, *ш));
    EXPECT_EQ(ш->АренаСостояние().Состояние(), с.состояние);
    EXPECT_EQ(ш->АренаСостояние().РаботаИмя(), с.работа);
    EXPECT_EQ(в.запросы.size(), с.запросов);
    EXPECT_EQ(в.Сколько(кИ + "/" + кСвободно), с.запросов);
    // A free click's answer becomes the base's lines.
    EXPECT_EQ(база.СписПолучить().ЕстьСтрокаС("после ускорения"), с.запросов == 1);
}

// The first case holds both offers and expects no request: the paid offer wins, and the free link
// beside it must not be clicked.
INSTANTIATE_TEST_SUITE_P(
    Случаи, УскорениеШахты,
    ::testing::Values(
        СлучайУскорения{"Платное", {{29, "<span>Ускорить за 10</span>"}, {26, кСтрокаСвободно}}, "режим_апгрейд", "", 0},
        СлучайУскорения{"Бесплатное", {{26, кСтрокаСвободно}}, "режим_апгрейд", "", 1},
        СлучайУскорения{"НиТогоНиДругого", {{30, "конец"}}, "режим_работа", "руда", 0},
        // Offers beyond the last line count as empty lines.
        СлучайУскорения{"СтраницаКороче", {{3, "конец"}}, "режим_работа", "руда", 0}));

TEST_F(БазаШахтаТест, БезОписанияНичегоНеМеняется) {
    ASSERT_TRUE(база.СтрОбновить(Стр({{0, кТитулБазы}, {28, кСтрокаСвободно}})));
    фейк::Выполнить(ПроверитьШахту(база, *сеть, *ш));
    EXPECT_EQ(ш->АренаСостояние().Состояние(), "старт");
    EXPECT_TRUE(в.запросы.empty());
}

// ---- The base's countdown ----

class Отсчёт final : public ИВремяОстат {
public:
    // A countdown that stands still: it returns the milliseconds given here, and setting or
    // resetting it changes nothing.
    explicit Отсчёт(std::int64_t мс) : мс_(мс) {}
    std::string String() override { return ДлитТекстМс(мс_); }
    ОчередьСиг& КаналСиг() override { return к_; }
    std::int64_t ПолучМилСек() override { return мс_; }
    void Сброс() override {}
    Рез<> Уст(const Время&) override { return {}; }

private:
    std::int64_t мс_;
    ОчередьСиг к_{2};
};

TEST(НаименьшийОтсчёт, ТолькоУстановленные) {
    Отсчёт ноль(0), полторы(90500), час(3600000), больше(3662000);
    EXPECT_EQ(НаименьшийОтсчёт({}), std::nullopt);
    EXPECT_EQ(НаименьшийОтсчёт({&ноль, nullptr}), std::nullopt);
    // Zero counts as not set, otherwise it would win as the smallest. Of the other two 90500 ms is
    // the smaller, and its 90.5 s are shown as 91 s, that is 00:01:31.
    EXPECT_EQ(НаименьшийОтсчёт({&час, &ноль, &полторы}), "00:01:31");
    EXPECT_EQ(НаименьшийОтсчёт({&больше, &ноль}), "01:01:02");
}

// ---- The base ----

TEST(База, СоздаётсяЗапускаетсяИКончается) {
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    ФейкАнгар ангар(&бот);
    auto& в = бот.Воркер();
    в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы},
                                         {2, кОписание},
                                         {4, Запас("ore", "Руда", "300")},
                                         {5, Запас("iron", "Железо", "40")},
                                         {2 + 26, кСтрокаСвободно}});
    // This answer has no description line, so it offers no further click, and no iron line, so
    // iron must keep the 40 read from the first page.
    в.страницы[кИ + "/" + кСвободно] = Стр({{0, кТитулБазы}, {4, Запас("ore", "Руда", "310")}});

    CaptureStderr();
    auto р = НовБаза(&ангар);
    ASSERT_TRUE(р) << р.error().текст;
    auto база = *р;
    ASSERT_NE(база->Шахта(), nullptr);
    EXPECT_EQ(база->Имя(), "База");
    // Set before the start so that the first cycle already finds 600000 ms to take over; the
    // bounds below leave 2 s for the time that passes.
    ASSERT_TRUE(база->Шахта()->ВремяОстат().Уст("00:10:00"));
    EXPECT_TRUE(фейк::Выполнить(база->Пуск()));
    Часы::Вперёд(1s);
    EXPECT_EQ(в.Сколько(кИ + "/" + кСвободно), 1u);
    EXPECT_EQ(база->Шахта()->АренаСостояние().Состояние(), "режим_апгрейд");
    EXPECT_EQ(база->Шахта()->Руда()->Получ(), 310);  // read again from the click's answer
    EXPECT_EQ(база->Шахта()->Железо()->Получ(), 40);
    // The mine's countdown became the base's.
    EXPECT_GE(база->ВремяОстат().ПолучМилСек(), 598000);
    EXPECT_LE(база->ВремяОстат().ПолучМилСек(), 600000);

    // By 121 s after the start a second cycle has fetched the page anew and clicked its free link
    // once more.
    Часы::Вперёд(120s);
    EXPECT_EQ(в.Сколько(кИ + "/" + кСвободно), 2u);

    // Cancels the base alone while the bot still runs. The second that follows lets its tasks end
    // before the requests are counted.
    база->Отмена();
    Часы::Вперёд(1s);
    const auto запросов = в.запросы.size();
    Часы::Вперёд(10min);
    EXPECT_EQ(в.запросы.size(), запросов);  // neither the base nor the mine sends anything more
    const auto лог = GetCapturedStderr();
    EXPECT_THAT(лог, HasSubstr("НовБаза(): \"alpha\"\n"));
    EXPECT_EQ(Сколько(лог, "Base.Run()\n"), 1u);
    EXPECT_EQ(Сколько(лог, "Base.runComponent()\n"), 1u);
    // Two cycles ran, matching the two clicks, while the run and its component were started once.
    EXPECT_EQ(Сколько(лог, "База.пуск()\n"), 2u);
    // There is no fixture here, so the test itself ends the bot's tasks before its local objects
    // go out of scope.
    бот.кнт.Отменить();
    Часы::Вперёд(2s);
}

}  // namespace
}  // namespace zv
