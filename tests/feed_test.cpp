// The operator's console as a model, without the server: the states' plain words, the site's
// state, and the bot list's feed of changes (what it sends, how often it reads the bots, what
// an answer without changes costs).
#include "web/web_console.hpp"
#include "web_fakes.hpp"

#include <gperftools/malloc_hook_c.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <iostream>

// Allocations counted through the allocator's hook while a test asks for it: the bot list
// must not allocate per bot when nothing changed.
namespace {
std::atomic<bool> гСчитатьВыделения{false};
std::atomic<long> гВыделений{0};
void счётВыделений(const void*, std::size_t) {
    if (гСчитатьВыделения.load(std::memory_order_relaxed)) гВыделений.fetch_add(1, std::memory_order_relaxed);
}
const bool гХукПоставлен = MallocHook_AddNewHook(&счётВыделений) != 0;
}  // namespace

namespace zv {
namespace {

// How many allocations ф makes.
template <class Ф>
long Выделений(Ф&& ф) {
    EXPECT_TRUE(гХукПоставлен);
    гВыделений = 0;
    гСчитатьВыделения = true;
    ф();
    гСчитатьВыделения = false;
    return гВыделений.load();
}

TEST(ВебКонсоль, СловаСостоянийИЗанятиеБота) {
    EXPECT_EQ(СловаСостояния("режим_работа"), "работает");
    EXPECT_EQ(СловаСостояния("режим_апгрейд"), "апгрейд");
    EXPECT_EQ(СловаСостояния("неизвестное"), "неизвестное");
    const auto слова = nlohmann::json::parse(СловаСостоянийJson());
    EXPECT_EQ(слова["режим_работа"], "работает");
    EXPECT_EQ(слова["апгрейд"], "апгрейд");

    struct Случай {
        std::int64_t уровень;
        std::string состояние, продукт;
        std::int64_t кол;
        std::string ждём;
    };
    const std::vector<Случай> случаи = {
        {0, "старт", "", 0, ""},
        {0, "", "", 0, ""},
        {0, "режим_работа", "", 0, "шахта не построена"},
        {3, "режим_работа", "руда", 100, "шахта: работает, руда 100"},
        {3, "режим_работа", "", 0, "шахта: работает"},
        {3, "режим_апгрейд", "руда", 100, "шахта: апгрейд"},
        {2, "старт", "", 0, "шахта: запуск"},
    };
    фейк::Ферма ферма;
    ферма.Добавить("alpha", 1);
    auto& шахта = ферма.АнгарБота(1).база.шахта;
    for (const auto& с : случаи) {
        шахта.уровень->Уст(с.уровень);
        шахта.сост.СостояниеУст(с.состояние);
        шахта.продуктИмя = с.продукт;
        шахта.продуктКол = с.кол;
        EXPECT_EQ(ЗанятиеБота(*ферма.Get(1)), с.ждём) << с.уровень << " " << с.состояние;
    }
}

TEST(ВебКонсоль, СостояниеСайта) {
    const std::vector<std::tuple<std::string, double, std::string>> случаи = {
        {"up", 0.3, "up"}, {"up", 2.5, "slow"}, {"up", 2.0, "up"}, {"down", 9.0, "down"},
        {"partly", 3.0, "partly"}, {"unknown", 0.0, "unknown"},
    };
    for (const auto& [поБотам, сек, ждём] : случаи) EXPECT_EQ(СостояниеСайта(поБотам, сек), ждём) << поБотам << сек;
}

// A farm of n bots "bot1".."botN" with gold 10·i, on the virtual clock.
class Лента : public ::testing::Test {
protected:
    void SetUp() override { Часы::Настроить(Часы::Режим::виртуальный); }
    void TearDown() override { Часы::Настроить(Часы::Режим::реальный); }
    void Засеять(int n, std::string_view имя = "bot") {
        for (int i = 1; i <= n; ++i) {
            ферма.Добавить(fmt::format("{}{}", имя, i), i);
            ферма.АнгарБота(i).золото->Уст(10 * i);
        }
    }
    static nlohmann::json Разбор(const std::string& т) {
        auto j = nlohmann::json::parse(т, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << т;
        EXPECT_EQ(т, j.dump()) << "keys out of order or not compact";
        return j;
    }
    static std::vector<std::int64_t> Номера(const nlohmann::json& j) {
        std::vector<std::int64_t> н;
        for (const auto& р : j["rows"]) н.push_back(р["number"].get<std::int64_t>());
        return н;
    }
    фейк::Ферма ферма;
};

TEST_F(Лента, СначалаВсеПотомТолькоИзменённыеИУдалённые) {
    Засеять(3);
    ЛентаБотов лента(ферма, 0ms);
    auto j = Разбор(лента.Ответ(""));
    EXPECT_TRUE(j["full"].get<bool>());
    EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(j["rows"][1]["gold"], 20);
    EXPECT_EQ(j["rows"][1]["name"], "bot2");
    const std::string в1 = j["version"];

    // Nothing changed: nothing sent, and the same version.
    j = Разбор(лента.Ответ(в1));
    EXPECT_FALSE(j["full"].get<bool>());
    EXPECT_TRUE(j["rows"].empty());
    EXPECT_TRUE(j["removed"].empty());
    EXPECT_EQ(j["version"], в1);

    // One bot's gold: its row alone.
    ферма.АнгарБота(2).золото->Уст(999);
    j = Разбор(лента.Ответ(в1));
    EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(j["rows"][0]["gold"], 999);
    const std::string в2 = j["version"];
    EXPECT_NE(в2, в1);
    // The older version still gets the change; the newer one nothing.
    EXPECT_EQ(Номера(Разбор(лента.Ответ(в1))), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(Разбор(лента.Ответ(в2))["rows"].empty());

    // A bot removed, another added.
    std::erase_if(ферма.боты, [](const фейк::ВебБот& в) { return в.бот->Номер() == 3; });
    ферма.Добавить("bot4", 4);
    j = Разбор(лента.Ответ(в2));
    EXPECT_EQ(j["removed"], nlohmann::json::array({3}));
    EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{4}));
    const std::string в3 = j["version"];
    j = Разбор(лента.Ответ(в1));
    EXPECT_EQ(j["removed"], nlohmann::json::array({3}));
    EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{2, 4}));

