// The PostgreSQL store against a real PostgreSQL: reads from memory, writes behind in order,
// each server's own keys apart, bots' records written only under their lease, and writes kept
// while the database is out of reach.
#include "kernel/kernel.hpp"
#include "kernel/store_pg.hpp"
#include "pg_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace zv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ХранилищеPgТест : public СБазойТест {
protected:
    void TearDown() override {
        for (auto& я : ядра_) закрыть(я);
    }

    // A kernel with the store of the server named сервер ("" as the tool opens it), its table read.
    Ядро& открыть(const std::string& сервер = "a") {
        ядра_.push_back(Ядро::НовЯдро(база_->Адрес(), сервер));
        Дождаться(пг(*ядра_.back()).Загружено());
        return *ядра_.back();
    }
    static void закрыть(std::unique_ptr<Ядро>& я) {
        if (!я) return;
        я->Отменить();
        Дождаться(я->Wg().Wait());
        я.reset();
    }
    void закрытьВсе() {
        for (auto& я : ядра_) закрыть(я);
        ядра_.clear();
    }
    static ХранилищеPg& пг(Ядро& я) { return dynamic_cast<ХранилищеPg&>(я.Хранилище()); }
    static void записано(Ядро& я) {
        auto р = Дождаться(пг(я).Записано(std::chrono::seconds(20)));
        ASSERT_TRUE(р) << р.error().текст;
    }
    static std::string вТаблице(const std::string& ключ) {
        return база_->Sql("SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '" + ключ + "'");
    }

    std::vector<std::unique_ptr<Ядро>> ядра_;
};

TEST_F(ХранилищеPgТест, ЧитаетИзПамятиПишетВТаблицуИЧитаетПослеПерезапуска) {
    {
        auto& х = открыть().Хранилище();
        auto нет = х.Получ("/bots/list");
        ASSERT_FALSE(нет);
        EXPECT_THAT(нет.error().текст, HasSubstr("not found"));
        ASSERT_TRUE(х.Уст("/bots/1", std::string(R"({"login":"bot1","number":1})")));
        ASSERT_TRUE(х.Уст("/bots/list", std::string("1")));
        ASSERT_TRUE(х.Уст("server_stat", std::string(R"({"count_start":1})")));
        ASSERT_TRUE(х.Уст("/a/empty", std::string()));
        ASSERT_TRUE(х.Уст("/a/gone", std::string("x")));
        ASSERT_TRUE(х.Удалить("/a/gone"));
        EXPECT_FALSE(х.Уст("/a/none", std::nullopt));
        // Answered from memory at once, before the table has it.
        EXPECT_EQ(*х.Получ("/bots/list"), "1");
        записано(*ядра_.back());
    }
    EXPECT_EQ(вТаблице("/bots/list"), "1");
    // The server's own keys sit under its name in the table.
    EXPECT_EQ(вТаблице("/servers/a/server_stat"), R"({"count_start":1})");
    закрытьВсе();

    auto& х = открыть().Хранилище();
    EXPECT_EQ(*х.Получ("/bots/1"), R"({"login":"bot1","number":1})");
    EXPECT_EQ(*х.Получ("server_stat"), R"({"count_start":1})");
    EXPECT_EQ(*х.Получ("/a/empty"), "");
    EXPECT_FALSE(х.Получ("/a/gone"));
    // From the starting key to the end of the key space, in byte order, as LevelDB walks.
    EXPECT_THAT(*х.Найти("/bots/"), ElementsAre("/bots/1", "/bots/list", "server_stat"));
}

TEST_F(ХранилищеPgТест, СвоиКлючиУКаждогоСервераОбщиеУВсех) {
    auto& а = открыть("a").Хранилище();
    auto& б = открыть("b").Хранилище();
    ASSERT_TRUE(а.Уст("server_stat", std::string("A")));
    ASSERT_TRUE(б.Уст("server_stat", std::string("B")));
    ASSERT_TRUE(а.Уст("/events/0000000000000001", std::string("a1")));
    ASSERT_TRUE(а.Уст("/bots/list", std::string("1;2")));
    записано(*ядра_[0]);
    записано(*ядра_[1]);
    закрытьВсе();
    EXPECT_EQ(*открыть("a").Хранилище().Получ("server_stat"), "A");
    auto& б2 = открыть("b").Хранилище();
    EXPECT_EQ(*б2.Получ("server_stat"), "B");
    EXPECT_EQ(*б2.Получ("/bots/list"), "1;2");
    EXPECT_FALSE(б2.Получ("/events/0000000000000001"));
    // The tool sees the table as it is.
    EXPECT_THAT(*открыть("").Хранилище().Найти(""),
                ElementsAre("/bots/list", "/servers/a//events/0000000000000001", "/servers/a/server_stat",
                            "/servers/b/server_stat"));
}

