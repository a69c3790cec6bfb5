// The web server's pieces that need no listener: the port by stage, the login cookie's
// signature, body binding, compression, the error page, and the login throttle on the virtual
// clock.
#include "web/web_body.hpp"
#include "web/web_server.hpp"
#include "web/web_session.hpp"
#include "web/web_throttle.hpp"
#include "web/web_views.hpp"
#include "web_fakes.hpp"
#include "web_forms.hpp"

#include <restinio/transforms/zlib.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace вебтест;

// Exercises the pieces by direct calls, mostly as tables whose loop names the failing row. The
// session and body tests take their inputs from вебтест, and the operator test rewrites the shared
// settings before each group of checks. The throttle tests make a ВиртуальныеЧасы first, then ask
// Пауза, report each checked attempt with Итог and move time by Часы::Вперёд, so hours of pauses
// pass at once. Tests that care about the log capture standard output around the calls and read it
// afterwards.
TEST(ВебПорт, ПортПоStage) {
    // The stage must match exactly: another case or a trailing space gives an empty port, as a
    // null stage does, and not some default.
    const std::vector<std::pair<const char*, std::string>> случаи = {
        {"prod", "18060"}, {"local", "18061"}, {"prod2", "18062"}, {"Prod", ""},
        {"prod ", ""},     {"", ""},           {nullptr, ""},
    };
    for (const auto& [stage, порт] : случаи) EXPECT_EQ(ПортПоStage(stage), порт) << (stage ? stage : "(нет)");
}

TEST(ВебСессия, ПодписьСрокИПодделка) {
    const std::int64_t сейчас = 1'700'000'000;
    const std::string верная = ЗначениеВхода(сейчас + 100, кСекрет);
    EXPECT_THAT(верная, StartsWith(std::to_string(сейчас + 100) + "."));
    // Three parts joined by dots: the expiry in seconds, a session id of 32 hex digits and a
    // signature of 64. The slices taken below rely on this layout.
    EXPECT_TRUE(std::regex_match(верная, std::regex(R"(\d+\.[0-9a-f]{32}\.[0-9a-f]{64})")));
    // Each login its own session id.
    EXPECT_NE(верная.substr(0, верная.rfind('.')), ЗначениеВхода(сейчас + 100, кСекрет).substr(0, верная.rfind('.')));
    EXPECT_EQ(ПрочестьВход(верная, кСекрет, сейчас)->ид, верная.substr(верная.find('.') + 1, 32));
    std::string подделка = верная;
    // Swaps one hex digit for another, so the value surely differs yet keeps its form, and the
    // refusal has to come from the signature check. The id is changed the same way below.
    подделка.back() = подделка.back() == '0' ? '1' : '0';
    std::string другойИд = верная;
    другойИд[верная.find('.') + 1] = другойИд[верная.find('.') + 1] == 'a' ? 'b' : 'a';
    // A login is good strictly before its expiry: made for сейчас + 100, it is refused at that
    // very second. Changing the expiry or the id without signing again is refused, and so is an
    // expiry too long for 64 bits.
    const std::vector<std::tuple<const char*, std::string, std::string, std::int64_t, bool>> случаи = {
        {"верная", верная, кСекрет, сейчас, true},
        {"истекла", верная, кСекрет, сейчас + 100, false},
        {"другой секрет", верная, "другой", сейчас, false},
        {"пустой секрет", верная, "", сейчас, false},
        {"подпись изменена", подделка, кСекрет, сейчас, false},
        {"сеанс изменён", другойИд, кСекрет, сейчас, false},
        {"без сеанса, прежний вид", верная.substr(0, верная.find('.')) + верная.substr(верная.rfind('.')), кСекрет, сейчас, false},
        {"срок изменён", std::to_string(сейчас + 999) + верная.substr(верная.find('.')), кСекрет, сейчас, false},
        {"без подписи", std::to_string(сейчас + 100) + ".", кСекрет, сейчас, false},
        {"постоянное значение", "abc", кСекрет, сейчас, false},
        {"пусто", "", кСекрет, сейчас, false},
        {"огромный срок", "99999999999999999999999." + верная.substr(верная.find('.') + 1), кСекрет, сейчас, false},
    };
    for (const auto& [имя, знач, секрет, момент, ждём] : случаи) EXPECT_EQ(ВходВерен(знач, секрет, момент), ждём) << имя;
    // Without a secret there is no cookie value at all, rather than one signed with an empty key.
    EXPECT_EQ(ЗначениеВхода(сейчас, ""), "");
}