    // A version this run did not give, or no version at all: every row.
    const std::string эпоха = в3.substr(0, в3.find('.'));
    for (const std::string& since : {std::string(""), std::string("x"), "1." + в3.substr(в3.find('.') + 1),
                                     эпоха + ".999", эпоха + ".-1", эпоха + ".1x", std::string(".")}) {
        j = Разбор(лента.Ответ(since));
        EXPECT_TRUE(j["full"].get<bool>()) << since;
        EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{1, 2, 4})) << since;
        EXPECT_TRUE(j["removed"].empty()) << since;
    }
}

TEST_F(Лента, БотыЧитаютсяНеЧащеПериода) {
    Засеять(2);
    ЛентаБотов лента(ферма, 1s);
    const std::string в = Разбор(лента.Ответ(""))["version"];
    ферма.АнгарБота(1).золото->Уст(5);
    EXPECT_TRUE(Разбор(лента.Ответ(в))["rows"].empty());
    Часы::Вперёд(999ms);
    EXPECT_TRUE(Разбор(лента.Ответ(в))["rows"].empty());
    Часы::Вперёд(1ms);
    EXPECT_EQ(Номера(Разбор(лента.Ответ(в))), (std::vector<std::int64_t>{1}));
    // A bot more or less is seen at once.
    ферма.Добавить("bot3", 3);
    EXPECT_EQ(Номера(Разбор(лента.Ответ(в))), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(Лента, ОтветыМеждуЧтениямиОдинаковы) {
    Засеять(2);
    ЛентаБотов лента(ферма, 1s);
    const auto первый = лента.Ответ("");
    const auto чтение = лента.Чтений();
    EXPECT_EQ(Разбор(первый)["now"], Часы::СейчасМс());
    // Until the rows are read again, the same since gets the same text: "now" is the reading's.
    Часы::Вперёд(999ms);
    ферма.АнгарБота(1).золото->Уст(5);
    EXPECT_EQ(лента.Ответ(""), первый);
    EXPECT_EQ(лента.Чтений(), чтение);
    Часы::Вперёд(1ms);
    const auto j = Разбор(лента.Ответ(""));
    EXPECT_EQ(лента.Чтений(), чтение + 1);
    EXPECT_EQ(j["now"], Часы::СейчасМс());
    EXPECT_EQ(j["rows"][0]["gold"], 5);
}

TEST_F(Лента, НоваяСтраницаПереотправляетРядРазВПолминуты) {
    Засеять(1);
    auto& здоровье = ферма.боты[0].бот->здоровье;
    здоровье.СтраницаПолучена();
    const auto первая = Часы::СейчасМс();
    ЛентаБотов лента(ферма, 0ms);
    auto j = Разбор(лента.Ответ(""));
    EXPECT_EQ(j["rows"][0]["pageMs"], первая);
    std::string в = j["version"];
    Часы::Вперёд(29s);
    здоровье.СтраницаПолучена();
    EXPECT_TRUE(Разбор(лента.Ответ(в))["rows"].empty());
    Часы::Вперёд(1s);
    здоровье.СтраницаПолучена();
    j = Разбор(лента.Ответ(в));
    ASSERT_EQ(Номера(j), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(j["rows"][0]["pageMs"], первая + 30000);
    EXPECT_LE(j["rows"][0]["pageMs"].get<std::int64_t>(), j["now"].get<std::int64_t>());
}

TEST_F(Лента, СводкаФермы) {
    Засеять(4);
    auto бот = [&](int i) -> фейк::Бот& { return *ферма.боты[static_cast<std::size_t>(i - 1)].бот; };
    // 1 plays with little fuel, 2 failed its login, 3 logs in (fuel not read yet), 4 stopped.
    бот(1).здоровье.Вошёл();
    бот(1).здоровье.Запущен(true);
    бот(1).здоровье.СтраницаПолучена();
    ферма.АнгарБота(1).топливо->Уст(кМалоТоплива - 1);
    ферма.АнгарБота(1).серебро->Уст(1000);
    ферма.АнгарБота(1).уровень->Уст(12);
    бот(2).здоровье.ВходНеУдался(ПричинаВхода::отказ, "игра не приняла", Часы::СейчасМс() + 60000);
    ферма.АнгарБота(2).топливо->Уст(200);
    бот(4).здоровье.Остановлен();
    ЛентаБотов лента(ферма, 0ms);
    const auto j = Разбор(лента.Ответ(""));
    const auto& с = j["summary"];
    EXPECT_EQ(с["bots"], (nlohmann::json{{"playing", 1}, {"logging_in", 1}, {"login_failed", 1},
                                        {"session_lost", 0}, {"page_unreadable", 0}, {"stopped", 1},
                                        {"sleeping", 0}}));
    EXPECT_EQ(с["total"], 4);
    EXPECT_EQ(с["gold"], 100);
    EXPECT_EQ(с["silver"], 1000);
    EXPECT_EQ(с["fuel"], кМалоТоплива - 1 + 200);
    EXPECT_EQ(с["lowFuel"], 1);
    EXPECT_EQ(с["problems"], 1);
    EXPECT_TRUE(с.contains("site") && с.contains("latencySec"));
    const auto& р = j["rows"];
    EXPECT_EQ(р[0]["health"], "playing");
    EXPECT_TRUE(р[0]["lowFuel"].get<bool>());
    EXPECT_EQ(р[0]["level"], 12);
    EXPECT_FALSE(р[0]["problem"].get<bool>());
    EXPECT_EQ(р[1]["health"], "login_failed");
    EXPECT_EQ(р[1]["healthText"], "вход не удался");
    EXPECT_EQ(р[1]["reason"], "игра не приняла логин или пароль");
    EXPECT_TRUE(р[1]["problem"].get<bool>());
    EXPECT_GT(р[1]["nextLoginMs"].get<std::int64_t>(), j["now"].get<std::int64_t>());
    EXPECT_FALSE(р[2]["lowFuel"].get<bool>());  // fuel 0 before the hangar was read
    EXPECT_EQ(р[3]["health"], "stopped");
}

TEST_F(Лента, ИменаВJsonЭкранированы) {
    const std::vector<std::pair<std::string, std::string>> случаи = {
        {"a\"b\\c", "a\"b\\c"},
        {"таб\tи\x01", "таб\tи\x01"},
        {"плохой\xff" "utf", "плохой\xEF\xBF\xBD" "utf"},
        {"обрыв\xD0", "обрыв\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"😀", "😀"},
    };
    for (std::size_t i = 0; i < случаи.size(); ++i) ферма.Добавить(случаи[i].first, static_cast<БотНомер>(i + 1));
    ЛентаБотов лента(ферма, 0ms);
    const auto j = Разбор(лента.Ответ(""));
    for (std::size_t i = 0; i < случаи.size(); ++i) EXPECT_EQ(j["rows"][i]["name"], случаи[i].second) << i;
}

TEST_F(Лента, СлишкомСтараяВерсияПолучаетВсё) {
    Засеять(1002);
    ЛентаБотов лента(ферма, 0ms);
    const std::string в = Разбор(лента.Ответ(""))["version"];
    // More removals than are remembered: that version can no longer be answered with changes.
    ферма.боты.resize(1);
    auto j = Разбор(лента.Ответ(в));
    EXPECT_TRUE(j["full"].get<bool>());
    EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{1}));
}

TEST_F(Лента, ОтветБезИзмененийНеВыделяетПамятьНаБота) {
    // The hook sees allocations at all.
    EXPECT_GE(Выделений([] { auto* т = new std::string(100, 'x'); delete т; }), 1);
    Засеять(1000, "танкист-оператор-");  // names past the short-string buffer, as real logins are
    ферма.АнгарБота(7).база.шахта.уровень->Уст(3);
    ферма.АнгарБота(7).база.шахта.сост.СостояниеУст("режим_работа");
    ЛентаБотов лента(ферма, 1h);
    const std::string в = Разбор(лента.Ответ(""))["version"];
    std::string о;
    const long безИзменений = Выделений([&] { о = лента.Ответ(в); });
    EXPECT_TRUE(Разбор(о)["rows"].empty());
    EXPECT_LE(безИзменений, 20);

    // Reading every bot again costs a few allocations per bot (its name, its health's texts),
    // and only once per period however many pages ask.
    ЛентаБотов частая(ферма, 0ms);
    const std::string вч = Разбор(частая.Ответ(""))["version"];
    const auto начало = std::chrono::steady_clock::now();
    const long перечитать = Выделений([&] { о = частая.Ответ(вч); });
    const auto мкс = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - начало);
    EXPECT_LE(перечитать, 1000 * 4);
    std::cout << "bot list of 1000 bots: an answer without changes allocates " << безИзменений
              << " times; reading every bot again allocates " << перечитать << " times and takes " << мкс.count()
              << " us\n";
}

}  // namespace
}  // namespace zv
