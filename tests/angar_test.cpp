// The hangar and its companions (tank statistics, tank parameters, fuel) on the virtual clock
// with the fake page fetcher.
#include "angar/angar.hpp"
#include "angar/fuel.hpp"
#include "angar/netstat.hpp"
#include "angar/tank_params.hpp"
#include "arena/arena.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <array>

namespace zv {
namespace {

// The figures a hangar page carries; a case changes one of them.
struct Поля {
    // The figures are text, not numbers, so that a case can put in something unreadable such as
    // "4.5" or "много". The defaults are what the tests expect back, for example 1250 gold and 310
    // fuel.
    std::string уровень = "12", прогресс = "45", атака = "110", броня = "120", точность = "130",
                прочность = "140", мощь = "2500", онлайн = "812", золото = "1250", серебро = "30000",
                топливо = "310";
    bool сОнлайн = true;
    bool онлайнБезСпана = false;  // the online line without its value's marker
};

// Gold, silver and fuel stand last on their lines with nothing after them, so the text put in
// decides whether the line ends in a number. The other figures are closed in by markup. The
// "power/777" link is where the tank parameter tests get their number 777.
Страница страницаАнгара(const Поля& п) {
    std::vector<std::string> с = {
        "<html><head><title>Ангар</title></head><body>",
        "<td><div class=\"value-block lh1\"><span><span><img height=\"14\" width=\"14\" "
        "src=\"/images/icons/level.png?2\"/> " + п.уровень + "</span></span></div></td>",
        "<td class=\"progr\"><div class=\"scale-block\"><div class=\"scale\" style=\"width:" + п.прогресс +
            "%;\">&nbsp;</div></div></td>",
        "<img title=\"Золото\" alt=\"Золото\" src=\"/images/icons/gold.png?2\"/> " + п.золото,
        "<img title=\"Серебро\" alt=\"Серебро\" src=\"/images/icons/silver.png?2\"/> " + п.серебро,
        "<img title=\"Топливо\" alt=\"Топливо\" src=\"/images/icons/fuel.png?2\"/> " + п.топливо,
        "<img width=\"14\" height=\"14\" src=\"/images/icons/attack.png?1\" alt=\"Атака\" title=\"Атака\"/> "
        "Атака <span class=\"green2\">" + п.атака + "</span><br/>",
        "<img width=\"14\" height=\"14\" src=\"/images/icons/armor.png?1\" alt=\"Броня\" title=\"Броня\"/> "
        "Броня <span class=\"green2\">" + п.броня + "</span><br/>",
        "<img width=\"14\" height=\"14\" src=\"/images/icons/accuracy.png?1\" alt=\"Точность\" "
        "title=\"Точность\"/> Точность <span class=\"green2\">" + п.точность + "</span><br/>",
        "<img width=\"14\" height=\"14\" src=\"/images/icons/durability.png?1\" alt=\"Прочность\" "
        "title=\"Прочность\"/> Прочность <span class=\"green2\">" + п.прочность + "</span><br/>",
        "<img src=\"/images/icons/power.png?2\" height=\"14\" width=\"14\"> <span class=\"green2\">"
        "Танковая мощь: " + п.мощь + "</span>",
        "<a class=\"simple-but border\" href=\"power/777\"><span><span>Повысить параметры</span></span></a>",
    };
    // онлайнБезСпана is looked at first and wins over сОнлайн. With both false the page has no
    // players-online line at all.
    if (п.онлайнБезСпана)
        с.push_back("<div><a href=\"/online\">Онлайн</a>: " + п.онлайн + "</div>");
    else if (п.сОнлайн)
        с.push_back("<div><a href=\"/online\">Онлайн</a>: <span class=\"yellow1\">" + п.онлайн + "</span></div>");
    с.push_back("</body></html>");
    return Страница::ИзСтрок(с);
}

class АнгарТест : public ::testing::Test {
protected:
    // Leaves a hangar that is built but not started and has no page yet. Each test puts its pages
    // in the table and then either calls one update or starts the tasks itself.
    void SetUp() override {
        auto а = НовАнгар(&бот);
        ASSERT_TRUE(а) << а.error().текст;
        ангар = std::move(*а);
        // The bot gets a plain pointer; the fixture's shared_ptr is what keeps the hangar alive
        // for the length of the test.
        бот.ангар = ангар.get();
        // Every fetch is recorded with its virtual time; pages come from the table.
        бот.Воркер().обработчик = [this](const std::string& адрес) -> Рез<Страница> {
            // The time is noted before the lookup, so a fetch that ends in 404 is recorded too.
            // The table is read anew at each fetch, which lets a test replace a page halfway.
            когда[адрес].push_back(Часы::СейчасМс());
            auto it = бот.Воркер().страницы.find(адрес);
            if (it == бот.Воркер().страницы.end()) return Ош("ВебВоркер.Получ(): code=404, status=404 Not Found");
            return it->second;
        };
    }
    // Runs while the clock, the bot and the hangar still exist. Ending the bot is not enough by
    // itself: a sleeping task notices it only when virtual time moves and wakes it.
    void TearDown() override {
        бот.Закончить();
        Часы::Вперёд(61s);  // every task sees the bot's end
    }
    // The table is keyed by the full address, so the game's prefix is added here. A second call
    // for the same path replaces the page.
    void страница(const std::string& путь, Страница с) { бот.Воркер().страницы[фейк::кИгра + путь] = std::move(с); }
    // Counts requests for exactly this address: "/pimp/777/2" does not count towards "/pimp/777".
    std::size_t сколько(const std::string& путь) { return бот.Воркер().Сколько(фейк::кИгра + путь); }