TEST_F(ХранилищеPgТест, ЗаписиБотаТолькоПодЕгоАрендой) {
    auto& я = открыть("a");
    база_->Sql("INSERT INTO zv_lease (bot, owner, epoch) VALUES (7, 'a', 3), (8, 'b', 1)");
    std::map<БотНомер, std::int64_t> эпохи{{7, 3}};
    пг(я).Оградить([&](БотНомер б) { return эпохи.contains(б) ? эпохи[б] : 0; });
    auto& х = я.Хранилище();
    ASSERT_TRUE(х.Уст("/bots/7", std::string("seven")));
    ASSERT_TRUE(х.Уст("/bots/8", std::string("eight")));  // b's bot
    ASSERT_TRUE(х.Уст("/bots/9", std::string("nine")));   // a new bot: no lease yet
    записано(я);
    EXPECT_EQ(вТаблице("/bots/7"), "seven");
    EXPECT_EQ(вТаблице("/bots/8"), "");
    EXPECT_EQ(вТаблице("/bots/9"), "nine");
    // b took bot 7 over (a new epoch): a's writes under its old lease go nowhere.
    база_->Sql("UPDATE zv_lease SET owner = 'b', epoch = 4 WHERE bot = 7");
    ASSERT_TRUE(х.Уст("/sessions/7", std::string("stale")));
    ASSERT_TRUE(х.Удалить("/bots/7"));
    записано(я);
    EXPECT_EQ(вТаблице("/sessions/7"), "");
    EXPECT_EQ(вТаблице("/bots/7"), "seven");
}

TEST_F(ХранилищеPgТест, ПокаБДНедоступнаЗаписиЖдутИПишутсяПотом) {
    auto& я = открыть("a");
    auto& х = я.Хранилище();
    ASSERT_TRUE(х.Уст("/bots/list", std::string("1")));
    записано(я);
    база_->Стоп();
    ASSERT_TRUE(х.Уст("/bots/list", std::string("1;2")));
    ASSERT_TRUE(х.Уст("/bots/2", std::string("two")));
    auto р = Дождаться(пг(я).Записано(std::chrono::seconds(2)));
    ASSERT_FALSE(р);
    EXPECT_THAT(р.error().текст, HasSubstr("БД недоступна"));
    EXPECT_FALSE(х.Открыто());
    EXPECT_FALSE(пг(я).БазаДоступна());
    EXPECT_EQ(*х.Получ("/bots/list"), "1;2");  // memory keeps answering
    база_->Старт();
    записано(я);
    EXPECT_TRUE(х.Открыто());
    EXPECT_EQ(вТаблице("/bots/list"), "1;2");
    EXPECT_EQ(вТаблице("/bots/2"), "two");
}

TEST_F(ХранилищеPgТест, ЗаписиНеСделанныеДоОстановкиСерверДелаетПриСледующемСтарте) {
    std::remove("./store-pending-a.jsonl");
    auto& я = открыть("a");
    ASSERT_TRUE(я.Хранилище().Уст("/bots/list", std::string("1")));
    записано(я);
    база_->Стоп();
    ASSERT_TRUE(я.Хранилище().Уст("/bots/list", std::string("1;2")));
    ASSERT_TRUE(я.Хранилище().Уст("server_stat", std::string("S")));
    закрытьВсе();  // the server stops while the database is out of reach
    база_->Старт();
    EXPECT_EQ(вТаблице("/bots/list"), "1");
    auto& снова = открыть("a");
    EXPECT_EQ(*снова.Хранилище().Получ("/bots/list"), "1;2");
    записано(снова);
    EXPECT_EQ(вТаблице("/bots/list"), "1;2");
    EXPECT_EQ(вТаблице("/servers/a/server_stat"), "S");
    EXPECT_FALSE(std::filesystem::exists("./store-pending-a.jsonl"));
}

TEST_F(ХранилищеPgТест, ПеречитатьБерётЗаписиБотаИзТаблицы) {
    auto& я = открыть("a");
    auto& х = я.Хранилище();
    ASSERT_TRUE(х.Уст("/bots/5", std::string("old")));
    ASSERT_TRUE(х.Уст("/sessions/5", std::string("jar")));
    записано(я);
    // Another server played the bot meanwhile.
    база_->Sql("UPDATE zv_kv SET v = convert_to('new', 'UTF8') WHERE k = '/bots/5'; DELETE FROM zv_kv WHERE k = '/sessions/5'");
    auto р = Дождаться(пг(я).Перечитать(5));
    ASSERT_TRUE(р) << р.error().текст;
    EXPECT_EQ(*х.Получ("/bots/5"), "new");
    EXPECT_FALSE(х.Получ("/sessions/5"));
}

TEST_F(ХранилищеPgТест, ЗаписьКоторуюБДНеПринялаНеДержитОстальные) {
    auto& я = открыть("");
    auto& х = я.Хранилище();
    ASSERT_TRUE(х.Уст("/ok/1", std::string("a")));
    ASSERT_TRUE(х.Уст(std::string("/bad/\xff"), std::string("b")));  // not UTF-8: a text key refuses it
    ASSERT_TRUE(х.Уст("/ok/2", std::string("c")));
    записано(я);
    EXPECT_EQ(вТаблице("/ok/1"), "a");
    EXPECT_EQ(вТаблице("/ok/2"), "c");
}

}  // namespace
}  // namespace zv
