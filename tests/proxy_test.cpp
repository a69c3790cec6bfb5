// A proxy's address: what the operator may write, what is kept, what is ever shown.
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

}  // namespace
}  // namespace zv
