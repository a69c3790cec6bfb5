// A proxy's address: what the operator may write, what is kept, what is ever shown.
#include "bots/proxy_pool.hpp"
#include "fakes.hpp"
#include "runtime/proxy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ПроксиАдрес, Разбор) {
    struct Случай {
        const char* текст;
        const char* адрес;  // empty: refused
        const char* показ;  // or the error's words
    };
    const Случай случаи[] = {
        {"http://127.0.0.1:3128", "http://127.0.0.1:3128", "http://127.0.0.1:3128"},
        {"socks5h://bob:p%40ss@proxy.example:1080", "socks5h://bob:p%40ss@proxy.example:1080",
         "socks5h://proxy.example:1080"},
        {"socks5://user@10.0.0.1:9050/", "socks5://user@10.0.0.1:9050", "socks5://10.0.0.1:9050"},
        {"https://a:b@[::1]:8443", "https://a:b@[::1]:8443", "https://[::1]:8443"},
        {"http://h", "http://h:1080", "http://h:1080"},      // curl's default ports, written out
        {"https://h", "https://h:443", "https://h:443"},
        {"ftp://h:21", "", "схема не http://"},
        {"127.0.0.1:3128", "", "адрес не читается"},
        {"http://:pw@h:1", "", "пароль без пользователя"},
        {"http://h:1/path", "", "после хоста и порта ничего"},
        {"http://h:1?x=1", "", "после хоста и порта ничего"},
        {"http://us er:pw@h:1", "", "пробел"},
        {"http://юзер:pw@h:1", "", "не латинский"},
        {"http://h:99999", "", "адрес не читается"},
        {"", "", "адрес не читается"},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.текст);
        auto р = РазобратьПрокси(с.текст);
        if (*с.адрес) {
            ASSERT_TRUE(р) << р.error().текст;
            EXPECT_EQ(р->адрес, с.адрес);
            EXPECT_EQ(р->показ, с.показ);
            EXPECT_EQ(ПоказПрокси(р->адрес), с.показ);
        } else {
            ASSERT_FALSE(р);
            EXPECT_THAT(р.error().текст, HasSubstr(с.показ));
        }
    }
}

// The error never repeats what the operator wrote: it may hold a password.
TEST(ПроксиАдрес, ОшибкаНеПовторяетТекст) {
    for (const char* т : {"ftp://bob:topsecret@h:1", "http://bob:topsecret@h:1/x", "bob:topsecret@h"}) {
        auto р = РазобратьПрокси(т);
        ASSERT_FALSE(р);
        EXPECT_THAT(р.error().текст, Not(HasSubstr("topsecret")));
        EXPECT_THAT(р.error().текст, Not(HasSubstr("bob")));
    }
}

TEST(ПроксиАдрес, ТекстБезСекрета) {
    const std::string адрес = "socks5h://bob:hush@127.0.0.1:1080";
    struct Случай {
        std::string текст, ждём;
    };
    const Случай случаи[] = {
        {"Failed to connect to 127.0.0.1 port 1080", "Failed to connect to 127.0.0.1 port 1080"},
        {"proxy " + адрес + " refused", "proxy socks5h://127.0.0.1:1080 refused"},
        {"proxy " + адрес + "/ refused", "proxy socks5h://127.0.0.1:1080/ refused"},
        {"user bob rejected", "ЗАПАС"},
        {"password hush rejected", "ЗАПАС"},
    };
    for (const auto& с : случаи) EXPECT_EQ(СкрытьПрокси(с.текст, адрес, "ЗАПАС"), с.ждём) << с.текст;
    // Decoded credentials are found too; without a proxy nothing changes.
    EXPECT_EQ(СкрытьПрокси("p@ss", "http://u:p%40ss@h:1", "ЗАПАС"), "ЗАПАС");
    EXPECT_EQ(СкрытьПрокси("bob hush", "", "ЗАПАС"), "bob hush");
    // A one-letter password hides in any text: the fallback then.
    EXPECT_EQ(СкрытьПрокси("Failed to connect to 127.0.0.1", "http://u:1@h:1", "ЗАПАС"), "ЗАПАС");
}

// The pool: all or nothing per text, kept across a new reading, the least-used proxy first.
TEST(ПулПрокси, ДобавитьВыбратьХранить) {
    фейк::Хранилище хран;
    ПулПрокси пул(хран, 2);
    ASSERT_TRUE(пул.Загрузить());
    EXPECT_FALSE(хран.данные.contains(ПулПрокси::кКлюч));  // an empty pool writes nothing
    auto плохой = пул.Добавить("http://a:1\n\n  ftp://u:hidden@b:2 \n");
    ASSERT_FALSE(плохой);
    EXPECT_EQ(плохой.error().текст, "строка 3: прокси: схема не http://, https://, socks5:// или socks5h://");
    EXPECT_TRUE(пул.Записи().empty());
    auto н = пул.Добавить(" http://a:1\r\nsocks5h://u:p@b:2\nhttp://a:1\n");
    ASSERT_TRUE(н) << н.error().текст;
    EXPECT_EQ(*н, 2u);  // the repeated one once
    EXPECT_EQ(*пул.Добавить("socks5h://u:p@b:2"), 0u);

    using Занято = std::map<std::string, int>;
    EXPECT_EQ(*пул.Выбрать({}), "http://a:1");
    EXPECT_EQ(*пул.Выбрать(Занято{{"http://a:1", 1}}), "socks5h://u:p@b:2");
    EXPECT_EQ(*пул.Выбрать(Занято{{"http://a:1", 1}, {"socks5h://u:p@b:2", 1}}), "http://a:1");
    auto полон = пул.Выбрать(Занято{{"http://a:1", 2}, {"socks5h://u:p@b:2", 2}});
    ASSERT_FALSE(полон);
    EXPECT_THAT(полон.error().текст, HasSubstr("в пуле нет свободного прокси"));

    ПулПрокси снова(хран, 1);
    ASSERT_TRUE(снова.Загрузить());
    ASSERT_EQ(снова.Записи().size(), 2u);
    EXPECT_EQ(снова.Записи()[1].адрес, "socks5h://u:p@b:2");
    ASSERT_TRUE(снова.Убрать(снова.Записи()[0].номер));
    EXPECT_FALSE(снова.Убрать(99));
    EXPECT_EQ(*снова.Выбрать({}), "socks5h://u:p@b:2");
    // Numbers are not given twice after a removal.
    ASSERT_TRUE(снова.Добавить("http://c:3"));
    EXPECT_EQ(снова.Записи().back().номер, 3);
}

// A stored pool that cannot be read takes no change that would overwrite it, and gives nothing.
TEST(ПулПрокси, НечитаемыйНеПереписывается) {
    фейк::Хранилище хран;
    хран.данные[ПулПрокси::кКлюч] = "[1,2";
    ПулПрокси пул(хран, 1);
    EXPECT_FALSE(пул.Загрузить());
    EXPECT_FALSE(пул.Добавить("http://a:1"));
    EXPECT_FALSE(пул.Выбрать({}));
    EXPECT_EQ(хран.данные[ПулПрокси::кКлюч], "[1,2");
}

}  // namespace
}  // namespace zv
