// The events journal and the charts' points: kept in the store, bounded, read back after a
// restart; a bot's health tells the journal of its changes once each.
#include "server/alerts.hpp"
#include "server/charts.hpp"
#include "server/events.hpp"

#include "fakes.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <set>

namespace zv {
namespace {

// Reads the fake store's map directly, so the count shows what was really persisted, whatever the
// tested object holds in memory.
std::size_t ключей(const фейк::Хранилище& х, std::string_view префикс) {
    return static_cast<std::size_t>(std::ranges::count_if(
        х.данные, [&](const auto& п) { return std::string_view(п.first).starts_with(префикс); }));
}

// Members are destroyed in reverse order, so the virtual clock outlives the server. Journals are
// locals of the tests and go before both.
class СобытияТест : public ::testing::Test {
protected:
    ВиртуальныеЧасы вч;
    фейк::Сервер серв;
};

// The bytes the journal holds in the store: its keys and values.
std::int64_t байтЖурнала(const фейк::Хранилище& х) {
    std::int64_t н = 0;
    for (const auto& [к, з] : х.данные)
        if (к.starts_with("/events/")) н += static_cast<std::int64_t>(к.size() + з.size());
    return н;
}

TEST_F(СобытияТест, ПереживаютПерезапускНовыеСверху) {
    {
        auto ж = НовСобытия(&серв);
        for (int i = 1; i <= 3000; ++i) {
            ж->Записать(i % 2 ? 1 : 2, i % 2 ? "alpha" : "beta", i % 3 ? "built" : "login", std::to_string(i));
            Часы::Вперёд(1s);
        }
    }
    auto ж = НовСобытия(&серв);  // the next start reads them back
    auto все = ж->Найти(0, "", 100000);
    ASSERT_EQ(все.size(), 3000u);
    EXPECT_EQ(все.front().текст, "3000");  // the newest first
    EXPECT_EQ(все.back().текст, "1");
    auto бетаВход = ж->Найти(2, "login", 3);
    ASSERT_EQ(бетаВход.size(), 3u);
    for (const auto& с : бетаВход) {
        EXPECT_EQ(с.имя, "beta");
        EXPECT_EQ(с.вид, "login");
    }
    ж->Записать(1, "alpha", "built", std::string(1000, 'x'));
    EXPECT_LE(ж->Найти(1, "built", 1).front().текст.size(), 310u);  // long texts are cut
    EXPECT_EQ(СловаСобытия("login_failed"), "вход не удался");
    // The journal's own count of its share agrees with the store's.
    EXPECT_EQ(ж->Отобрать({}).байт, байтЖурнала(серв.хран));
}

TEST_F(СобытияТест, ПредельныеРазмерИВозраст) {
    auto ж = НовСобытия(&серв, {.дней = 7, .байт = 50'000});
    for (int i = 1; i <= 2000; ++i) ж->Записать(i, "bot", "login", fmt::format("событие {}", i));
    const auto стр = ж->Отобрать({});
    EXPECT_LE(стр.байт, 50'000);
    EXPECT_EQ(стр.байт, байтЖурнала(серв.хран));
    const auto все = ж->Найти(0, "", 100000);
    ASSERT_FALSE(все.empty());
    EXPECT_EQ(все.front().текст, "событие 2000");  // the oldest went first
    EXPECT_GT(все.back().бот, 1);
    // Older than the days kept: gone at the next write.
    Часы::Вперёд(std::chrono::hours(24 * 7 + 1));
    ж->Записать(1, "bot", "login", "новое");
    ASSERT_EQ(ж->Найти(0, "", 100000).size(), 1u);
    EXPECT_EQ(байтЖурнала(серв.хран), ж->Отобрать({}).байт);
}

TEST_F(СобытияТест, ОбычныеСворачиваютсяВСчётЗаЧас) {
    const auto начало = Часы::СейчасМс() / 3'600'000 * 3'600'000 + 3'600'000;
    Часы::Вперёд(std::chrono::milliseconds(начало - Часы::СейчасМс()));
    {
        auto ж = НовСобытия(&серв);
        for (int i = 0; i < 30; ++i) ж->Записать(1, "alpha", "collected", "шахта");
        for (int i = 0; i < 10; ++i) ж->Записать(1, "alpha", "production", "шахта: руда");
        ж->Записать(1, "alpha", "battle", "выстрелов 12");
        ж->Сбросить();
        for (int i = 0; i < 5; ++i) ж->Записать(1, "alpha", "collected", "шахта");
        ж->Сбросить();
    }
    auto ж = НовСобытия(&серв);  // a restart in the same hour: the counts go on
    Часы::Вперёд(10min);
    for (int i = 0; i < 7; ++i) ж->Записать(1, "alpha", "collected", "шахта");
    ж->Сбросить();
    const auto все = ж->Найти(0, "", 100);
    ASSERT_EQ(все.size(), 2u);  // the battle and one hour
    EXPECT_EQ(все[1].вид, "battle");
    const auto& час = все[0].вид == "hour" ? все[0] : все[1];
    EXPECT_EQ(час.мс, начало);
    EXPECT_EQ(час.текст, "собрано ×42, производство начато ×10");
    // A routine kind finds the hours that count it.
    EXPECT_EQ(ж->Найти(0, "collected", 100).size(), 1u);
    EXPECT_EQ(ж->Найти(0, "reward", 100).size(), 0u);
    EXPECT_EQ(ключей(серв.хран, "/events/"), 2u);
}

// The minute's task writes a farm's hours a slice at a time, and every one of them: 600 bots'
// last hour and this one, the last hour's folds leaving memory at the hour after.
TEST_F(СобытияТест, ЧасыФермыПишутсяПоЧастям) {
    constexpr int кБотов = 600;
    const auto час = Часы::СейчасМс() / 3'600'000 * 3'600'000 + 3'600'000;
    Часы::Вперёд(std::chrono::milliseconds(час - 30'000 - Часы::СейчасМс()));
    auto ж = НовСобытия(&серв);
    ж->Пуск();
    auto собрали = [&] {
        for (int б = 1; б <= кБотов; ++б) ж->Записать(б, fmt::format("bot{}", б), "collected", "шахта");
    };
    собрали();
    Часы::Вперёд(40s);  // into the next hour, before the task's minute
    собрали();
    собрали();
    Часы::Вперёд(25s);
    EXPECT_EQ(ключей(серв.хран, "/events/"), 2u * кБотов);
    const auto часы = ж->Найти(0, "collected", 10'000);
    ASSERT_EQ(часы.size(), 2u * кБотов);
    std::set<std::pair<std::int64_t, БотНомер>> места;
    for (const auto& е : часы) {
        места.emplace(е.мс, е.бот);
        EXPECT_EQ(е.текст, е.мс == час ? "собрано ×2" : "собрано ×1") << е.бот;
    }
    EXPECT_EQ(места.size(), 2u * кБотов);
    // Two hours on, the last hour's counts stay as they were written.
    Часы::Вперёд(std::chrono::hours(2));
    EXPECT_EQ(ключей(серв.хран, "/events/"), 2u * кБотов);
    серв.кнт.Отменить();  // the task ends before the journal goes
    Часы::Вперёд(1min);
}

TEST_F(СобытияТест, ПрежнийВидЖурналаПереносится) {
    const auto тогда = Часы::СейчасМс() - 3'600'000;
    серв.хран.данные["/events/0000000000000007"] =
        fmt::format(R"({{"t":{},"bot":3,"name":"gamma","kind":"login","text":"x"}})", тогда);
    серв.хран.данные["/events/0000000000000008"] = "не json";
    auto ж = НовСобытия(&серв);
    const auto все = ж->Найти(0, "", 10);
    ASSERT_EQ(все.size(), 1u);
    EXPECT_EQ(все[0].мс, тогда);
    EXPECT_EQ(все[0].имя, "gamma");
    EXPECT_EQ(ключей(серв.хран, "/events/0000000000000"), 0u);
}

// A day of a farm of 1,000 bots, restarted every 20 minutes: the adds and logins of its first
// hour are found by date range, page after page backwards, and the journal stays in its bound.
TEST_F(СобытияТест, ДеньФермыТысячиБотов) {
    constexpr int кБотов = 1000;
    const ПределыСобытий пределы{.дней = 7, .байт = 16ll << 20};
    const auto начало = Часы::СейчасМс();
    auto ж = НовСобытия(&серв, пределы);
    for (int б = 1; б <= кБотов; ++б) {
        ж->Записать(б, fmt::format("bot{}", б), "added", "");
        ж->Записать(б, fmt::format("bot{}", б), "login", "");
    }
    for (int минута = 1; минута <= 24 * 60; ++минута) {
        Часы::Вперёд(1min);
        if (минута % 20 == 0) {
            ж->Сбросить();
            ж = НовСобытия(&серв, пределы);  // the timed restart
            for (int б = 1; б <= кБотов; ++б) {
                ж->Записать(б, fmt::format("bot{}", б), "resumed", "");
                ж->Записать(б, fmt::format("bot{}", б), "started", "");
            }
        }
        // Every bot collects and starts production each minute and fights twice an hour.
        for (int б = 1; б <= кБотов; ++б) {
            ж->Записать(б, fmt::format("bot{}", б), "collected", "шахта");
            ж->Записать(б, fmt::format("bot{}", б), "production", "шахта: руда");
            if ((минута + б) % 30 == 0) ж->Записать(б, fmt::format("bot{}", б), "battle", "выстрелов 9");
        }
        if (минута % 5 == 0) ж->Сбросить();
    }
    ж->Сбросить();
    // The first hour's adds by date range, a page of 200 at a time, backwards.
    ОтборСобытий о;
    о.сМс = начало;
    о.доМс = начало + 3'600'000;
    о.вид = "added";
    std::set<БотНомер> добавлены;
    int страниц = 0;
    for (;;) {
        const auto стр = ж->Отобрать(о);
        ++страниц;
        for (const auto& е : стр.события) добавлены.insert(е.бот);
        if (!стр.ещё) break;
        о.доМс = стр.события.back().мс;
        о.доНомера = стр.события.back().номер;
    }
    EXPECT_EQ(добавлены.size(), static_cast<std::size_t>(кБотов));
    EXPECT_EQ(страниц, 5);
    о = {};
    о.сМс = начало;
    о.доМс = начало + 3'600'000;
    о.вид = "login";
    о.сколько = 5000;
    EXPECT_EQ(ж->Отобрать(о).события.size(), static_cast<std::size_t>(кБотов));
    const auto байт = ж->Отобрать({}).байт;
    EXPECT_LE(байт, пределы.байт);
    EXPECT_EQ(байт, байтЖурнала(серв.хран));
    std::cout << "a day of 1,000 bots: the journal holds " << ключей(серв.хран, "/events/") << " records, " << байт
              << " bytes\n";
}

TEST(СобытияМомент, ИзТекста) {
    const std::vector<std::pair<std::string, bool>> случаи = {
        {"1700000000000", true}, {"2026-12-20", true}, {"2026-12-20T12:00", true}, {"2026-12-20 12:00:05", true},
        {"2026-13-01", false},   {"вчера", false},     {"", false},                {"2026-12", false},
    };
    for (const auto& [т, есть] : случаи) EXPECT_EQ(МоментИзТекста(т).has_value(), есть) << т;
    EXPECT_EQ(*МоментИзТекста("2026-12-20T12:00") - *МоментИзТекста("2026-12-20"), 12 * 3'600'000);
    EXPECT_EQ(*МоментИзТекста("1700000000000"), 1700000000000);
}

// Each call below either changes the state, which gives one event, or repeats it, which gives
// none. The final list checks both the events and their order.
TEST_F(СобытияТест, ЗдоровьеСообщаетПеременыПоРазу) {
    // Declared before the health object because the observer keeps a reference to it.
    std::vector<std::string> виды;
    ЗдоровьеБота з;
    з.Наблюдать([&](std::string_view вид, std::string текст) { виды.push_back(std::string(вид) + ":" + текст); });
    з.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    з.ВходНеУдался(ПричинаВхода::отказ, "e", 0);  // the same reason again: no second event
    // Still a failed login, but for a new reason, so it counts as a change.
    з.ВходНеУдался(ПричинаВхода::сайт, "e", 0);
    з.Вошёл();
    з.Вошёл();
    з.СессияПотеряна();
    // A login after a lost session carries its own text, unlike the first login, whose text is
    // empty.
    з.Вошёл();
    // Goes two misses past the limit, yet "page_unreadable" may appear once.
    for (int i = 0; i < кПромаховДоНечитаемой + 2; ++i) з.Промах("Шахта", "нет заголовка");
    з.Запущен(true);
    з.Остановлен();
    з.Остановлен();
    EXPECT_THAT(виды, ::testing::ElementsAre("login_failed:игра не приняла логин или пароль",
                                             "login_failed:игровой сайт не отвечает", "login:",
                                             "session_lost:игра завершила сессию", "login:заново, после потери сессии",
                                             "page_unreadable:Шахта: нет заголовка", "started:", "stopped:"));
}

TEST_F(СобытияТест, ТочкаВМинутуСемьДней) {
    struct ПустаяФерма final : ИБотоФерма {
        Задача<Рез<>> BotStart(БотНомер) override { co_return Рез<>{}; }
        std::shared_ptr<ИБот> Get(БотНомер) override { return nullptr; }
        std::vector<std::shared_ptr<ИБот>> ListBot() override { return {}; }
        Задача<Рез<>> НовБот(std::string, std::string, bool) override { co_return Рез<>{}; }
        bool ЕстьЛогин(const std::string&) override { return false; }
        Задача<Рез<>> Перезапустить(БотНомер) override { co_return Рез<>{}; }
        Задача<Рез<>> Удалить(БотНомер) override { co_return Рез<>{}; }
    } ферма;
    // The fake server dereferences this pointer in ServBots, so it must be set before the charts
    // ask for the farm.
    серв.ферма = &ферма;
    {
        Графики г(&серв);
        г.Пуск();
        Часы::Вперёд(3min);
        ASSERT_EQ(г.Точки(0).size(), 3u);
        // The start mark belongs to the first point after a start; later points of the same run
        // don't carry it.
        EXPECT_TRUE(г.Точки(0)[0].старт);
        EXPECT_FALSE(г.Точки(0)[1].старт);
        Часы::Вперёд(std::chrono::seconds(кГрафикиХранятсяСек));
        // Seven days later the first points have gone, from the store too.
        const auto точки = г.Точки(0);
        // Both ends of the window are kept, hence the extra one: seven days are 604800 s, so
        // 604800 / 60 + 1 = 10081 points.
        EXPECT_EQ(точки.size(), static_cast<std::size_t>(кГрафикиХранятсяСек / 60) + 1);
        EXPECT_EQ(ключей(серв.хран, "/chart/"), точки.size());
        // Ends the server's context and gives the charts' task a minute of virtual time to see it
        // before the object is destroyed at the end of the block.
        серв.кнт.Отменить();
        Часы::Вперёд(1min);
    }
    Графики г(&серв);  // the next start reads them back and marks its own first point
    EXPECT_EQ(г.Точки(0).size(), ключей(серв.хран, "/chart/"));
    // Called directly instead of through Пуск, as the server's context has already ended. The
    // start mark has to come from the new object, not from the points it read back.
    г.Отметить();
    EXPECT_TRUE(г.Точки(0).back().старт);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Bots whose health a test sets, in a farm the alerts look at.
class ОповещенияТест : public ::testing::Test {
protected:
    // Keeps the bots under their fake type so that tests can set their health; ListBot hands them
    // out as the interface.
    struct Ферма final : ИБотоФерма {
        std::vector<std::shared_ptr<фейк::Бот>> боты;
        Задача<Рез<>> BotStart(БотНомер) override { co_return Рез<>{}; }
        std::shared_ptr<ИБот> Get(БотНомер) override { return nullptr; }
        std::vector<std::shared_ptr<ИБот>> ListBot() override { return {боты.begin(), боты.end()}; }
        Задача<Рез<>> НовБот(std::string, std::string, bool) override { co_return Рез<>{}; }
        bool ЕстьЛогин(const std::string&) override { return false; }
        Задача<Рез<>> Перезапустить(БотНомер) override { co_return Рез<>{}; }
        Задача<Рез<>> Удалить(БотНомер) override { co_return Рез<>{}; }
    };
    // Four healthy bots make each one exactly a quarter of the farm, which puts the 0.25 limit
    // within reach of whole bots.
    ОповещенияТест() {
        for (int i = 1; i <= 4; ++i) {
            auto б = std::make_shared<фейк::Бот>("bot" + std::to_string(i), i);
            б->здоровье.Вошёл();
            б->здоровье.Запущен(true);
            ферма.боты.push_back(б);
        }
        серв.ферма = &ферма;
    }
    std::unique_ptr<Оповещения> Новые() {
        // The sender records the "kind" of each message and reports success. Calling this again
        // builds a new object on the same server and store, which is how a test plays a restart.
        return std::make_unique<Оповещения>(&серв, 0.25, [this](std::string json) -> Задача<Рез<>> {
            виды.push_back(nlohmann::json::parse(json)["kind"]);
            co_return Рез<>{};
        });
    }
    void Шаг(Оповещения& о) { фейк::Выполнить(о.Шаг()); }
    // Changes all four bots at once, so the trouble looks like the site's and not like one bot's.
    void СайтНеОтвечает(bool да) {
        for (auto& б : ферма.боты)
            if (да) б->здоровье.ОшибкаЗагрузки("code=503", true);
            else б->здоровье.СтраницаПолучена();
    }

    ВиртуальныеЧасы вч;
    фейк::Сервер серв;
    Ферма ферма;
    std::vector<std::string> виды;
};

TEST_F(ОповещенияТест, СайтИБотыПоРазуВДесятьМинут) {
    auto о = Новые();
    Шаг(*о);
    EXPECT_TRUE(виды.empty());
    СайтНеОтвечает(true);
    Шаг(*о);
    Шаг(*о);  // still down: nothing new
    СайтНеОтвечает(false);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"site_down", "site_up"}));
    СайтНеОтвечает(true);
    Шаг(*о);  // down again within ten minutes of the last "site_down": not sent
    EXPECT_EQ(виды.size(), 2u);
    СайтНеОтвечает(false);
    Часы::Вперёд(11min);
    // One bot of four in trouble is a quarter, not more; two are.
    ферма.боты[0]->здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    // This step sends "site_up", although the "site_down" before it was held back. The failing bot
    // adds nothing: 1 / 4 = 0.25 is not above the limit.
    Шаг(*о);
    EXPECT_EQ(виды.size(), 3u);
    ферма.боты[1]->здоровье.Промах("Шахта", "нет заголовка");
    // Starts at 1 because the line above already made one miss; together they reach the limit
    // exactly. Two bots of four then give 0.5, above 0.25.
    for (int i = 1; i < кПромаховДоНечитаемой; ++i) ферма.боты[1]->здоровье.Промах("Шахта", "нет заголовка");
    Шаг(*о);
    ASSERT_EQ(виды.size(), 4u);
    EXPECT_EQ(виды[2], "site_up");
    EXPECT_EQ(виды[3], "bots_failing");
    // A restart remembers what was sent: no second "bots_failing".
    о = Новые();
    Шаг(*о);
    EXPECT_EQ(виды.size(), 4u);
    ферма.боты[0]->здоровье.Вошёл();
    // A hit has to name the page that missed, or the bot would stay in trouble. With both bots
    // well the share falls to 0.
    ферма.боты[1]->здоровье.Попадание("Шахта");
    Шаг(*о);
    EXPECT_EQ(виды.back(), "bots_recovered");
}

TEST_F(ОповещенияТест, ХранятсяДляКонсолиИПоБотуЗаПароль) {
    {
        Оповещения о(&серв, 0.25, nullptr);  // no webhook: the console's alone
        Шаг(о);
        EXPECT_TRUE(о.Список().empty());
        ферма.боты[2]->здоровье.ВходНеУдался(ПричинаВхода::отказ, "игра не приняла логин или пароль", 0);
        Шаг(о);
        СайтНеОтвечает(true);
        Шаг(о);
        Шаг(о);
        const auto список = о.Список();
        ASSERT_EQ(список.size(), 2u);
        EXPECT_EQ(список[1].вид, "password_refused");
        EXPECT_EQ(список[1].бот, 3);
        EXPECT_EQ(список[1].имя, "bot3");
        EXPECT_EQ(список[0].вид, "site_down");
        for (const auto& п : список) EXPECT_EQ(п.доМс, 0) << п.вид;
        EXPECT_TRUE(виды.empty());
    }
    // Kept across a restart; each ends when its trouble does.
    Оповещения о(&серв, 0.25, nullptr);
    ASSERT_EQ(о.Список().size(), 2u);
    Часы::Вперёд(5min);
    СайтНеОтвечает(false);
    ферма.боты[2]->здоровье.Вошёл(true);
    Шаг(о);
    const auto список = о.Список();
    ASSERT_EQ(список.size(), 2u);
    for (const auto& п : список) EXPECT_GT(п.доМс, п.сМс) << п.вид;
    // The same trouble again is a new alert.
    СайтНеОтвечает(true);
    Шаг(о);
    ASSERT_EQ(о.Список().size(), 3u);
    EXPECT_EQ(о.Список()[0].доМс, 0);
}

TEST_F(ОповещенияТест, БотыВПорядкеТолькоКогдаОниСноваИграют) {
    for (int i = 5; i <= 7; ++i) {
        auto б = std::make_shared<фейк::Бот>("bot" + std::to_string(i), i);
        б->здоровье.Вошёл();
        б->здоровье.Запущен(true);
        ферма.боты.push_back(б);
    }
    auto о = Новые();
    for (int i = 0; i < 4; ++i) ферма.боты[i]->здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"bots_failing"}));
    // The site goes down for every bot: its own alert, and no word that the bots are fine.
    Часы::Вперёд(11min);
    СайтНеОтвечает(true);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"bots_failing", "site_down"}));
    // The site answers again while four of seven still fail: still not recovered.
    Часы::Вперёд(11min);
    СайтНеОтвечает(false);
    Шаг(*о);
    EXPECT_EQ(виды.back(), "site_up");
    // Logging in again is not back yet; one of seven failing is within the share, so it is.
    for (int i = 0; i < 4; ++i) ферма.боты[i]->здоровье.Вход();
    Шаг(*о);
    EXPECT_EQ(виды.back(), "site_up");
    for (int i = 1; i < 4; ++i) ферма.боты[i]->здоровье.Вошёл();
    ферма.боты[0]->здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"bots_failing", "site_down", "site_up", "bots_recovered"}));
}

}  // namespace
}  // namespace zv
