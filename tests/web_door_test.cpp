// The operator's door as rules: which requests count as coming from another site, and the
// log-outs that end a login for good, also across a restart of the store's reader.
#include "web/web_app.hpp"
#include "web/web_session.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Checks by direct calls how a request's headers mark it as coming from another site, and how
// ended logins are kept in a store. The first test is a table of header sets; each fixture test
// gets a fresh fake store and ends logins through ОтзывВходов. Where a test must know what
// survives a restart, it builds a second ОтзывВходов on the same store and asks that one.
TEST(ЧужойСайт, ПоOriginИSecFetchSite) {
    struct Случай {
        const char* имя;
        const char* origin;
        const char* сайт;  // Sec-Fetch-Site
        const char* хост;
        // Supplies the port a side leaves out: under https, console.example equals
        // console.example:443 but not console.example:80.
        const char* схема;
        bool чужой;
    } случаи[] = {
        {"без заголовков (curl, скрипты)", "", "", "127.0.0.1:18061", "http", false},
        {"своя страница", "http://127.0.0.1:18061", "same-origin", "127.0.0.1:18061", "http", false},
        {"адрес, набранный в браузере", "", "none", "console.example", "https", false},
        {"свой Origin другими буквами", "HTTP://Console.Example", "", "console.example:80", "http", false},
        {"порт по умолчанию https", "https://console.example:443", "", "console.example", "https", false},
        {"чужой сайт", "http://evil.example", "", "127.0.0.1:18061", "http", true},
        {"другой порт того же хоста", "http://127.0.0.1:8080", "", "127.0.0.1:18061", "http", true},
        {"та же пара по другой схеме", "https://127.0.0.1:18061", "", "127.0.0.1:18061", "http", true},
        {"соседний поддомен", "https://a.example", "", "console.example", "https", true},
        {"Origin null", "null", "", "127.0.0.1:18061", "http", true},
        {"Origin без Host", "http://127.0.0.1:18061", "", "", "http", true},
        {"cross-site без Origin", "", "cross-site", "127.0.0.1:18061", "http", true},
        {"same-site без Origin", "", "same-site", "127.0.0.1:18061", "http", true},
        {"Same-Site другими буквами", "http://127.0.0.1:18061", "Same-Site", "127.0.0.1:18061", "http", true},
        {"cross-site при своём Origin", "http://127.0.0.1:18061", "cross-site", "127.0.0.1:18061", "http", true},
        {"порт 80 не свой для https", "https://console.example:80", "", "console.example", "https", true},
    };
    for (const auto& с : случаи) EXPECT_EQ(СЧужогоСайта(с.origin, с.сайт, с.хост, с.схема), с.чужой) << с.имя;
}

class ОтзывВхода : public ::testing::Test {
protected:
    static constexpr std::int64_t кСейчас = 1'700'000'000;
    // A login is built from its expiry, so the issue time is turned into one here: issued at
    // кСейчас, it expires at кСейчас + кСрокВходаСек.
    static Вход вход(std::string ид, std::int64_t выдан = кСейчас) { return {выдан + кСрокВходаСек, std::move(ид)}; }
    фейк::Хранилище хран;
};

TEST_F(ОтзывВхода, ВыходЗаканчиваетТолькоСвойВходИПереживаетПерезапуск) {
    const std::string а = НовИдВхода(), б = НовИдВхода();
    {
        // The inner block destroys this reader before the next is made, so what the second one
        // knows can come from хран alone.
        ОтзывВходов отзыв(&хран);
        EXPECT_FALSE(отзыв.Отозван(вход(а)));
        ASSERT_TRUE(отзыв.Отозвать(вход(а), кСейчас));
        EXPECT_TRUE(отзыв.Отозван(вход(а)));
        EXPECT_FALSE(отзыв.Отозван(вход(б)));
    }
    // A new reader of the same store (a restart) still refuses it.
    ОтзывВходов после(&хран);
    EXPECT_TRUE(после.Отозван(вход(а)));
    EXPECT_FALSE(после.Отозван(вход(б)));
    EXPECT_TRUE(хран.данные.contains(std::string(ОтзывВходов::кКлюч)));
}

TEST_F(ОтзывВхода, ИстёкшиеУходятАСверхПределаКончаютсяВсеВыданныеДоТого) {
    ОтзывВходов отзыв(&хран);
    const std::string старый = НовИдВхода();
    // This login has ten seconds left, so the call at кСейчас + 20 finds it expired and drops its
    // id.
    ASSERT_TRUE(отзыв.Отозвать(вход(старый, кСейчас - кСрокВходаСек + 10), кСейчас));
    // Once the old cookie has expired by itself its id is not kept any more.
    ASSERT_TRUE(отзыв.Отозвать(вход(НовИдВхода()), кСейчас + 20));
    EXPECT_EQ(хран.данные.at(std::string(ОтзывВходов::кКлюч)).find(старый), std::string::npos);
    // Past the bound every login issued until then ends, and the list starts empty.
    for (std::size_t i = 0; i < ОтзывВходов::кМакс; ++i) ASSERT_TRUE(отзыв.Отозвать(вход(НовИдВхода()), кСейчас + 30));
    // These ids were not ended one by one, so the issue second decides: кСейчас + 30 falls under
    // the cut-off, кСейчас + 31 is past it.
    EXPECT_TRUE(отзыв.Отозван(вход(НовИдВхода(), кСейчас + 30)));
    EXPECT_FALSE(отзыв.Отозван(вход(НовИдВхода(), кСейчас + 31)));
    // With ids of 32 characters, fewer than 200 characters hold six at most, so the stored list
    // did shrink.
    EXPECT_LT(хран.данные.at(std::string(ОтзывВходов::кКлюч)).size(), 200u);
    // The cut-off is in the store too: a new reader applies it.
    EXPECT_TRUE(ОтзывВходов(&хран).Отозван(вход(НовИдВхода(), кСейчас + 29)));
}

TEST_F(ОтзывВхода, ХранилищеНеПишетВходВсёРавноЗакончен) {
    ОтзывВходов отзыв(&хран);
    хран.сломано = true;
    const std::string а = НовИдВхода();
    // The caller gets the write error, while the id stays ended in this object's memory.
    auto р = отзыв.Отозвать(вход(а), кСейчас);
    ASSERT_FALSE(р);
    EXPECT_NE(р.error().текст.find("ОтзывВходов.Отозвать(): при записи в хранилище"), std::string::npos);
    EXPECT_TRUE(отзыв.Отозван(вход(а)));
}

}  // namespace
}  // namespace zv