TEST(ВебСессия, ДатаИКука) {
    // Day and hour are padded to two digits, as 06 and 08 show.
    EXPECT_EQ(ДатаGMT(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    // Strict: a page of another site never gets the cookie sent, not even by a link's top-level GET.
    EXPECT_EQ(КукаВхода("1.ab", 784111777), "login=1.ab; Expires=Sun, 06 Nov 1994 08:49:37 GMT; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(ПерваяКука("a=1; login=x; b=2", "login"), "x");
    // Quotes around a value are taken off, and of two cookies with one name the first counts.
    EXPECT_EQ(ПерваяКука("login=\"y\";login=x", "login"), "y");
    // The name must match whole, so xlogin and loginx do not count, nor does a bare login with no
    // equals sign.
    EXPECT_EQ(ПерваяКука("xlogin=1; loginx=2; =3; login", "login"), std::nullopt);
}

TEST(ВебСессия, ОператорПустыеНастройкиОтказывают) {
    НастроитьОператора();
    EXPECT_TRUE(ОператорВерен(кЛогин, кПароль, кСлово));
    EXPECT_FALSE(ОператорВерен(кЛогин, кПароль, "слов"));
    EXPECT_FALSE(ОператорВерен(кЛогин, "pass-13-charz", кСлово));
    EXPECT_FALSE(ОператорВерен("opR", кПароль, кСлово));
    // An empty control word in the settings refuses even an equally empty input, so leaving it
    // unset does not open the door.
    НастроитьОператора("");
    EXPECT_FALSE(ОператорВерен(кЛогин, кПароль, ""));
    // With no session secret the right credentials are refused too; ЗначениеВхода would have no
    // cookie value to give for them.
    НастроитьОператора(кСлово, "");
    EXPECT_FALSE(ОператорВерен(кЛогин, кПароль, кСлово));
    EXPECT_TRUE(РавноТайно("abc", "abc"));
    // A common beginning is not enough: the lengths must agree as well.
    EXPECT_FALSE(РавноТайно("abc", "abcd"));
}

TEST(ВебТело, ПривязкаПоТипуСодержимого) {
    struct Случай {
        const char* имя;
        std::string тип, тело;
        std::string ош;  // part of the error; empty: bound
        ПостБотНов ждём;
    };
    // In a form the plus sign becomes a space and %2B a plus, so p%2Bq+r is read as "p+q r"; a
    // repeated key keeps its first value. JSON goes by the field names of the struct, so login and
    // pass there are unknown keys and are passed over, and null counts as absent.
    const std::vector<Случай> случаи = {
        {"форма", кФорма, "login=a%20b&pass=p%2Bq+r&is_auto=true", "", {"a b", "p+q r", "true"}},
        {"форма с charset", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "login=a", "", {"a", "", ""}},
        {"повтор ключа", кФорма, "login=a&login=b", "", {"a", "", ""}},
        {"multipart", кMultipart, Multipart({{"login", "л"}, {"pass", "p"}, {"is_auto", "yes"}}), "", {"л", "p", "yes"}},
        {"пустой multipart", кMultipart, fmt::format("--{}--\r\n", кГраница), "", {}},
        {"json по именам полей", кJson, R"({"Логин":"a","Пароль":"b","ЕслиАвто":"true","x":1})", "", {"a", "b", "true"}},
        {"json по ключам формы", кJson, R"({"login":"a","pass":"b"})", "", {}},
        {"форма с прокси", кФорма, "login=a&pass=b&is_auto=true&proxy=socks5h%3A%2F%2Fu%3Ap%40h%3A1", "",
         {"a", "b", "true", "socks5h://u:p@h:1"}},
        {"json с прокси", кJson, R"({"Логин":"a","Прокси":"из пула"})", "", {"a", "", "", "из пула"}},
        {"json null", кJson, R"({"Логин":null})", "", {}},
        {"битая форма", кФорма, "login=%zz", "неверная форма x-www-form-urlencoded", {}},
        {"форма без =", кФорма, "login=a&b", "неверная форма x-www-form-urlencoded", {}},
        {"битый json", кJson, R"({"Логин":)", "неверный JSON", {}},
        {"json не объект", кJson, R"(["a"])", "JSON тела не объект", {}},
        {"json не строка", кJson, R"({"Логин":5})", "поле \"Логин\" в JSON: ожидается строка", {}},
        {"multipart без boundary", "multipart/form-data", "x", "в Content-Type нет boundary", {}},
        {"битый multipart", кMultipart, "не multipart", "части не найдены", {}},
        {"другой тип", "text/plain", "login=a", "неподдерживаемый тип тела \"text/plain\"", {}},
        {"без типа", "", "login=a", "тело запроса без Content-Type", {}},
        {"битый Content-Type", "///", "login=a", "неверный Content-Type \"///\"", {}},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.имя);
        auto р = ПривязатьПостБотНов(с.тип, с.тело);
        if (с.ош.empty()) {
            // ASSERT and not EXPECT: the fields below may be read only when binding succeeded.
            ASSERT_TRUE(р) << р.error().текст;
            EXPECT_EQ(р->Логин, с.ждём.Логин);
            EXPECT_EQ(р->Пароль, с.ждём.Пароль);
            EXPECT_EQ(р->ЕслиАвто, с.ждём.ЕслиАвто);
            EXPECT_EQ(р->Прокси, с.ждём.Прокси);
        } else {
            ASSERT_FALSE(р);
            EXPECT_THAT(р.error().текст, HasSubstr(с.ош));
        }
    }
}

TEST(ВебТело, ЧислоИКлючиJson) {
    // Zero and nullopt differ here: a missing or empty number binds as 0, while nullopt means the
    // binding itself must fail. JSON wants a whole number, so both "65" in quotes and 6.5 are
    // refused.
    const std::vector<std::tuple<const char*, std::string, std::string, std::optional<БотНомер>>> случаи = {
        {"форма", кФорма, "bot_number=65", 65},
        {"форма пусто", кФорма, "bot_number=", 0},
        {"форма без ключа", кФорма, "", 0},
        {"форма не число", кФорма, "bot_number=x", std::nullopt},
        {"json", кJson, R"({"Номер":65})", 65},
        {"json строка", кJson, R"({"Номер":"65"})", std::nullopt},
        {"json дробь", кJson, R"({"Номер":6.5})", std::nullopt},
        {"json ключ формы", кJson, R"({"bot_number":65})", 0},
    };
    for (const auto& [имя, тип, тело, ждём] : случаи) {
        auto р = ПривязатьПостБотСтат(тип, тело);
        ASSERT_EQ(р.has_value(), ждём.has_value()) << имя;
        if (ждём) {
            EXPECT_EQ(р->Номер, *ждём) << имя;
        }
    }
    // The whole text is compared, so any change of its wording breaks this check.
    EXPECT_EQ(ПривязатьПостБотСтат(кФорма, "bot_number=x").error().текст,
              "поле \"bot_number\": strconv.ParseInt: parsing \"x\": invalid syntax");
    auto л = ПривязатьLoginRequest(кJson, R"({"login":"a","password":"b","control_word":"c"})");
    ASSERT_TRUE(л);
    EXPECT_EQ(л->Логин_ + л->Пароль_ + л->КонтрольноеСлово_, "abc");
    // The same request has two sets of keys: login_bot and password_bot in a form, login and
    // password in JSON. The form's extra login must not replace "a".
    auto д = ПривязатьAddBotRequest(кФорма, "login_bot=a&password_bot=b&login=x");
    ASSERT_TRUE(д);
    EXPECT_EQ(д->Логин_ + д->Пароль, "ab");
    auto дj = ПривязатьAddBotRequest(кJson, R"({"login":"a","password":"b"})");
    ASSERT_TRUE(дj);
    EXPECT_EQ(дj->Логин_ + дj->Пароль, "ab");
}

TEST(ВебСжатие, ГзипПринят) {
    // A weight of zero refuses, however many zeros it is written with. An entry naming gzip
    // outranks the star, so "gzip;q=0, *" is refused though the star alone would accept; a
    // malformed entry counts as refusal.
    const std::vector<std::pair<const char*, bool>> случаи = {
        {"gzip", true},        {"GZIP", true},          {"x-gzip", true},   {"deflate, gzip;q=0.5", true},
        {"gzip;q=0", false},   {"gzip;q=0.000", false}, {"*", true},        {"*;q=0", false},
        {"br, *", true},       {"gzip;q=0, *", false},  {"identity", false}, {"", false},
        {"gzip;;;", false},
    };
    for (const auto& [заг, ждём] : случаи) EXPECT_EQ(ГзипПринят(заг), ждём) << заг;
}

// A kept answer made in pieces: its gzip, compressed piece by piece, unpacks to the body; a
// short body goes plain, as Ответ::Сжать leaves it.
TEST(ОтветПоЧастям, ГзипПоЧастямРавенТелу) {
    ОтветПоЧастям п("application/json");
    std::string всё;
    for (int i = 0; i < 2000; ++i) {
        // The pieces end in a comma and do not add up to valid JSON, which does not matter: the
        // test compares bytes.
        const auto часть = fmt::format("{{\"name\":\"bot{}\",\"gold\":\"{}\"}},", i, i * 7);
        п.Добавить(часть);
        всё += часть;
    }
    const auto о = п.Готово();
    ASSERT_TRUE(о.общее && о.гзип);
    EXPECT_EQ(*о.общее, всё);
    // One unpacking must give back the whole body, so the pieces have to form a single complete
    // gzip stream.
    EXPECT_EQ(restinio::transforms::zlib::gzip_decompress(*о.гзип), всё);
    // Guards the compression across pieces. A piece has at most 34 bytes, and a gzip of its own
    // would spend 18 on header and trailer, already over a quarter.
    EXPECT_LT(о.гзип->size(), всё.size() / 4);
    ОтветПоЧастям м("application/json");
    м.Добавить("[]");
    const auto к = м.Готово();
    EXPECT_EQ(*к.общее, "[]");
    EXPECT_FALSE(к.гзип);
}

TEST(ВебВиды, Ответ500НеПоказываетПодробностей) {
    // Built from the text of a load failure, so that showing a page has to end in the 500 answer.
    Виды виды("Виды.Загрузить(): при чтении каталога шаблонов \"/secret/path\"");
    testing::internal::CaptureStdout();
    Ответ о = виды.Показать("login", {});
    const std::string журнал = testing::internal::GetCapturedStdout();
    EXPECT_EQ(о.статус.status_code().raw_code(), 500);
    EXPECT_THAT(о.тело, HasSubstr("что-то пошло не так"));
    EXPECT_THAT(о.тело, Not(HasSubstr("/secret/path")));
    // The detail hidden from the visitor must still reach the log, with the page name beside it.
    EXPECT_THAT(журнал, HasSubstr("ОШИБК СервВеб.страница \"login\": ответ 500, ош=\n\t"));
    EXPECT_THAT(журнал, HasSubstr("/secret/path"));
}

TEST(ВебТело, ГлубокийJsonОтвергнутСразу) {
    // Gives n arrays around a 1. The object outside adds a level, so 30 makes 31, within the limit
    // of 32, and 40 makes 41, beyond it.
    auto вложить = [](int n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
    struct Случай {
        const char* имя;
        std::string тело;
        bool ок;
    } случаи[] = {
        {"плоский", R"({"login":"a","password":"b"})", true},
        {"в пределе", "{\"x\":" + вложить(30) + ",\"login\":\"a\"}", true},
        {"глубже предела", "{\"x\":" + вложить(40) + "}", false},
        {"полмегабайта скобок", std::string(500000, '['), false},
    };
    for (const auto& с : случаи) {
        const auto начало = std::chrono::steady_clock::now();
        auto р = ПривязатьLoginRequest("application/json", с.тело);
        EXPECT_EQ(р.has_value(), с.ок) << с.имя;
        if (!с.ок) {
            EXPECT_THAT(р.error().текст, HasSubstr("вложенность глубже 32")) << с.имя;
        }
        // Real time, not the virtual clock: half a megabyte of brackets must be refused early and
        // not after a walk through all of it.
        EXPECT_LT(std::chrono::steady_clock::now() - начало, 50ms) << с.имя;
    }
}

// ---- the login throttle, on the virtual clock ----

struct ПопыткиВхода {
    ТормозВхода тормоз;
    int отказов = 0;  // attempts answered 429 unchecked
    // One attempt from адрес: refused while its address pauses, else checked with the outcome верно.
    bool попытка(const std::string& адрес, bool верно) {
        // A refused attempt returns before Итог, so it is not reported as a failure and the
        // throttle learns nothing about the password.
        if (тормоз.Пауза(адрес)) {
            ++отказов;
            return false;
        }
        тормоз.Итог(адрес, верно);
        return true;
    }
};

TEST(ТормозВхода, ТысячаНеверныхПодрядЖдутВсёДольшеАВерныйПроходит) {
    ВиртуальныеЧасы вч;
    ПопыткиВхода п;
    testing::internal::CaptureStdout();
    // Comes to about 82 hours: after failures 4 to 12 the pauses run from 1 to 256 s, 511 s
    // together, and the 987 later ones last 300 s each.
    Длит всего{0};
    for (int i = 0; i < 1000; ++i) {
        // A guesser that tries again at once is refused unchecked until its pause is over.
        ASSERT_FALSE(i > 3 && п.попытка("10.0.0.1", false)) << i;
        const Длит пауза = п.тормоз.Пауза("10.0.0.1").value_or(0ms);
        всего += пауза;
        // Moves exactly to the end of the pause, so the next line also checks that an attempt at
        // that very moment is let in.
        Часы::Вперёд(пауза);
        ASSERT_TRUE(п.попытка("10.0.0.1", false)) << i;
    }
    const std::string журнал = testing::internal::GetCapturedStdout();
    // The first three are free, then 1 s doubling to 5 min a try; a farm of one address is
    // also guessing by the sum (past 50 failures every failure pauses its address).
    EXPECT_GT(всего, 80h);
    std::cout << "1000 wrong logins in a row: " << ДлитТекстМс(всего.count()) << " of pauses\n";
    EXPECT_THAT(журнал, HasSubstr("ВНИМА ВебАпи.ВебАпи.логин(): 4 неудачных входов подряд с адреса 10.0.0.1, "
                                  "следующая попытка через 1s\n"));
    EXPECT_THAT(журнал, HasSubstr("1000 неудачных входов подряд с адреса 10.0.0.1, следующая попытка через 5m0s"));
    EXPECT_THAT(журнал, HasSubstr("51 неудачных входов со всех адресов: каждый адрес после неудачи ждёт"));
    // During the pause even the right password is not checked: 429, never "wrong"; after it,
    // it gets in and clears the address.
    EXPECT_EQ(п.тормоз.Пауза("10.0.0.1"), Длит(5min));
    EXPECT_EQ(ТормозВхода::СекундДоПопытки(*п.тормоз.Пауза("10.0.0.1")), 300);
    Часы::Вперёд(5min);
    EXPECT_TRUE(п.попытка("10.0.0.1", true));
    EXPECT_EQ(п.тормоз.Пауза("10.0.0.1"), std::nullopt);
}

TEST(ТормозВхода, ПриПодбореСоМногихАдресовНеОшибавшийсяАдресНеЖдёт) {
    ВиртуальныеЧасы вч;
    ПопыткиВхода п;
    testing::internal::CaptureStdout();
    // 20,000 wrong logins from 2,000 addresses, ten at a time in a row, a millisecond apart.
    int проверено = 0;
    for (int круг = 0; круг < 10; ++круг)
        for (int i = 0; i < 2000; ++i) {
            // The two middle parts run over 0 to 7 and 0 to 249, which makes 2,000 different
            // addresses. At a millisecond each, a round takes 2 s, so that is how often an address
            // tries again.
            проверено += п.попытка(fmt::format("10.{}.{}.1", i / 250, i % 250), false);
            Часы::Вперёд(1ms);
        }
    testing::internal::GetCapturedStdout();
    // Past the farm's threshold each address pauses from its first failure on, 2 s doubling:
    // in these 20 s four guesses from each (rounds 1, 2, 4 and 8), not ten.
    EXPECT_LE(проверено, 2000 * 4 + 50);
    // Ten rounds of 2,000: each attempt was either checked or refused.
    EXPECT_EQ(проверено + п.отказов, 20000);
    // An address that has not failed is checked at once; one that failed once now pauses.
    EXPECT_EQ(п.тормоз.Пауза("192.168.7.7"), std::nullopt);
    EXPECT_TRUE(п.попытка("192.168.7.7", true));
    EXPECT_TRUE(п.попытка("192.168.7.8", false));
    // This address failed once; by its own count it would still have free tries, so the pause
    // comes from the total over all addresses.
    EXPECT_EQ(п.тормоз.Пауза("192.168.7.8"), Длит(2s));
}

TEST(ТормозВхода, ЗабываютсяВТишинеИТаблицаОграничена) {
    ВиртуальныеЧасы вч;
    ТормозВхода тормоз(ТормозВхода::Настройка{.адресов = 100});
    testing::internal::CaptureStdout();
    // Itog is called without asking for the pause, so all five count at one moment: the fourth
    // sets 1 s and the fifth 2 s.
    for (int i = 0; i < 5; ++i) тормоз.Итог("10.0.0.1", false);
    EXPECT_EQ(тормоз.Пауза("10.0.0.1"), Длит(2s));
    // Fifteen quiet minutes and the address starts from zero: three free failures again.
    Часы::Вперёд(16min);
    EXPECT_EQ(тормоз.Пауза("10.0.0.1"), std::nullopt);
    for (int i = 0; i < 3; ++i) тормоз.Итог("10.0.0.1", false);
    EXPECT_EQ(тормоз.Пауза("10.0.0.1"), std::nullopt);
    // Past its bound the table lets the addresses whose failures are oldest go.
    for (int i = 0; i < 1000; ++i) {
        // Four failures take each address past the three free ones, so a kept address has a pause
        // to show.
        for (int k = 0; k < 4; ++k) тормоз.Итог(fmt::format("10.1.{}.{}", i / 250, i % 250), false);
        Часы::Вперёд(1ms);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(тормоз.Пауза("10.1.0.0"), std::nullopt);
    // The last address, i = 999: 999 / 250 is 3 and the remainder 249. It failed a millisecond
    // ago, so it must still be in the table and pausing.
    EXPECT_NE(тормоз.Пауза("10.1.3.249"), std::nullopt);
}

}  // namespace
}  // namespace zv