    // Members are destroyed in reverse order, so the clock, declared first, outlives the bot and
    // the hangar that run on it.
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    std::shared_ptr<ИАнгар> ангар;
    std::map<std::string, std::vector<std::int64_t>> когда;
};

TEST_F(АнгарТест, НовыйАнгарИПараметры) {
    EXPECT_EQ(ангар->Имя(), "Ангар");
    EXPECT_EQ(ангар->АренаСостояние().Состояние(), "старт");
    const std::pair<ИСтатПарам, const char*> имена[] = {
        {ангар->Золото(), "gold"},          {ангар->Уровень(), "level"},
        {ангар->Прогресс(), "progress"},    {ангар->ИгрокиОнлайн(), "online"},
        {ангар->СереброВсего(), "silver_all"}, {ангар->СереброЗаработаноСессия(), "silver_online"},
        {ангар->Топливо(), "fuel"},
    };
    for (const auto& [п, имя] : имена) {
        ASSERT_NE(п, nullptr) << имя;
        EXPECT_EQ(п->Имя(), имя);
    }
    EXPECT_NE(ангар->База(), nullptr);
}

// The rows share one hangar and their order matters: a refused tail must leave the value of the
// row before. "99</span>" keeps 1250, then "77" is taken, and "88 <b>" and the empty tail keep 77.
TEST_F(АнгарТест, ЗолотоТолькоЕслиДоКонцаСтрокиЧисло) {
    struct {
        const char* хвост;
        std::int64_t ждём;
    } const случаи[] = {{"1250", 1250}, {"99</span>", 1250}, {"77", 77}, {"88 <b>", 77}, {"", 77}};
    for (const auto& с : случаи) {
        Поля п;
        п.золото = с.хвост;
        п.серебро = с.хвост;
        страница("/angar", страницаАнгара(п));
        фейк::Выполнить(ангар->РесурсыОбновить());
        EXPECT_EQ(ангар->Золото()->Получ(), с.ждём) << с.хвост;
        EXPECT_EQ(ангар->СереброВсего()->Получ(), с.ждём) << с.хвост;  // set directly, not counted
        EXPECT_EQ(ангар->СереброЗаработаноСессия()->Получ(), 0);
    }
}

// The second page has a well-formed gold line with 5, but its title is "База". The hangar must
// refuse the whole page, so the earlier 1250 stays.
TEST_F(АнгарТест, ЧужаяСтраницаНеМеняетЗолото) {
    страница("/angar", страницаАнгара({}));
    фейк::Выполнить(ангар->РесурсыОбновить());
    ASSERT_EQ(ангар->Золото()->Получ(), 1250);
    auto чужая = Страница::ИзСтрок({"<title>База</title>",
                                    "<img title=\"Золото\" alt=\"Золото\" src=\"/images/icons/gold.png?2\"/> 5"});
    страница("/angar", чужая);
    фейк::Выполнить(ангар->РесурсыОбновить());
    EXPECT_EQ(ангар->Золото()->Получ(), 1250);
}

// The first sight of silver, 1000, is only a starting point and earns nothing. 1500 adds 500; the
// fall to 1200 takes nothing away; 1300 is measured from 1200, not from the peak of 1500, and so
// adds 100 to make 600.
TEST_F(АнгарТест, СереброСчитаетТолькоПрирост) {
    struct {
        std::int64_t видим, всего, заработано;
    } const шаги[] = {{1000, 1000, 0}, {1500, 1500, 500}, {1200, 1200, 500}, {1300, 1300, 600}};
    for (const auto& ш : шаги) {
        ангар->СереброОбновить(ш.видим);
        EXPECT_EQ(ангар->СереброВсего()->Получ(), ш.всего) << ш.видим;
        EXPECT_EQ(ангар->СереброЗаработаноСессия()->Получ(), ш.заработано) << ш.видим;
    }
}

TEST_F(АнгарТест, ОшибкаСтатистикиТанкаОтмечаетТолькоБота) {
    Поля п;
    // Durability is read before fuel, so this one bad figure cuts the update short and fuel stays
    // at 0.
    п.прочность = "abc";
    страница("/angar", страницаАнгара(п));
    // The bot has to be logged in and started, or its health could not come back as "играет" once
    // the page reads well again.
    бот.здоровье.Вошёл();
    бот.здоровье.Запущен(true);
    // A single bad read is not enough to mark the bot; the failure has to repeat this many times.
    for (int i = 0; i < кПромаховДоНечитаемой; ++i) фейк::Выполнить(ангар->Обновить());
    EXPECT_EQ(бот.серв.отмен, 0);
    EXPECT_EQ(ангар->Топливо()->Получ(), 0);  // fuel is not read after the failure
    const auto с = бот.здоровье.Снимок();
    EXPECT_EQ(с.здоровье, ВидЗдоровья::страницаНечитаема);
    EXPECT_NE(с.причина.find("in find body"), std::string::npos) << с.причина;
    // One good read is enough to clear the mark.
    п.прочность = "140";
    страница("/angar", страницаАнгара(п));
    фейк::Выполнить(ангар->Обновить());
    EXPECT_EQ(бот.здоровье.Снимок().здоровье, ВидЗдоровья::играет);
}

TEST_F(АнгарТест, ОбновитьЧитаетТопливо) {
    страница("/angar", страницаАнгара({}));
    фейк::Выполнить(ангар->Обновить());
    EXPECT_EQ(бот.серв.отмен, 0);
    EXPECT_EQ(ангар->Топливо()->Получ(), 310);
    EXPECT_EQ(ангар->ИгрокиОнлайн()->Получ(), 812);
}

TEST_F(АнгарТест, ЗапущенныйАнгарГрузитСтраницуРазВМинуту) {
    страница("/angar", страницаАнгара({}));
    auto р = фейк::Выполнить(ангар->Пуск());
    ASSERT_TRUE(р) << р.error().текст;
    Часы::Вперёд(1s);
    auto было = сколько("/angar");
    EXPECT_GE(было, 1u);
    EXPECT_EQ(ангар->Золото()->Получ(), 1250);
    for (int минута = 1; минута <= 10; ++минута) {
        // The extra second puts each step past the minute mark, so every step must show at least
        // one new load.
        Часы::Вперёд(61s);
        auto стало = сколько("/angar");
        EXPECT_GT(стало, было) << минута;
        было = стало;
    }
    EXPECT_EQ(бот.серв.отмен, 0);
    // The steps add up to 611 virtual seconds, and the limit comes to 22 loads. It leaves room for
    // two loads a minute, so it catches a runaway loop without fixing the exact schedule.
    EXPECT_LE(было, 1u + 1u + 2u * 10u);  // no flood: about one reload a minute
}

// ---- Tank statistics ----

struct СлучайСтаты {
    // Becomes part of the test's name, so it must be unique and hold only Latin letters, digits or
    // underscores, as googletest requires.
    const char* имя;
    Поля поля;
    // Compared with the whole error chain, line breaks and tabs included, so rewording any link of
    // the chain breaks the row.
    const char* ошибка;  // nullptr: Update succeeds
    // level, progress, attack, armour, accuracy, durability, power, online after Update
    std::array<std::int64_t, 8> ждём;
    bool нечитаема = false;  // the page misses the players-online line
};

// Lets a table row change one field within its initializer. It takes a plain function pointer, so
// the lambdas passed to it cannot capture anything.
Поля поляС(void (*f)(Поля&)) {
    Поля п;
    f(п);
    return п;
}

// The expected figures stand in the order in which they are read. A figure that is not a number
// stops the update: those before it keep their values, it and those after it stay 0. With armour
// "-", for example, attack is 110 but accuracy is 0. Level is the exception: "x" leaves it at 0
// without an error and reading goes on.
const СлучайСтаты кСлучаиСтаты[] = {
    {"AllNumbers", {}, nullptr, {12, 45, 110, 120, 130, 140, 2500, 812}},
    {"LevelNotNumberNoError", поляС([](Поля& п) { п.уровень = "x"; }), nullptr, {0, 45, 110, 120, 130, 140, 2500, 812}},
    {"ProgressNotNumber", поляС([](Поля& п) { п.прогресс = "4.5"; }),
     "NetStat.Update(): in find level progress, err=\n\t"
     "NetStat.findLevelProgress(): progress(4.5) not number, err=\n\tparsing \"4.5\": invalid syntax",
     {12, 0, 0, 0, 0, 0, 0, 0}},
    {"ArmorNotNumber", поляС([](Поля& п) { п.броня = "-"; }),
     "NetStat.Update(): in find woll, err=\n\tNetStat.findArmor(): armor(-) not number, err=\n\tparsing \"-\": invalid syntax",
     {12, 45, 110, 0, 0, 0, 0, 0}},
    {"AccuracyNotNumber", поляС([](Поля& п) { п.точность = "1 30"; }),
     "NetStat.Update(): in find woll, err=\n\tNetStat.findFyne(): fyne(1 30) not number, err=\n\t"
     "parsing \"1 30\": invalid syntax",
     {12, 45, 110, 120, 0, 0, 0, 0}},
    {"DurabilityNotNumber", поляС([](Поля& п) { п.прочность = "abc"; }),
     "NetStat.Update(): in find body, err=\n\tNetStat.findHard(): hard(abc) not number, err=\n\t"
     "parsing \"abc\": invalid syntax",
     {12, 45, 110, 120, 130, 0, 0, 0}},
    {"PowerNotNumber", поляС([](Поля& п) { п.мощь = "2 500"; }),
     "NetStat.Update(): in find power, err=\n\tNetStat.findPower(): power(2 500) not number, err=\n\t"
     "parsing \"2 500\": invalid syntax",
     {12, 45, 110, 120, 130, 140, 0, 0}},
    {"OnlineNotNumber", поляС([](Поля& п) { п.онлайн = "много"; }),
     "NetStat.Update(): in find online, err=\n\tNetStat.findOnline(): online(0) not number, err=\n\t"
     "parsing \"много\": invalid syntax",
     {12, 45, 110, 120, 130, 140, 2500, 0}},
    {"NoOnlineMarksBot", поляС([](Поля& п) { п.сОнлайн = false; }), nullptr,
     {12, 45, 110, 120, 130, 140, 2500, 0}, true},
    {"OnlineWithoutPrefixMarksBot", поляС([](Поля& п) { п.онлайнБезСпана = true; }), nullptr,
     {12, 45, 110, 120, 130, 140, 2500, 0}, true},
};

class NetStatСлучай : public ::testing::TestWithParam<СлучайСтаты> {};

TEST_P(NetStatСлучай, Update) {
    const auto& сл = GetParam();
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    auto а = НовАнгар(&бот);
    ASSERT_TRUE(а);
    бот.ангар = а->get();
    auto нс = NewNetStat(&бот);
    ASSERT_TRUE(нс);
    // The page is handed straight to the hangar, with no fetch and no running task, so only Update
    // can change the figures checked below.
    ASSERT_TRUE((*а)->СтрОбновить(страницаАнгара(сл.поля)));
    auto р = (*нс)->Update();
    if (сл.ошибка) {
        ASSERT_FALSE(р);
        EXPECT_EQ(р.error().текст, сл.ошибка);
    } else {
        EXPECT_TRUE(р) << р.error().текст;
    }
    auto& ст = бот.Стата();
    const std::array<std::int64_t, 8> есть = {
        (*а)->Уровень()->Получ(), (*а)->Прогресс()->Получ(), ст.Атака()->Получ(),    ст.Броня()->Получ(),
        ст.Точность()->Получ(),   ст.Прочность()->Получ(),   ст.Мощь()->Получ(), (*а)->ИгрокиОнлайн()->Получ()};
    EXPECT_EQ(есть, сл.ждём);
    // One bot's page never stops the server; a line that keeps missing marks the bot.
    бот.здоровье.Вошёл();
    бот.здоровье.Запущен(true);
    // Counts from 1 because the call checked above was the first, which makes
    // кПромаховДоНечитаемой updates in all.
    for (int i = 1; i < кПромаховДоНечитаемой; ++i) (void)(*нс)->Update();
    const auto с = бот.здоровье.Снимок();
    // Rows with a parse error also expect "играет": Update called directly just returns the error.
    // The mark for such errors shows up when the hangar's own Обновить is repeated, as tested
    // above.
    EXPECT_EQ(с.здоровье, сл.нечитаема ? ВидЗдоровья::страницаНечитаема : ВидЗдоровья::играет) << с.причина;
    EXPECT_EQ(бот.серв.отмен, 0);
    бот.Закончить();
    Часы::Вперёд(2s);
}

INSTANTIATE_TEST_SUITE_P(Страницы, NetStatСлучай, ::testing::ValuesIn(кСлучаиСтаты),
                         [](const auto& и) { return std::string(и.param.имя); });

// A hangar that has not loaded a page is not a page with lines missing: Update succeeds and no
// miss is counted, however often it is repeated.
TEST(NetStat, НеПрочитанныйАнгарНичегоНеОтмечает) {
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    auto а = НовАнгар(&бот);
    ASSERT_TRUE(а);
    бот.ангар = а->get();
    бот.здоровье.Вошёл();
    бот.здоровье.Запущен(true);
    for (int i = 0; i < кПромаховДоНечитаемой; ++i) EXPECT_TRUE((*NewNetStat(&бот))->Update());
    EXPECT_EQ(бот.серв.отмен, 0);
    EXPECT_EQ(бот.здоровье.Снимок().здоровье, ВидЗдоровья::играет);
    EXPECT_EQ(NewNetStat(nullptr).error().текст, "NewNetStat(): IBot == nil");
    бот.Закончить();
    Часы::Вперёд(2s);
}

// ---- Fuel ----

TEST_F(АнгарТест, ТопливоРастётНаЧетыреВМинутуИЧитаетсяСоСтраницы) {
    auto т = НовТопливо(ангар.get());
    ASSERT_TRUE(т);
    auto& топливо = **т;
    топливо.Fuel()->Уст(100);
    топливо.Пуск(nullptr);
    // Four units a minute: 100 becomes 104 after 60 seconds.
    Часы::Вперёд(60s);
    EXPECT_EQ(топливо.Fuel()->Получ(), 104);

    struct {
        const char* знач;
        std::int64_t ждём;
    } const случаи[] = {{"310", 310}, {"", 310}, {"много", 310}, {"42", 42}};
    // The clock stands still in this loop, so growth cannot blur the result and each change comes
    // from the page. An empty or non-numeric value keeps the 310 read before it.
    for (const auto& с : случаи) {
        Поля п;
        п.топливо = с.знач;
        ASSERT_TRUE(ангар->СтрОбновить(страницаАнгара(п)));
        топливо.Обновить();
        EXPECT_EQ(топливо.Fuel()->Получ(), с.ждём) << с.знач;
    }
    // The title alone is enough for the hangar to accept the page, so this reaches the case of a
    // missing fuel line.
    ASSERT_TRUE(ангар->СтрОбновить(Страница::ИзСтрок({"<title>Ангар</title>"})));
    топливо.Обновить();  // no fuel line: logged, value kept
    EXPECT_EQ(топливо.Fuel()->Получ(), 42);
    EXPECT_EQ(НовТопливо(nullptr).error().текст, "NewFuel(): IAngar == nil");
    бот.Закончить();
    Часы::Вперёд(15s);  // Run ends with the bot
}

// ---- Tank parameters ----

TEST_F(АнгарТест, УлучшениеБезКнопкиПятьПопытокЗатемПятьМинут) {
    страница("/angar", страницаАнгара({}));
    // The only button leads to 778 while the tank's own number is 777, so it must not be pressed
    // and each attempt finds nothing.
    страница("/pimp/777", Страница::ИзСтрок({"<title>Улучшение</title>", "<a class=\"simple-but border mb5\" href=\"778/1\">"}));
    auto т = НовТанкПараметры(&бот);
    ASSERT_TRUE(т);
    const auto старт = Часы::СейчасМс();
    (*т)->Пуск();
    // Stops 100 ms short of the 4 second delay before the first fetch.
    Часы::Вперёд(3900ms);
    EXPECT_EQ(сколько("/angar"), 0u);
    // Now at 5900 ms, past all five attempts, which fall at 4000, 4350, 4700, 5050 and 5400 ms.
    Часы::Вперёд(2s);
    EXPECT_EQ(сколько("/angar"), 1u);
    EXPECT_EQ((*т)->Номер(), "777");
    // The reference stays valid as the map grows, so the later checks see new fetches through it
    // without another lookup.
    const auto& моменты = когда[std::string(фейк::кИгра) + "/pimp/777"];
    ASSERT_EQ(моменты.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(моменты[i] - старт, 4000 + 350 * static_cast<std::int64_t>(i)) << i;
    // The clock reaches 304900 ms. The sixth attempt is due at 4000 + 5 * 350 + 300000 = 305750
    // ms, so there are still five; the next second takes the clock past it.
    Часы::Вперёд(299s);
    EXPECT_EQ(моменты.size(), 5u);
    Часы::Вперёд(1s);
    ASSERT_EQ(моменты.size(), 6u);
    EXPECT_EQ(моменты[5] - старт, 4000 + 5 * 350 + 300000);
    EXPECT_EQ(бот.серв.отмен, 0);
}

TEST_F(АнгарТест, УлучшениеНажимаетПервуюКнопкуСвоегоНомера) {
    страница("/angar", страницаАнгара({}));
    страница("/pimp/777", Страница::ИзСтрок({"<title>Улучшение</title>",
                                             "<a class=\"simple-but border mb5\" href=\"777/2\">",
                                             "<a class=\"simple-but border mb5\" href=\"777/3\">"}));
    // The table keeps serving the same two-button page after the press, so the next round finds
    // the same first button again.
    страница("/pimp/777/2", Страница::ИзСтрок({"<title>Улучшение</title>"}));
    auto т = НовТанкПараметры(&бот);
    ASSERT_TRUE(т);
    (*т)->Пуск();
    Часы::Вперёд(5s);
    EXPECT_EQ(сколько("/pimp/777"), 1u);
    EXPECT_EQ(сколько("/pimp/777/2"), 1u);
    EXPECT_EQ(сколько("/pimp/777/3"), 0u);
    // A press ends the round at once, with no repeat after 350 ms. The next round comes five
    // minutes later, at about 304 s, and the clock now stands at 305 s.
    Часы::Вперёд(300s);
    EXPECT_EQ(сколько("/pimp/777"), 2u);
    EXPECT_EQ(сколько("/pimp/777/2"), 2u);
}

TEST_F(АнгарТест, БезСобственногоНомераПробуетСнова) {
    // The title makes it a valid hangar page, but without the "power/" link there is no number to
    // work with.
    страница("/angar", Страница::ИзСтрок({"<title>Ангар</title>"}));
    auto т = НовТанкПараметры(&бот);
    ASSERT_TRUE(т);
    (*т)->Пуск();
    Часы::Вперёд(5s);
    EXPECT_EQ(сколько("/angar"), 1u);
    // Growing pauses: 1, 2 and 4 minutes; the server goes on.
    for (auto [через, всего] : {std::pair{60s, 2u}, {120s, 3u}, {240s, 4u}}) {
        // With the first try at 4 s, the retries fall at 64, 184 and 424 s; the clock is read at
        // 65, 185 and 425 s, one second after each.
        Часы::Вперёд(через);
        EXPECT_EQ(сколько("/angar"), всего);
    }
    EXPECT_EQ(бот.серв.отмен, 0);
    // Without a number no improvement address may be requested, not even an incomplete one.
    for (const auto& а : бот.Воркер().запросы) EXPECT_EQ(а.find("/pimp/"), std::string::npos) << а;
    EXPECT_EQ(НовТанкПараметры(nullptr).error().текст, "НовТанкПараметры(): ИБот == nil");
}

}  // namespace
}  // namespace zv
