// The operator's web server over a real loopback listener on the process loop: every route's
// answers and texts, the login cookie, forms and JSON bodies, static files, compression and refusals.
#include "web/web_body.hpp"
#include "web/web_console.hpp"
#include "web/web_control.hpp"
#include "web/web_gui.hpp"
#include "web/web_server.hpp"
#include "web/web_session.hpp"
#include "web/web_static.hpp"
#include "web/web_throttle.hpp"
#include "web/web_views.hpp"
#include "web_fakes.hpp"
#include "web_forms.hpp"

#include <restinio/transforms/zlib.hpp>

#include <boost/asio.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace zv {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// ---- a tiny HTTP/1.1 client on the loop ----

struct HttpОтвет {
    // Zero stands for a failed connect as well as for a connection that ended before the blank
    // line closing the header. Tests of dropped connections compare against it.
    int код = 0;  // 0: the connection ended without an answer
    // A list of pairs keeps the order of arrival and repeated names, which a map would merge.
    // Lookups depend on обмен having lowered the case of the names.
    std::vector<std::pair<std::string, std::string>> заг;  // names in lower case
    std::string сырое;  // the body as sent
    std::string тело;   // the body, gzip undone

    // Gives the value of the first header with this name, and an empty string when there is none.
    // A missing header and one with an empty value look the same here, so Есть is the call that
    // tells them apart. The name must be passed in lower case.
    std::string Заг(std::string_view имя) const {
        for (const auto& [и, з] : заг)
            if (и == имя) return з;
        return "";
    }
    // Tells a header that is absent from one that is present but empty, for checks such as "no
    // cookie was set". The comparison is exact, so this name must be in lower case too.
    bool Есть(std::string_view имя) const {
        return std::any_of(заг.begin(), заг.end(), [&](const auto& п) { return п.first == имя; });
    }
};

// One request and one answer on a fresh connection. The request is taken by value because the
// coroutine goes on running after the caller's expression is gone, and the write needs the bytes
// in its own frame. Network errors come back as tuple members, not exceptions, so a dropped
// connection ends in an ordinary result with код 0.
Задача<HttpОтвет> обмен(std::uint16_t порт, std::string запрос) {
    HttpОтвет о;
    tcp::socket с(Цикл());
    auto [ec] = co_await с.async_connect({asio::ip::make_address("127.0.0.1"), порт},
                                         asio::as_tuple(asio::use_awaitable));
    if (ec) co_return о;
    // A refused body may close the connection while it is still being written.
    co_await asio::async_write(с, asio::buffer(запрос), asio::as_tuple(asio::use_awaitable));
    std::string буф;
    // The read may take more than the header: n counts the bytes up to and including the blank
    // line, and whatever lies past n in буф is already the start of the body. The length
    // arithmetic below depends on that.
    auto [ec2, n] = co_await asio::async_read_until(с, asio::dynamic_buffer(буф), "\r\n\r\n",
                                                    asio::as_tuple(asio::use_awaitable));
    if (ec2) co_return о;
    std::istringstream заголовки(буф.substr(0, n));
    std::string строка;
    std::getline(заголовки, строка);
    // In "HTTP/1.1 200 OK" the version and the space take positions 0 to 8, so three characters
    // from position 9 are "200".
    о.код = std::atoi(строка.substr(9, 3).c_str());
    // getline drops only the line feed, so the blank line that ends the header arrives as a single
    // carriage return and stops the loop.
    while (std::getline(заголовки, строка) && строка != "\r") {
        if (!строка.empty() && строка.back() == '\r') строка.pop_back();
        // Without a colon find gives npos, and npos + 1 wraps to 0, so such a line would be stored
        // whole as both name and value instead of throwing.
        auto д = строка.find(':');
        std::string имя = строка.substr(0, д);
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char holds for bytes above 127.
        for (char& c : имя) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string знач = строка.substr(д + 1);
        while (!знач.empty() && знач.front() == ' ') знач.erase(0, 1);
        о.заг.emplace_back(std::move(имя), std::move(знач));
    }
    // An answer without Content-Length is taken to have an empty body. A HEAD answer names a
    // length but sends nothing: the read below then ends with an error that is ignored, and сырое
    // stays empty, which the HEAD test relies on.
    const std::size_t длина = о.Есть("content-length") ? std::stoul(о.Заг("content-length")) : 0;
    // Asks for just the part of the body that did not come with the header. With a length of 100
    // and 30 bytes already in буф past n, exactly 70 more are read.
    if (буф.size() - n < длина)
        co_await asio::async_read(с, asio::dynamic_buffer(буф), asio::transfer_exactly(длина - (буф.size() - n)),
                                  asio::as_tuple(asio::use_awaitable));
    о.сырое = буф.substr(n, длина);
    // Tests compare тело and so need not care about compression, while сырое keeps the transferred
    // bytes for checks of size. An encoding other than gzip is passed through untouched.
    о.тело = о.Заг("content-encoding") == "gzip" ? restinio::transforms::zlib::gzip_decompress(о.сырое) : о.сырое;
    co_return о;
}

// Turns the process loop in the test's own thread until готово holds or the time runs out. The
// condition is tested before the deadline, so one that already holds gives true even with no time
// left. Client and server share this loop, so neither makes progress unless somebody is turning
// it. A condition that is always false makes this a plain pause during which the loop keeps
// working.
bool Крутить(const std::function<bool()>& готово, Длит лимит = 5s) {
    const auto срок = std::chrono::steady_clock::now() + лимит;
    while (!готово()) {
        if (std::chrono::steady_clock::now() >= срок) return false;
        // An io_context that has run out of work is stopped, and run_one_for would then return at
        // once without doing anything. The restart clears that state before each turn, and the 10
        // ms slice bounds how long готово goes unchecked.
        Цикл().restart();
        Цикл().run_one_for(10ms);
    }
    return true;
}

using namespace вебтест;

// Goes from the path of this source up two levels: tests/web_test.cpp gives the directory above
// tests, then web inside it. If the compiler was given a relative path, the result depends on the
// working directory of the run.
fs::path КаталогWeb() { return fs::path(__FILE__).parent_path().parent_path() / "web"; }

// Reads in binary so that sizes and bytes match what the server sends. A file that cannot be
// opened gives an empty string and no error, so a test comparing against it should be sure the
// file exists.
std::string Прочесть(const fs::path& п) {
    std::ifstream ф(п, std::ios::binary);
    std::stringstream ss;
    ss << ф.rdbuf();
    return ss.str();
}

// ---- the server under test ----

class ВебСервер : public ::testing::Test {
protected:
    // The request body limit in bytes given to the server under test. It is small so that the
    // limit tests can cross it with short strings; ДобавлениеСписком replaces it with the server's
    // default.
    static constexpr std::uint64_t кЛимит = 1000;

    // Builds a private copy of the web directory, fills the fakes, then opens the server and waits
    // for its port. Derived fixtures change the option fields before calling this, because the
    // options are read from them once, when the server is made.
    void SetUp() override {
        Часы::Настроить(Часы::Режим::реальный);
        // The process id keeps parallel test processes apart, and the counter keeps apart the
        // fixtures made one after another in the same process.
        static std::atomic<int> номер{0};
        каталог = fs::temp_directory_path() / fmt::format("zv-web-test-{}-{}", ::getpid(), ++номер);
        // A process id can come round again, so a directory left by an earlier run with the same
        // name is cleared first. Otherwise the copies and symlinks below would fail on files that
        // exist.
        fs::remove_all(каталог);
        fs::create_directories(каталог);
        // The templates and static files are copied so that a test can add files and links without
        // touching the source tree.
        fs::copy(КаталогWeb() / "tmpl", каталог / "tmpl", fs::copy_options::recursive);
        fs::copy(КаталогWeb() / "static", каталог / "static", fs::copy_options::recursive);
        fs::create_directories(каталог / "static" / "sub");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before any request reads it.
        std::ofstream(каталог / "static" / "sub" / "note.txt") << "заметка";
        std::ofstream(каталог / "secret.txt") << "SECRET-OUTSIDE";
        // Three links lead out of the static directory: a file at its top, a whole directory, and
        // a file inside a subdirectory. СтатикаИОтказыВыхода expects 404 for each, and looks for
        // the text of secret.txt in the bodies to be sure that nothing came through.
        fs::create_symlink(каталог / "secret.txt", каталог / "static" / "out");
        fs::create_directory_symlink(каталог / "tmpl", каталог / "static" / "outdir");
        fs::create_symlink(каталог / "secret.txt", каталог / "static" / "sub" / "leak");

        стат.всего = "1h2m3s";
        стат.стартов = 5;
        // The fakes are reached through plain pointers to fixture members, so changing ферма or
        // стат in a test is seen by the running server without any further call.
        серв.ферма = &ферма;
        серв.стат = &стат;
        НастроитьОператора();
        // The periods and the body limit come from fixture fields and not constants, which is how
        // СписокПоСрезам, СписокПослеЗатишья and ДобавлениеСписком get a server with other
        // settings.
        веб = НовСервВеб(&серв, ВебОпции{.каталог = каталог.string(), .лимитТела = лимитТела, .периодСписка = периодСписка,
                                         .давностьСписка = давностьСписка});
        std::optional<Рез<>> открыт;
        // Listening finishes through the callback, so the loop has to be turned before the result
        // exists. Port 0 lets the system pick a free one, and the real number is read back from
        // Порт() afterwards.
        веб->Слушать("127.0.0.1", 0, [&](Рез<> р) { открыт = р; });
        ASSERT_TRUE(Крутить([&] { return открыт.has_value(); }));
        ASSERT_TRUE(*открыт) << открыт->error().текст;
        порт = static_cast<std::uint16_t>(std::stoi(веб->Порт()));
        ASSERT_NE(порт, 0);
    }

    void TearDown() override {
        // Let the server see the closed client sockets before it goes.
        for (int i = 0; i < 20; ++i) {
            Цикл().restart();
            Цикл().run_one_for(1ms);
        }
        // The server goes while the loop and the fakes still exist. The poll after it runs
        // whatever handlers its destruction made ready, so none is left to touch fixture members
        // once they are gone.
        веб.reset();
        Цикл().restart();
        Цикл().poll();
        std::error_code ec;
        // The form with an error code does not throw, so a directory that cannot be removed does
        // not turn a passed test into a failed one.
        fs::remove_all(каталог, ec);
    }

    // Writes the request by hand and turns the loop until the answer is in. доп holds whole header
    // lines, each with its own "\r\n", because it is pasted between fixed headers. The method and
    // the path go out unescaped, so a test can send "%2e%2e" or a bad escape exactly as written.
    HttpОтвет Спросить(std::string_view метод, std::string_view путь, std::string_view доп = "",
                       std::string_view тело = "") {
        auto текст = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n{}Content-Length: {}\r\n\r\n{}",
                                 метод, путь, доп, тело.size(), тело);
        // The result is shared with the completion handler because the exchange may outlive this
        // call: after a timeout the coroutine can still finish in a later turn of the loop, and it
        // then writes into memory it keeps alive itself.
        auto итог = std::make_shared<std::optional<HttpОтвет>>();
        asio::co_spawn(Цикл(), обмен(порт, std::move(текст)), [итог](std::exception_ptr e, HttpОтвет о) {
            // An exception from the coroutine is thrown again inside the loop and so comes out of
            // Крутить into the test that made the request, where it would otherwise vanish.
            if (e) std::rethrow_exception(e);
            итог->emplace(std::move(о));
        });
        EXPECT_TRUE(Крутить([&] { return итог->has_value(); })) << путь;
        if (!итог->has_value()) return {};
        HttpОтвет о = std::move(**итог);
        // Each answered request passes through here, so the Server header is checked on all of
        // them at no cost to the tests. A connection closed without an answer has no headers to
        // check.
        if (о.код != 0) {
            EXPECT_EQ(о.Заг("server"), "ZelVark") << путь;
        }
        return о;
    }
    HttpОтвет Get(std::string_view путь, std::string_view доп = "") { return Спросить("GET", путь, доп); }
    // An empty type sends no Content-Type header at all, which is a different case from an
    // unsupported type and has its own row in the login test.
    HttpОтвет Post(std::string_view путь, std::string_view тип, std::string_view тело, std::string_view доп = "") {
        std::string заг = тип.empty() ? std::string(доп) : fmt::format("Content-Type: {}\r\n{}", тип, доп);
        return Спросить("POST", путь, заг, тело);
    }
    // A new web server over the same store, as after a restart; requests go to it.
    void ПерезапуститьВеб() {
        // The old server is destroyed before the new one is made over the same серв, so what
        // survives is what the store and the settings hold. The new server gets default limits and
        // periods, not those of the fixture, and it listens on another port, so порт is replaced.
        веб.reset();
        веб = НовСервВеб(&серв, ВебОпции{.каталог = каталог.string()});
        std::optional<Рез<>> открыт;
        веб->Слушать("127.0.0.1", 0, [&](Рез<> р) { открыт = р; });
        ASSERT_TRUE(Крутить([&] { return открыт.has_value(); }));
        порт = static_cast<std::uint16_t>(std::stoi(веб->Порт()));
    }
    // Makes a login cookie directly with the server's secret, without posting the login form. A
    // negative через gives one that has already expired. The logout test relies on two calls
    // giving two separate logins even within the same second.
    static std::string Кука(std::int64_t через = 3600) {
        return fmt::format("Cookie: login={}\r\n", ЗначениеВхода(СейчасСекРеал() + через, кСекрет));
    }

    // Bot 2 "alpha" first in the farm's order, then bot 1 with HTML in its name.
    void Засеять() {
        auto& а = ферма.Добавить("alpha", 2);
        а.авто = true;
        auto& ан = ферма.АнгарБота(2);
        ан.золото->Уст(100);
        ан.топливо->Уст(7);
        ан.серебро->Уст(1500);
        ан.прогресс->Уст(45);
        ан.уровень->Уст(12);
        ан.конвой.слава->Уст(1234);
        // The five figures run from 11 to 15, all different, so that an answer that mixes up two
        // of them cannot pass.
        а.Стата().Атака()->Уст(11);
        а.Стата().Броня()->Уст(12);
        а.Стата().Точность()->Уст(13);
        а.Стата().Прочность()->Уст(14);
        а.Стата().Мощь()->Уст(15);
        auto& ш = ан.база.шахта;
        ш.уровень->Уст(3);
        ш.сост.СостояниеУст("работа");
        ш.продуктКол = 3;
        ш.продуктИмя = "руда";
        // The mine has two times: this one belongs to the product, and время.текст is the time
        // left. The state JSON reports "00:10:00" and the back_time route "1m0s", so the two must
        // stay different here.
        ш.продуктВремя = "00:10:00";
        ш.время.текст = "1m0s";
        ш.лог->Добавить("первая\n");
        ш.лог->Добавить("вторая\n");
        auto& п = ан.база.полигон;
        п.уровень->Уст(5);
        п.сост.СостояниеУст("режим_работа");
        п.продуктКол = 3;
        п.продуктИмя = "усиление-броня";
        п.время.текст = "2m0s";
        auto& ар = ан.база.арсенал;
        ар.уровень->Уст(4);
        ар.сост.СостояниеУст("ремки");
        // A count of zero beside the polygon's 3 shows whether the arsenal's route reads its own
        // field.
        ар.продуктКол = 0;
        ар.продуктИмя = "ремки";
        ар.ремка->Уст(69);
        ар.кумулятив->Уст(8);
        ар.время.текст = "0s";
        ар.лог->Добавить("Арсенал.пуск().фнРабота()\n");
        auto& бк = ан.база.банк;
        бк.сост.СостояниеУст("режим_апгрейд");
        бк.сост.РаботаИмяУст("Серебро-1500");
        бк.время.текст = "30m0s";
        ан.база.рынок.уровень->Уст(2);
        ан.база.рынок.последнее = "12:00:00 уровень 2; куплено золота: 3";
        ан.база.склад.уровень->Уст(4);
        ан.база.склад.топливо->Уст(260);
        ан.база.лаборатория.уровень->Уст(5);
        ан.база.лаборатория.последнее = "12:01:00 куплен апгрейд";

        auto& б = ферма.Добавить("<b>x</b>&", 1);
        б.пущен = true;
        // Bot 1 gets empty modes and keeps its other figures at their defaults, which drives the
        // placeholder texts such as "пустой режим" and "пустое кол".
        ферма.АнгарБота(1).база.шахта.сост.СостояниеУст("");
        ферма.АнгарБота(1).база.полигон.сост.СостояниеУст("");
        ферма.АнгарБота(1).база.арсенал.сост.СостояниеУст("");
    }

    fs::path каталог;
    фейк::Ферма ферма;
    фейк::СерверСтат стат;
    фейк::Сервер серв;
    // Declared after the fakes it points to, so that even without TearDown the server would be
    // destroyed before them, members being destroyed in reverse order.
    std::unique_ptr<СервВеб> веб;
    std::uint16_t порт = 0;
    // The age at which the bot list is made anew, and below it the age past which the old one may
    // no longer be answered. Between the two a request gets the old list while a new one is being
    // made.
    std::chrono::milliseconds периодСписка{1000};
    std::chrono::milliseconds давностьСписка{3000};
    std::uint64_t лимитТела = кЛимит;
};

// A JSON body that is compact with its keys in ascending byte order, parsed.
nlohmann::json ПроверенныйJson(const HttpОтвет& о) {
    // Parsing is told not to throw, so bad JSON shows up as a discarded value and the failure
    // message can print the body.
    auto j = nlohmann::json::parse(о.тело, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << о.тело;
    // The library keeps object keys in a sorted map and dump() without arguments adds no spaces.
    // Writing the parsed value out again therefore gives the same bytes only if the answer was
    // compact, sorted and escaped in the same way.
    EXPECT_EQ(о.тело, j.dump()) << "keys out of order or not compact";
    EXPECT_EQ(о.Заг("content-type"), "application/json");
    return j;
}

// ---- over HTTP ----

TEST_F(ВебСервер, ВходСтавитКукуНаСутки) {
    // Taken before the request, so that the expiry can be bounded from both sides without knowing
    // the exact second in which the server made the cookie.
    const auto до = СейчасСекРеал();
    auto о = Post("/api/login", кФорма, Форма({{"login", кЛогин}, {"password", кПароль}, {"control_word", кСлово}}));
    EXPECT_EQ(о.код, 303);
    EXPECT_EQ(о.Заг("location"), "/gui/list_bot");
    // The match results below point into this string, so it needs a name and must outlive м; a
    // temporary would leave them dangling.
    const std::string кука = о.Заг("set-cookie");
    std::smatch м;
    // The whole header must match, so an attribute added or moved fails the test. Group 1 is the
    // cookie's value, made of the expiry and two hexadecimal parts of 32 and 64 digits, and group
    // 2 is the Expires date.
    ASSERT_TRUE(std::regex_match(кука, м,
                                 std::regex(R"(login=(\d+\.[0-9a-f]{32}\.[0-9a-f]{64}); Expires=([^;]+); Path=/; HttpOnly; SameSite=Strict)")))
        << кука;
    EXPECT_THAT(кука, Not(HasSubstr("Max-Age")));
    EXPECT_THAT(кука, Not(HasSubstr("Domain")));
    EXPECT_THAT(кука, Not(HasSubstr("Secure")));
    std::tm tm{};
    ASSERT_NE(strptime(м[2].str().c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr) << м[2];
    // timegm reads the broken-down time as UTC, as the GMT in the header demands. mktime would
    // shift it by the local time zone and break the day-long window on most machines.
    const auto истекает = timegm(&tm);
    EXPECT_GE(истекает, до + 86400);
    EXPECT_LE(истекает, СейчасСекРеал() + 86400 + 1);
    // The value begins with the same moment as Expires, in Unix seconds, so the server can judge
    // the age of a cookie without trusting the browser to drop it.
    EXPECT_THAT(м[1].str(), StartsWith(std::to_string(истекает) + "."));

    // The cookie opens the bot pages.
    EXPECT_EQ(Get("/gui/list_bot", "Cookie: login=" + м[1].str() + "\r\n").код, 200);
}

TEST_F(ВебСервер, ВходОшибкиФормы) {
    struct Случай {
        const char* имя;
        std::string тип, тело;
        int код;
        // A text that begins with a brace is the whole expected body, and anything else is a part
        // of the page. That is how one table covers both the JSON status and the HTML form.
        std::string вТеле;
        bool кука;
    };
    const std::string статусФормы = R"({"status":"ошибка в разборе формы"})";
    const std::vector<Случай> случаи = {
        {"json", кJson, nlohmann::json{{"login", кЛогин}, {"password", кПароль}, {"control_word", кСлово}}.dump(), 303, "", true},
        {"multipart", кMultipart, Multipart({{"login", кЛогин}, {"password", кПароль}, {"control_word", кСлово}}), 303, "", true},
        {"другое слово", кФорма, Форма({{"login", кЛогин}, {"password", кПароль}, {"control_word", "слов"}}), 200,
         "ошибка логина/пароля", false},
        {"другой пароль", кФорма, Форма({{"login", кЛогин}, {"password", "pass-13-charZ"}, {"control_word", кСлово}}), 200,
         "ошибка логина/пароля", false},
        {"пустой логин", кФорма, Форма({{"password", кПароль}, {"control_word", кСлово}}), 200, "пустой логин/пароль", false},
        {"пустой пароль", кФорма, Форма({{"login", кЛогин}, {"password", ""}}), 200, "пустой логин/пароль", false},
        {"битая форма", кФорма, "login=%zz", 200, статусФормы, false},
        {"битый json", кJson, "{", 200, статусФормы, false},
        {"другой тип", "text/plain", "login=opr", 200, статусФормы, false},
        {"без типа", "", "login=opr", 200, статусФормы, false},
    };
    // Rows with wrong credentials count towards the pause for frequent attempts:
    // ЧастыеПопыткиВходаОтвечают429 gets 429 after four of them. Further such rows here could
    // change the answers of the rows that follow.
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.имя);
        auto о = Post("/api/login", с.тип, с.тело);
        EXPECT_EQ(о.код, с.код);
        EXPECT_EQ(о.Есть("set-cookie"), с.кука);
        if (с.вТеле.starts_with("{")) EXPECT_EQ(о.тело, с.вТеле);
        else EXPECT_THAT(о.тело, HasSubstr(с.вТеле));
        // A refused form is shown again, and the password that was typed must not come back in it.
        // The check runs on the JSON answers and the redirects as well.
        EXPECT_THAT(о.тело, Not(HasSubstr(кПароль)));
    }
}

TEST_F(ВебСервер, ВходПриПустойНастройкеНевозможен) {
    // With the control word set to nothing, a form with an empty control word would match by plain
    // comparison. The login must be refused all the same, with the wrong-password text.
    НастроитьОператора("");
    auto о = Post("/api/login", кФорма, Форма({{"login", кЛогин}, {"password", кПароль}, {"control_word", ""}}));
    EXPECT_EQ(о.код, 200);
    EXPECT_THAT(о.тело, HasSubstr("ошибка логина/пароля"));
    EXPECT_FALSE(о.Есть("set-cookie"));
    // The word is back and now the second setting is empty. A form that carries the usual correct
    // values must fail again and set no cookie.
    НастроитьОператора(кСлово, "");
    о = Post("/api/login", кФорма, Форма({{"login", кЛогин}, {"password", кПароль}, {"control_word", кСлово}}));
    EXPECT_THAT(о.тело, HasSubstr("ошибка логина/пароля"));
    EXPECT_FALSE(о.Есть("set-cookie"));
}

TEST_F(ВебСервер, БезКукиПереходНаВходИНичегоНеСоздано) {
    Засеять();
    // Four ways of not being logged in: no cookie, a value without the right shape, a real one
    // that has expired, and one signed with another secret. With the 15 routes below they make 60
    // requests.
    const std::vector<std::string> чужие = {
        "",
        "Cookie: login=abc\r\n",
        Кука(-1),  // expired
        fmt::format("Cookie: login={}\r\n", ЗначениеВхода(СейчасСекРеал() + 3600, "чужой секрет")),
    };
    const std::vector<std::tuple<const char*, std::string, std::string>> маршруты = {
        {"GET", "/list_bot/get", ""},
        {"POST", "/bot/stat", "bot_number=2"},
        {"POST", "/list_bot/add", "login=n&pass=p&is_auto=true"},
        {"POST", "/api/add_bot", "login_bot=n&password_bot=p"},
        {"GET", "/api/bot/2/mine/level", ""},
        {"GET", "/api/bot/2/mine/mode", ""},
        {"GET", "/api/bot/2/mine/count_product", ""},
        {"GET", "/api/bot/2/mine/name_product", ""},
        {"GET", "/api/bot/2/mine/back_time", ""},
        {"GET", "/api/bot/2/mine/log", ""},
        {"GET", "/api/bot/2/tank/fuel", ""},
        {"GET", "/api/bot/2/angar/silver", ""},
        {"GET", "/gui/list_bot", ""},
        {"GET", "/gui/add_bot", ""},
        {"GET", "/gui/bot/2/state", ""},
    };
    for (const auto& кука : чужие)
        for (const auto& [метод, путь, тело] : маршруты) {
            SCOPED_TRACE(fmt::format("{} {} {}", метод, путь, кука));
            auto о = Спросить(метод, путь, fmt::format("Content-Type: {}\r\n{}", кФорма, кука), тело);
            EXPECT_EQ(о.код, 303);
            EXPECT_EQ(о.Заг("location"), "/gui/login");
            EXPECT_THAT(о.тело, Not(HasSubstr("alpha")));
        }
    // Checked once after all the requests: the redirects must have come before any work, so the
    // farm was not asked to add a bot and still holds just the two that Засеять made.
    EXPECT_TRUE(ферма.вызовы.empty());
    EXPECT_EQ(ферма.боты.size(), 2u);
}

TEST_F(ВебСервер, ОткрытыеМаршруты) {
    const std::vector<std::tuple<std::string, int, std::string>> случаи = {
        {"/api/uptime", 200, "[Аптайм: 1h2m3s]"},
        {"/api/count_start", 200, "[Старт: 5]"},
    };
    // These routes answer without a cookie and give fixed texts built from the fake's figures, so
    // the whole body can be compared.
    for (const auto& [путь, код, тело] : случаи) {
        auto о = Get(путь);
        EXPECT_EQ(о.код, код) << путь;
        EXPECT_EQ(о.тело, тело) << путь;
        EXPECT_EQ(о.Заг("content-type"), "text/plain; charset=utf-8");
    }
    auto о = Get("/");
    EXPECT_EQ(о.код, 303);
    EXPECT_EQ(о.Заг("location"), "/gui/login");
    // The root sends a visitor to one of two places, and the cookie alone decides which: the login
    // page without it, the bot list with it.
    о = Get("/", Кука());
    EXPECT_EQ(о.код, 303);
    EXPECT_EQ(о.Заг("location"), "/gui/list_bot");
    о = Get("/gui/login");
    EXPECT_EQ(о.код, 200);
    EXPECT_THAT(о.тело, HasSubstr("Неправильный логин"));
    EXPECT_THAT(о.тело, HasSubstr("<title>Вход · ZelVark</title>"));
    EXPECT_THAT(о.тело, HasSubstr("action=\"/api/login\""));
    EXPECT_EQ(Get("/no/such").код, 404);
}

TEST_F(ВебСервер, ДобавитьБотаИзГуи) {
    struct Случай {
        const char* имя;
        std::string тело;
        std::optional<std::string> ошФермы;
        int код;
        // The sense of this field follows код: for 302 it is compared with the Location header,
        // otherwise it is looked for in the page.
        std::string вТеле;  // the page's text, or the Location of a redirect
        // One call is expected when the farm itself fails, since it had to be asked; a form
        // refused beforehand makes none.
        std::size_t вызовов;
    };
    const std::vector<Случай> случаи = {
        {"успех", Форма({{"login_bot", "newbie"}, {"password_bot", "Sekr3t-Pw"}}), {}, 302, "/gui/list_bot", 1},
        {"пустой пароль", Форма({{"login_bot", "newbie"}, {"password_bot", ""}}), {}, 200, "пустой пароль бота", 0},
        {"пустой логин", Форма({{"password_bot", "Sekr3t-Pw"}}), {}, 200, "пустой логин бота", 0},
        {"битая форма", "login_bot=%zz", {}, 200, "ошибка в разборе формы", 0},
        {"ошибка фермы", Форма({{"login_bot", "newbie"}, {"password_bot", "Sekr3t-Pw"}}),
         "БотоФерма.НовБот(): in create bot \"newbie\", err=\n\tнет <связи>", 200,
         "БотоФерма.НовБот(): in create bot &quot;newbie&quot;, err=\n\tнет &lt;связи&gt;", 1},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.имя);
        // The fake farm collects calls for the whole test, so they are cleared per case to make
        // index 0 the call of this case.
        ферма.вызовы.clear();
        ферма.ошибкаНовБот = с.ошФермы;
        auto о = Post("/api/add_bot", кФорма, с.тело, Кука());
        EXPECT_EQ(о.код, с.код);
        // Adding a bot from the page answers 302, while the login and the other forms tested here
        // answer 303. The difference is part of what is checked.
        if (с.код == 302) EXPECT_EQ(о.Заг("location"), с.вТеле);
        else EXPECT_THAT(о.тело, HasSubstr(с.вТеле));
        // Holds for the farm's error page too, whose text is escaped for HTML: a quote in the
        // farm's message arrives as &quot; and an angle bracket as &lt;.
        EXPECT_THAT(о.тело, Not(HasSubstr("Sekr3t-Pw")));
        ASSERT_EQ(ферма.вызовы.size(), с.вызовов);
        if (с.вызовов) {
            EXPECT_EQ(ферма.вызовы[0].логин, "newbie");
            EXPECT_EQ(ферма.вызовы[0].пароль, "Sekr3t-Pw");
            EXPECT_TRUE(ферма.вызовы[0].авто);
        }
    }
}

TEST_F(ВебСервер, ФормаНовогоБота) {
    struct Случай {
        const char* имя;
        std::string тип, тело;
        std::optional<std::string> ошФермы;
        std::string ошибка;  // empty: success with an empty body
        // Does two jobs: a value says that the farm is called and with which flag, and no value
        // says that it is not called.
        std::optional<bool> авто;  // the farm's call, when one is made
    };
    // The error texts share this prefix. The status is 200 for success and failure alike on this
    // route, so a caller can tell them apart only by the body: empty when the bot was made, an
    // object with the single key "error" when not.
    const std::string p = "СервВеб.постБотНов(): ";
    // Only the exact text "true" turns auto-run on. "yes" and "TRUE" are accepted and mean off,
    // while an empty value is an error. JSON bodies use their own key names, so one with the
    // form's names reads as if its fields were missing and fails on the first check, the login.
    const std::vector<Случай> случаи = {
        {"is_auto yes", кФорма, "login=newbie&pass=pw&is_auto=yes", {}, "", false},
        {"is_auto true", кФорма, "login=newbie&pass=pw&is_auto=true", {}, "", true},
        {"is_auto TRUE", кФорма, "login=newbie&pass=pw&is_auto=TRUE", {}, "", false},
        {"multipart", кMultipart, Multipart({{"login", "newbie"}, {"pass", "pw"}, {"is_auto", "true"}}), {}, "", true},
        {"json по именам полей", кJson, R"({"Логин":"newbie","Пароль":"pw","ЕслиАвто":"true"})", {}, "", true},
        {"пустой еслиАвто", кФорма, "login=newbie&pass=pw&is_auto=", {}, p + "пустой еслиАвто", {}},
        {"пустой логин", кФорма, "pass=pw&is_auto=true", {}, p + "пустой логин", {}},
        {"пустой пароль", кФорма, "login=newbie&is_auto=true", {}, p + "пустой пароль", {}},
        {"json по ключам формы", кJson, R"({"login":"newbie","pass":"pw","is_auto":"true"})", {}, p + "пустой логин", {}},
        {"другой тип", "text/plain", "login=newbie", {},
         p + "при парсинге тела запроса, ош=\n\tнеподдерживаемый тип тела \"text/plain\"", {}},
        {"битый json", кJson, "{\"Логин\"", {}, p + "при парсинге тела запроса, ош=\n\tневерный JSON", {}},
        {"ошибка фермы", кФорма, "login=new%22bie&pass=pw&is_auto=true", "ферма: сбой", p + "при создании бота \"new\\\"bie\", ош=\n\tферма: сбой", true},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.имя);
        ферма.вызовы.clear();
        ферма.ошибкаНовБот = с.ошФермы;
        auto о = Post("/list_bot/add", с.тип, с.тело, Кука());
        EXPECT_EQ(о.код, 200);
        if (с.ошибка.empty()) {
            EXPECT_EQ(о.тело, "");
        } else {
            auto j = ПроверенныйJson(о);
            ASSERT_TRUE(j.contains("error"));
            EXPECT_EQ(j.size(), 1u);
            // Only the beginning is compared, because the parser may add its own details after it,
            // as with broken JSON.
            EXPECT_THAT(j["error"].get<std::string>(), StartsWith(с.ошибка));
        }
        ASSERT_EQ(ферма.вызовы.size(), с.авто ? 1u : 0u);
        if (с.авто) {
            EXPECT_EQ(ферма.вызовы[0].пароль, "pw");
            EXPECT_EQ(ферма.вызовы[0].авто, *с.авто);
        }
    }
}

TEST_F(ВебСервер, СписокБотовJson) {
    // An empty farm gives an empty array and not null. This answer also leaves a fresh list
    // behind, so the next request shows that added bots appear at once even within the list's
    // period of one second.
    EXPECT_EQ(Get("/list_bot/get", Кука()).тело, "[]");
    Засеять();
    auto о = Get("/list_bot/get", Кука());
    EXPECT_EQ(о.код, 200);
    EXPECT_EQ(о.Заг("content-type"), "application/json");
    // The keys the list always had, then each bot's health.
    auto j = ПроверенныйJson(о);
    ASSERT_EQ(j.size(), 2u);
    // Numbers and flags are sent as strings, and the rows follow the farm's order, so bot 2 comes
    // before bot 1. The HTML in the second name stays as it is, since JSON needs no escaping for
    // it.
    const std::vector<std::map<std::string, std::string>> ждём = {
        {{"fuel", "7"}, {"gold", "100"}, {"isAuto", "true"}, {"isWork", "false"}, {"name", "alpha"}, {"number", "2"}},
        {{"fuel", "0"}, {"gold", "0"}, {"isAuto", "false"}, {"isWork", "true"}, {"name", "<b>x</b>&"}, {"number", "1"}}};
    for (std::size_t i = 0; i < 2; ++i) {
        // A missing key gives "?", which matches no expected value, and so fails with the key's
        // name instead of throwing.
        for (const auto& [к, з] : ждём[i]) EXPECT_EQ(j[i].value(к, std::string("?")), з) << к;
        for (const char* к : {"health", "healthText", "healthReason", "lastGoodPageAgo", "lastError", "siteDown"})
            EXPECT_TRUE(j[i].contains(к) && j[i][к].is_string()) << к;
    }
    EXPECT_EQ(j[0]["health"], "logging_in");
}

// A list older than its period is made anew in slices of rows while the last one is answered;
// a bot more is seen at once.
class СписокПоСрезам : public ВебСервер {
protected:
    void SetUp() override {
        // With a period of zero each request finds the list old and asks for a new one, while the
        // allowed age stays at three seconds, so the old one may still be answered. It is set
        // before the base SetUp, which builds the server from it.
        периодСписка = std::chrono::milliseconds{0};
        ВебСервер::SetUp();
    }
};

TEST_F(СписокПоСрезам, ПрежнийСписокПокаСобираетсяНовый) {
    for (БотНомер н = 1; н <= 250; ++н) ферма.Добавить("bot" + std::to_string(н), н);
    auto список = [&] { return ПроверенныйJson(Get("/list_bot/get", Кука())); };
    auto j = список();
    ASSERT_EQ(j.size(), 250u);
    EXPECT_EQ(j[249]["gold"], "0");
    // The last list was made with 0 in this field. The change does not alter the number of bots,
    // so nothing forces the server to hold the next answer back.
    ферма.АнгарБота(250).золото->Уст(5);
    EXPECT_EQ(список()[249]["gold"], "0");  // the last list, while the new one is made
    // The condition makes a full request of its own and turns the loop inside it. The old value
    // may come back a few times until the last slice is done.
    EXPECT_TRUE(Крутить([&] { return список()[249]["gold"] == "5"; }));
    ферма.Добавить("bot251", 251);
    // Reusing the old list depends on the number of bots: with 251 in the farm, a list of 250 is
    // not answered even though it is recent.
    EXPECT_EQ(список().size(), 251u);
}

// A list too old to answer (no one asked for a while) is not answered: the first answer after a
// quiet spell waits for a new one and shows the bots as they are now.
class СписокПослеЗатишья : public ВебСервер {
protected:
    void SetUp() override {
        // With an allowed age of zero no earlier list may be answered, so a request waits for the
        // new one even though the period of one second has not passed.
        давностьСписка = std::chrono::milliseconds{0};
        ВебСервер::SetUp();
    }
};

TEST_F(СписокПослеЗатишья, НовыйСписокСразу) {
    ферма.Добавить("bot1", 1);
    auto список = [&] { return ПроверенныйJson(Get("/list_bot/get", Кука())); };
    EXPECT_EQ(список()[0]["gold"], "0");
    ферма.АнгарБота(1).золото->Уст(5);
    // The opposite of the test above: there the first answer after a change still shows the old
    // gold, here it must already show 5.
    EXPECT_EQ(список()[0]["gold"], "5");
}

TEST_F(ВебСервер, СостояниеБотаJson) {
    Засеять();
    auto& ангар = ферма.АнгарБота(2);
    auto о = Post("/bot/stat", кФорма, "bot_number=2", Кука());
    // A refresh is made only when the fuel or the glory reads zero, since zero may just mean that
    // the page was not read yet.
    EXPECT_EQ(ангар.обновлений, 0);  // fuel 7, glory 1234: no refresh
    // Values are strings throughout and the progress gets a percent sign. The mine's making time
    // comes from its product, "00:10:00", while the polygon's is its time left, "2m0s". The battle
    // keys are present even without a battle, with empty texts and zeros, so the page can rely on
    // them.
    const nlohmann::json ждём = {
        {"isAuto", "true"},       {"isWork", "false"},   {"топливо", "7"},        {"золото", "100"},
        {"серебро", "1500"},      {"прогресс", "45%"},   {"уровень", "12"},       {"атака", "11"},
        {"броня", "12"},          {"точность", "13"},    {"прочность", "14"},     {"мощь", "15"},
        {"шахта_уровень", "3"},   {"шахта_режим", "работа"}, {"шахта_сделать_кол", "3"},
        {"шахта_сделать_назв", "руда"}, {"шахта_сделать_время", "00:10:00"},
        {"слава", "1234"},        {"полигон_уровень", "5"}, {"полигон_режим", "режим_работа"},  {"полигон_сделать_кол", "3"},
        {"полигон_сделать_назв", "усиление-броня"}, {"полигон_сделать_время", "2m0s"},
        {"сражение_режим", ""}, {"сражение_до_начала", ""}, {"сражение_выстрелы", "0"},
        {"сражение_ремонты", "0"}, {"сражение_манёвры", "0"},
    };
    EXPECT_EQ(ПроверенныйJson(о), ждём);

    // Fuel 0, or glory 0: exactly one refresh for each, and whatever it reads.
    for (std::int64_t после : {5, 0}) {
        // The second round matters most: the refresh reads 0 again, and the answer must be "0"
        // after that single attempt. Repeating while the value is zero would never end for a bot
        // that is really out of fuel.
        ангар.обновлений = 0;
        ангар.топливо->Уст(0);
        ангар.топливоПослеОбновления = после;
        // A JSON body names the bot "Номер" and gives a number, while the form sends bot_number.
        // Both must lead to the same answer.
        auto j = ПроверенныйJson(Post("/bot/stat", кJson, R"({"Номер":2})", Кука()));
        EXPECT_EQ(ангар.обновлений, 1);
        EXPECT_EQ(j["топливо"], std::to_string(после));
        EXPECT_EQ(j["слава"], "1234");
    }
    // From here on a refresh leaves the fuel alone, and with the fuel at 7 only the glory can
    // cause one, so the counts below belong to the glory.
    ангар.топливоПослеОбновления.reset();
    ангар.топливо->Уст(7);
    for (std::int64_t после : {40, 0}) {
        ангар.обновлений = 0;
        ангар.конвой.слава->Уст(0);
        ангар.славаПослеОбновления = после;
        auto j = ПроверенныйJson(Post("/bot/stat", кФорма, "bot_number=2", Кука()));
        EXPECT_EQ(ангар.обновлений, 1);
        EXPECT_EQ(j["слава"], std::to_string(после));
    }
    ангар.конвой.слава->Уст(1234);

    // A bot not in the game (before its login, say after a restart) answers what is known at
    // once; a refresh that takes long is not waited for beyond half a second.
    ангар.обновлений = 0;
    ангар.топливо->Уст(0);
    ангар.топливоПослеОбновления = 9;
    auto& а2 = static_cast<фейк::Бот&>(*ферма.Get(2));
    // With the fuel at 0 a refresh would be due, but a bot that is not online has no page to read.
    // The answer must come within 300 ms with the value already known and with no refresh counted.
    а2.сеть.онлайн.Сброс();
    auto начало = std::chrono::steady_clock::now();
    EXPECT_EQ(ПроверенныйJson(Post("/bot/stat", кФорма, "bot_number=2", Кука()))["топливо"], "0");
    EXPECT_EQ(ангар.обновлений, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - начало, 300ms);
    а2.сеть.онлайн.Уст();
    // The fake's refresh now waits until this context is cancelled, which stands in for a slow
    // game site. The answer has to come with the old value after the server's own half-second
    // limit; 1500 ms leaves room for a slow machine.
    ангар.держать = zv::Контекст::Фон().Дочерний();
    начало = std::chrono::steady_clock::now();
    EXPECT_EQ(ПроверенныйJson(Post("/bot/stat", кФорма, "bot_number=2", Кука()))["топливо"], "0");
    EXPECT_EQ(ангар.обновлений, 1);  // one refresh, and no second one for the glory
    EXPECT_LT(std::chrono::steady_clock::now() - начало, 1500ms);
    // Giving up on the answer does not cancel the refresh. Once released it goes on in the
    // background and stores 9, so the next request would find it.
    ангар.держать->Отменить();
    EXPECT_TRUE(Крутить([&] { return ангар.топливо->Получ() == 9; }, 1s));
    ангар.держать.reset();
    ангар.топливоПослеОбновления.reset();
    ангар.топливо->Уст(7);

    const std::vector<std::tuple<std::string, std::string, std::string>> ошибки = {
        {кФорма, "bot_number=65", "СервВеб.постБотСтат(): бот c имнем 65 не существует"},
        {кФорма, "bot_number=x",
         "СервВеб.постБотСтат(): при парсинге тела запроса, ош=\n\tполе \"bot_number\": strconv.ParseInt: parsing \"x\": invalid syntax"},
        {"text/xml", "<x/>", "СервВеб.постБотСтат(): при парсинге тела запроса, ош=\n\tнеподдерживаемый тип тела \"text/xml\""},
    };
    for (const auto& [тип, тело, текст] : ошибки) {
        auto j = ПроверенныйJson(Post("/bot/stat", тип, тело, Кука()));
        // Comparing whole objects shows that the error stands alone, with no state values beside
        // it.
        EXPECT_EQ(j, (nlohmann::json{{"error", текст}})) << тело;
    }
}

TEST_F(ВебСервер, СражениеБотаJson) {
    Засеять();
    // The five members are given in order: the mode, the time to the start, then shots, repairs
    // and manoeuvres. The answer turns the three numbers into strings.
    ферма.АнгарБота(2).сражение.сводка = {"ожидание", "4m10s", 44, 30, 9};
    auto j = ПроверенныйJson(Post("/bot/stat", кФорма, "bot_number=2", Кука()));
    const std::pair<const char*, const char*> ждём[] = {
        {"сражение_режим", "ожидание"}, {"сражение_до_начала", "4m10s"}, {"сражение_выстрелы", "44"},
        {"сражение_ремонты", "30"},     {"сражение_манёвры", "9"},
    };
    for (const auto& [к, з] : ждём) EXPECT_EQ(j[к], з) << к;
}

TEST_F(ВебСервер, ФигурыБотаТекстом) {
    Засеять();
    // Bot 2 gives real values, bot 1 the placeholders, bot 9 does not exist and "x" is not a
    // number; the last row overflows 64 bits and gets its own reason. A level of 0 is shown as 0,
    // but zero fuel or silver reads "пустое кол". The polygon's count has a plus sign because it
    // is a bonus. These texts are compared in full, so rewording any of them breaks a row.
    const std::vector<std::pair<std::string, std::string>> случаи = {
        {"2/mine/level", "[Уровень: 3]"},
        {"2/mine/mode", "[Режим: работа]"},
        {"2/mine/count_product", "[Кол: 3]"},
        {"2/mine/name_product", "[Тип: руда]"},
        {"2/mine/back_time", "[Время: 1m0s]"},
        {"2/tank/fuel", "[Топливо: 7]"},
        {"2/angar/silver", "[Серебро: 1500]"},
        {"2/market/level", "[Уровень: 2]"},
        {"2/market/last", "[Последнее: 12:00:00 уровень 2; куплено золота: 3]"},
        {"2/fuel_store/level", "[Уровень: 4]"},
        {"2/fuel_store/fuel", "[Топливо: 260]"},
        {"2/fuel_store/last", "[Последнее: ещё ничего]"},
        {"2/labor/level", "[Уровень: 5]"},
        {"2/labor/last", "[Последнее: 12:01:00 куплен апгрейд]"},
        {"9/labor/last", "[Последнее: нет такого бота]"},
        {"1/mine/level", "[Уровень: 0]"},
        {"1/mine/mode", "[Режим: пустой режим]"},
        {"1/mine/count_product", "[Кол: 0]"},
        {"1/mine/name_product", "[Тип: пустое имя]"},
        {"1/mine/back_time", "[Время: пустой остаток времени]"},
        {"1/mine/log", "[Пустой лог шахты]"},
        {"1/tank/fuel", "[Топливо: пустое кол]"},
        {"1/angar/silver", "[Серебро: пустое кол]"},
        {"9/tank/fuel", "[Топливо: нет такого бота]"},
        {"9/angar/silver", "[Серебро: нет такого бота]"},
        {"9/mine/level", "[Уровень: нет такого бота]"},
        {"9/mine/mode", "[Режим: нет такого бота]"},
        {"9/mine/count_product", "[Кол: нет такого бота]"},
        {"9/mine/name_product", "[Тип: нет такого бота]"},
        {"9/mine/back_time", "[Время: нет такого бота]"},
        {"9/mine/log", "[Время: нет такого бота]"},
        {"x/mine/level", R"([Уровень: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/mine/mode", R"([Режим: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/mine/count_product", R"([Кол: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/mine/name_product", R"([Тип: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/mine/back_time", R"([Время: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/mine/log", R"([Время: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/tank/fuel", R"([Топливо: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/angar/silver", R"([Серебро: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"2/polygon/level", "[Уровень: 5]"},
        {"2/polygon/mode", "[Режим: режим_работа]"},
        {"2/polygon/count_product", "[Кол: +3]"},
        {"2/polygon/name_product", "[Тип: усиление-броня]"},
        {"2/polygon/back_time", "[Время: 2m0s]"},
        {"2/arsenal/level", "[Уровень: 4]"},
        {"2/arsenal/mode", "[Режим: ремки]"},
        {"2/arsenal/count_product", "[Кол: 0]"},  // the arsenal's own count, not the polygon's
        {"2/arsenal/name_product", "[Тип: ремки]"},
        {"2/arsenal/back_time", "[Время: 0s]"},
        {"2/bank/mode", "[Режим: режим_апгрейд]"},
        {"2/bank/name_product", "[Тип: Серебро-1500]"},
        {"2/bank/back_time", "[Время: 30m0s]"},
        {"1/polygon/level", "[Уровень: 0]"},
        {"1/polygon/mode", "[Режим: пустой режим]"},
        {"1/polygon/count_product", "[Кол: +0]"},
        {"1/polygon/name_product", "[Тип: пустое имя]"},
        {"1/polygon/back_time", "[Время: пустой остаток времени]"},
        {"1/arsenal/mode", "[Режим: пустой режим]"},
        {"1/arsenal/log", "[Пустой лог арсенала]"},
        {"1/bank/name_product", "[Тип: пустое имя]"},
        {"9/polygon/count_product", "[Кол: нет такого бота]"},
        {"9/arsenal/log", "[Время: нет такого бота]"},
        {"x/polygon/back_time", R"([Время: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"x/arsenal/count_product", R"([Кол: неправильный номер бота("x"), err=strconv.ParseInt: parsing "x": invalid syntax])"},
        {"99999999999999999999/tank/fuel",
         R"([Топливо: неправильный номер бота("99999999999999999999"), err=strconv.ParseInt: parsing "99999999999999999999": value out of range])"},
    };
    // Failures answer 200 as well, with the reason inside the brackets, so whoever shows the text
    // needs no second path for errors.
    for (const auto& [путь, ждём] : случаи) {
        auto о = Get("/api/bot/" + путь, Кука());
        EXPECT_EQ(о.код, 200) << путь;
        EXPECT_EQ(о.тело, ждём) << путь;
        EXPECT_EQ(о.Заг("content-type"), "text/plain; charset=utf-8") << путь;
    }
    // Entries that end with a line break, joined by line breaks: one "<br>" between them.
    auto лог = Get("/api/bot/2/mine/log", Кука()).тело;
    // The two runs of non-space characters are what the log puts before each entry. The last entry
    // keeps its own break, so the text ends with one too.
    EXPECT_TRUE(std::regex_match(лог, std::regex(R"(\S+ \S+ первая<br>\S+ \S+ вторая<br>)"))) << лог;
}

TEST_F(ВебСервер, СтраницыГуи) {
    Засеять();
    auto список = Get("/gui/list_bot", Кука());
    EXPECT_EQ(список.код, 200);
    EXPECT_EQ(список.Заг("content-type"), "text/html; charset=utf-8");
    EXPECT_THAT(список.тело, HasSubstr("&lt;b&gt;x&lt;/b&gt;&amp;"));
    EXPECT_THAT(список.тело, Not(HasSubstr("<b>x</b>")));
    // The positions of the two links give the order of the rows. The farm holds bot 2 first, so a
    // page that skipped the sorting would fail here, unlike /list_bot/get, which keeps the farm's
    // order.
    const auto первый = список.тело.find("/gui/bot/1/state"), второй = список.тело.find("/gui/bot/2/state");
    ASSERT_NE(первый, std::string::npos);
    ASSERT_NE(второй, std::string::npos);
    EXPECT_LT(первый, второй);  // by ascending number, not the farm's order

    // A bot that does not exist: the list page with the error, status 404.
    const std::vector<std::tuple<std::string, int, std::string, std::string>> случаи = {
        {"/gui/add_bot", 200, "action=\"/api/add_bot\"", "err"},
        {"/gui/bot/abc/state", 404,
         "ВебГуи.состояниеБота(): ошибка декодирования имени бота: strconv.Atoi: parsing &quot;abc&quot;: invalid syntax",
         "data-bot-row"},
        {"/gui/bot/9/state", 404, "Бот не найден", "data-bot-row"},
        {"/gui/bot/999/state", 404, "Бот не найден", "data-bot-row"},
        {"/gui/bot/2/state", 200, "data-bot-name=\"alpha\"", "Бот не найден"},
        // The market, the fuel store and the laboratory fill in from their routes.
        {"/gui/bot/2/state", 200, "data-text=\"fuel_store/last\"", "Бот не найден"},
        {"/gui/bot/1/state", 200, "&lt;b&gt;x&lt;/b&gt;&amp;", "<b>x</b>"},
    };
    // Each row has a text that must be there and one that must not. For an unknown bot the
    // forbidden text is the mark of a list row: the error is shown without any bots under it.
    for (const auto& [путь, код, есть, нет] : случаи) {
        auto о = Get(путь, Кука());
        EXPECT_EQ(о.код, код) << путь;
        EXPECT_THAT(о.тело, HasSubstr(есть)) << путь;
        EXPECT_THAT(о.тело, Not(HasSubstr(нет))) << путь;
        EXPECT_THAT(о.тело, HasSubstr("ZelVark</title>")) << путь;
    }
}

TEST_F(ВебСервер, ЗначенияСтраницыСостояния) {
    Засеять();
    // Calls the function that fills the template directly, without a request, so that the kind of
    // each value can be checked and not just how it looks in the page.
    const auto значения = ЗначенияСостояния(*ферма.Get(2));
    const std::vector<std::string> текстовые = {
        "Title", "имя", "шахта_уровень", "шахта_режим", "шахта_сделать_назв", "шахта_сделать_время",
        "полигон_уровень", "полигон_режим", "полигон_сделать_кол", "полигон_сделать_назв", "полигон_сделать_время",
        "оружейная_режим", "оружейная_работа", "оружейная_время"};
    // 13 whole numbers here and 14 texts above make the 27 values. The split is not by look: the
    // mine's level and the polygon's count are texts although they hold digits.
    const std::vector<std::string> целые = {"number", "топливо", "золото", "серебро", "слава", "атака", "броня",
                                            "точность", "прочность", "мощь", "шахта_сделать_кол", "оружейная_ремки",
                                            "оружейная_кумул"};
    ASSERT_EQ(значения.size(), 27u);
    std::set<std::string> ключи;
    for (const auto& з : значения) {
        ключи.insert(з.ключ);
        const bool целое = std::find(целые.begin(), целые.end(), з.ключ) != целые.end();
        EXPECT_EQ(з.целое, целое) << з.ключ;
        if (целое) EXPECT_TRUE(std::regex_match(з.знач, std::regex("-?\\d+"))) << з.ключ << "=" << з.знач;
        else EXPECT_NE(std::find(текстовые.begin(), текстовые.end(), з.ключ), текстовые.end()) << з.ключ;
    }
    // 27 distinct keys among 27 values leaves no room for duplicates, and as each was found in one
    // of the two lists, no name from them is missing either.
    EXPECT_EQ(ключи.size(), 27u);
    auto знач = [&](const std::string& к) {
        // An unknown key gives "?", so a renamed value fails its comparison with a readable
        // message.
        for (const auto& з : значения)
            if (з.ключ == к) return з.знач;
        return std::string("?");
    };
    EXPECT_EQ(знач("Title"), "ZelVark");
    EXPECT_EQ(знач("имя"), "alpha");
    EXPECT_EQ(знач("number"), "2");
    EXPECT_EQ(знач("топливо"), "7");
    EXPECT_EQ(знач("мощь"), "15");
    EXPECT_EQ(знач("слава"), "1234");
    EXPECT_EQ(знач("шахта_уровень"), "3");
    EXPECT_EQ(знач("шахта_режим"), "работа");
    EXPECT_EQ(знач("шахта_сделать_кол"), "3");
    EXPECT_EQ(знач("полигон_режим"), "режим_работа");
    EXPECT_EQ(знач("полигон_сделать_кол"), "3");
    EXPECT_EQ(знач("полигон_сделать_назв"), "усиление-броня");
    EXPECT_EQ(знач("оружейная_режим"), "ремки");
    EXPECT_EQ(знач("оружейная_время"), "0s");
    EXPECT_EQ(знач("оружейная_ремки"), "69");
    EXPECT_EQ(знач("оружейная_кумул"), "8");
}

TEST_F(ВебСервер, СтатикаИОтказыВыхода) {
    const std::string css = Прочесть(каталог / "static" / "app.css");
    const std::string индекс = Прочесть(каталог / "static" / "index.html");
    // The table mixes ordinary files with paths that try to leave the directory. Dots that climb
    // out give 404 whether plain or escaped, and an escaped slash or backslash gives 400 even when
    // it would lead to a real file, as in sub%2Fnote.txt. The query is not part of the path, so
    // the dots in it do no harm.
    struct Случай {
        std::string путь;
        int код;
        std::string тип;   // expected Content-Type of a 200
        std::string тело;  // the whole body of a 200, or a part of it (listings)
    };
    const std::vector<Случай> случаи = {
        {"/static/app.css", 200, "text/css; charset=utf-8", css},
        {"/static/app.css?v=1&x=../../secret.txt", 200, "text/css; charset=utf-8", css},
        {"/static/%61pp.css", 200, "text/css; charset=utf-8", css},
        {"/static/", 200, "text/html; charset=utf-8", индекс},
        {"/static", 200, "text/html; charset=utf-8", индекс},
        {"/static/favicon.svg", 200, "image/svg+xml", Прочесть(каталог / "static" / "favicon.svg")},
        {"/static/sub/note.txt", 200, "text/plain; charset=utf-8", "заметка"},
        {"/static/sub", 200, "text/html; charset=utf-8", "href=\"/static/sub/note.txt\""},
        {"/static/nothing.css", 404, "", ""},
        {"/static/sub/leak", 404, "", ""},
        {"/static/../secret.txt", 404, "", ""},
        {"/static/../tmpl/login.tmpl.html", 404, "", ""},
        {"/static/sub/../../secret.txt", 404, "", ""},
        {"/static/%2e%2e/secret.txt", 404, "", ""},
        {"/static/%2E%2E/tmpl/login.tmpl.html", 404, "", ""},
        {"/static/.%2e/secret.txt", 404, "", ""},
        {"/static/..%2fsecret.txt", 400, "", ""},
        {"/static/%2e%2e%2fsecret.txt", 400, "", ""},
        {"/static/sub%2Fnote.txt", 400, "", ""},
        {"/static/..%5csecret.txt", 400, "", ""},
        {"/static/out", 404, "", ""},
        {"/static/outdir/login.tmpl.html", 404, "", ""},
        {"/static/outdir", 404, "", ""},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.путь);
        auto о = Get(с.путь);
        EXPECT_EQ(о.код, с.код);
        EXPECT_THAT(о.тело, Not(HasSubstr("SECRET-OUTSIDE")));
        // This marker appears in the templates before they are rendered, so finding it would mean
        // that a template's source had been served as a static file.
        EXPECT_THAT(о.тело, Not(HasSubstr("{{>head}}")));
        if (с.код != 200) continue;
        EXPECT_EQ(о.Заг("content-type"), с.тип);
        EXPECT_EQ(о.Заг("cache-control"), "max-age=3600");
        // A directory without index.html is answered with a list of its entries. Its full markup
        // is not fixed here, so only the link to the file is looked for; other bodies must equal
        // the file byte for byte.
        if (с.тело.starts_with("href=")) EXPECT_THAT(о.тело, HasSubstr(с.тело));
        else EXPECT_EQ(о.тело, с.тело);
    }
    // A listing shows no links that lead out.
    EXPECT_THAT(Get("/static/sub/").тело, Not(HasSubstr("leak")));
    // A broken escape never reaches the file system (the router refuses it before us).
    EXPECT_EQ(СтатикаОтвет(каталог / "static", "/static", "/static/app%zz.css", "").статус.status_code().raw_code(), 400);
    // An escaped zero byte is refused too. System calls end a path at the first zero, so a name
    // that carried one could be checked as one file and opened as another.
    EXPECT_EQ(СтатикаОтвет(каталог / "static", "/static", "/static/app.css%00", "").статус.status_code().raw_code(), 400);
}

TEST_F(ВебСервер, СтатикаДиапазоны) {
    const std::string css = Прочесть(каталог / "static" / "app.css");
    const auto n = css.size();
    // The ranges below reach to offset 10 and beyond, and cut 3 bytes from the end, so the file
    // must be long enough for them not to overlap in ways that hide a mistake.
    ASSERT_GT(n, 20u);
    struct Случай {
        std::string range;
        int код;
        std::string contentRange;
        std::string тело;
    };
    // Both ends of a range are included, so 0-4 is five bytes. For a file of 1000 bytes, "-3"
    // gives 997-999/1000 and an end past the file is cut to 999. A start at 1000 or a suffix of
    // zero has nothing to send and gets 416 with the size. A reversed range, several ranges or
    // another unit are ignored, and the whole file comes with 200.
    const std::vector<Случай> случаи = {
        {"bytes=0-4", 206, fmt::format("bytes 0-4/{}", n), css.substr(0, 5)},
        {"bytes=-3", 206, fmt::format("bytes {}-{}/{}", n - 3, n - 1, n), css.substr(n - 3)},
        {"bytes=10-", 206, fmt::format("bytes 10-{}/{}", n - 1, n), css.substr(10)},
        {"bytes=10-999999999", 206, fmt::format("bytes 10-{}/{}", n - 1, n), css.substr(10)},
        {fmt::format("bytes={}-", n), 416, fmt::format("bytes */{}", n), ""},
        {"bytes=-0", 416, fmt::format("bytes */{}", n), ""},
        {"bytes=5-2", 200, "", css},
        {"bytes=0-1,3-4", 200, "", css},
        {"items=0-4", 200, "", css},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.range);
        // Partial answers stay plain even when gzip is welcome: their ranges count plain bytes.
        auto о = Get("/static/app.css", "Accept-Encoding: gzip\r\nRange: " + с.range + "\r\n");
        EXPECT_EQ(о.код, с.код);
        EXPECT_EQ(о.Заг("content-range"), с.contentRange);
        EXPECT_EQ(о.тело, с.тело);
        EXPECT_EQ(о.Заг("accept-ranges"), "bytes");
        // A whole answer may be compressed here, since the request allows it, and the client has
        // already unpacked it for the comparison above. Only the partial and refused ones must be
        // plain.
        if (с.код != 200) {
            EXPECT_FALSE(о.Есть("content-encoding"));
        }
    }
}

TEST_F(ВебСервер, СжатиеКаждогоОтвета) {
    Засеять();
    const std::string js = Прочесть(каталог / "static" / "app.js");
    auto о = Get("/static/app.js", "Accept-Encoding: deflate, gzip\r\n");
    EXPECT_EQ(о.Заг("content-encoding"), "gzip");
    EXPECT_EQ(о.Заг("vary"), "Accept-Encoding");
    EXPECT_EQ(о.тело, js);
    // сырое is the size on the wire. Without this check a server that merely set the header around
    // poorly packed data would pass.
    EXPECT_LT(о.сырое.size(), js.size() / 2);
    // zlib's default level: nearly its best size at a fraction of the time.
    EXPECT_EQ(о.сырое.size(), restinio::transforms::zlib::gzip_compress(js, 6).size());

    // No header at all, gzip with a weight of zero, and identity alone each mean that the client
    // does not take gzip. Looking for the word "gzip" in the header would get the second one
    // wrong.
    for (const char* заг : {"", "Accept-Encoding: gzip;q=0\r\n", "Accept-Encoding: identity\r\n"}) {
        auto п = Get("/static/app.js", заг);
        EXPECT_FALSE(п.Есть("content-encoding")) << заг;
        EXPECT_EQ(п.сырое, js) << заг;
    }
    // The same single step covers JSON, text, pages and errors; a body under 1 KB goes plain.
    const std::vector<std::string> пути = {"/list_bot/get", "/api/uptime", "/gui/list_bot", "/api/bots", "/gui/login", "/no/such"};
    for (const auto& путь : пути) {
        auto г = Get(путь, "Accept-Encoding: gzip\r\n" + Кука());
        auto ч = Get(путь, Кука());
        EXPECT_EQ(г.тело, ч.тело) << путь;
        // The threshold applies to the plain size: 1023 bytes go as they are, 1024 are packed. The
        // expectation is worked out from the plain answer, so the loop stays right when a page
        // grows.
        EXPECT_EQ(г.Заг("content-encoding"), ч.тело.size() >= 1024 ? "gzip" : "") << путь << " " << ч.тело.size();
    }
    // One answer known to be short and one known to be long are pinned by name, because the loop
    // above would also hold if all the bodies lay on the same side of the threshold.
    EXPECT_FALSE(Get("/api/uptime", "Accept-Encoding: gzip\r\n" + Кука()).Есть("content-encoding"));
    EXPECT_EQ(Get("/gui/login", "Accept-Encoding: gzip\r\n").Заг("content-encoding"), "gzip");
}

TEST_F(ВебСервер, ТелоСверхЛимитаОтвергнуто) {
    // The body is over 2000 bytes against a limit of 1000. The fields are valid apart from their
    // length, so the limit is the only reason for a refusal.
    const std::string большое = "login=" + std::string(кЛимит * 2, 'a') + "&pass=p&is_auto=true";
    auto о = Post("/list_bot/add", кФорма, большое, Кука());
    EXPECT_EQ(о.код, 0);  // the connection is closed without an answer
    // Here the body is 1025 bytes: 10 for the field name, 1000 for the value and 15 for the rest.
    // It is just over the limit, and the field alone would not have crossed it.
    о = Post("/api/add_bot", кФорма, "login_bot=" + std::string(кЛимит, 'a') + "&password_bot=p", Кука());
    EXPECT_EQ(о.код, 0);
    EXPECT_TRUE(ферма.вызовы.empty());
    // Just below the limit the same request goes through.
    const std::string малое = "login=a&pass=p&is_auto=" + std::string(кЛимит - 40, 'x');
    ASSERT_LE(малое.size(), кЛимит);
    EXPECT_EQ(Post("/list_bot/add", кФорма, малое, Кука()).код, 200);
    EXPECT_EQ(ферма.вызовы.size(), 1u);
}

// ---- holding up under hostile input ----

TEST_F(ВебСервер, ЗаголовкиБезопасностиНаКаждомОтвете) {
    // One answer of each kind: a page, a redirect for a missing login, a page behind the login, a
    // static file, an unknown path, and the two answers that set or clear the cookie. The headers
    // have to be added where all of them pass, not in the handlers.
    const std::vector<HttpОтвет> ответы = {
        Get("/gui/login"),
        Get("/gui/list_bot"),
        Get("/gui/list_bot", Кука()),
        Get("/static/app.css"),
        Get("/no/such"),
        Post("/api/login", кФорма, Форма({{"login", кЛогин}, {"password", кПароль}, {"control_word", кСлово}})),
        Post("/api/logout", "", ""),
    };
    for (const auto& о : ответы) {
        SCOPED_TRACE(о.код);
        EXPECT_EQ(о.Заг("content-security-policy"),
                  "default-src 'self'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'; object-src 'none'");
        EXPECT_EQ(о.Заг("x-frame-options"), "DENY");
        EXPECT_EQ(о.Заг("x-content-type-options"), "nosniff");
        EXPECT_EQ(о.Заг("referrer-policy"), "same-origin");
    }
}

TEST_F(ВебСервер, ПроверяетсяПерваяКукаВхода) {
    const std::string верная = ЗначениеВхода(СейчасСекРеал() + 3600, кСекрет);
    std::string мусор;
    // Each pair is 20 bytes, so 700 of them make 14,000 bytes, which still fits in one header
    // field of 16 KB.
    for (int i = 0; i < 700; ++i) мусор += "login=1." + std::string(10, 'f') + "; ";
    // A header field may be 16 KB (hundreds of pairs), a request 100 fields: one signature is checked.
    EXPECT_EQ(Get("/gui/list_bot", "Cookie: a=1; login=" + верная + "; " + мусор + "\r\n").код, 200);
    // The good cookie is here, but after the junk. Only the first one named login is checked, so
    // the answer is a redirect; going through them all would mean a signature check for each pair.
    EXPECT_EQ(Get("/gui/list_bot", "Cookie: " + мусор + "login=" + верная + "\r\n").код, 303);
    // The rule holds across header fields as well: a login in the second Cookie field is not
    // looked at once the first field has had one.
    EXPECT_EQ(Get("/gui/list_bot", "Cookie: login=x\r\nCookie: login=" + верная + "\r\n").код, 303);
}

TEST_F(ВебСервер, ВыходСтираетКукуВхода) {
    auto о = Post("/api/logout", "", "", Кука());
    EXPECT_EQ(о.код, 303);
    EXPECT_EQ(о.Заг("location"), "/gui/login");
    // A browser drops a cookie only if the name and the path match the ones it was set with, hence
    // the same Path here. The past date and the zero age both say that it is over.
    EXPECT_EQ(о.Заг("set-cookie"), "login=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
    // Every page's header offers it.
    for (const char* путь : {"/gui/list_bot", "/gui/add_bot"})
        EXPECT_THAT(Get(путь, Кука()).тело, HasSubstr("<form class=\"logout\" method=\"post\" action=\"/api/logout\">")) << путь;
}

// ---- the listener's own limits ----

// A raw connection to порт; with запрос sent at once.
struct Клиент {
    tcp::socket с{Цикл()};
    // откуда: the client's own loopback address (127.0.0.2 and on are distinct clients).
    explicit Клиент(std::uint16_t порт, const char* откуда = "127.0.0.1") {
        // The socket is opened by hand because it has to be bound to its own address before
        // connecting, and connect alone would let the system choose that address. Port 0 in the
        // bind takes any free port.
        с.open(tcp::v4());
        с.bind({asio::ip::make_address(откуда), 0});
        // This call blocks the only thread that turns the loop, yet it returns: the system
        // completes the connection into the listener's backlog before the server has accepted it.
        с.connect({asio::ip::make_address("127.0.0.1"), порт});
    }
};

// Turns the loop for up to лимит: whether an answer came on к.
bool ОтветПришёл(Клиент& к, Длит лимит) {
    // The buffer and the flag are shared with the handler, since the read may end after this
    // function has returned.
    auto буф = std::make_shared<std::array<char, 64>>();
    auto пришло = std::make_shared<bool>(false);
    к.с.async_read_some(asio::buffer(*буф), [буф, пришло](boost::system::error_code e, std::size_t n) {
        *пришло = !e && n > 0;
    });
    const bool да = Крутить([&] { return *пришло; }, лимит);
    if (!да) {
        // A read left pending would swallow the bytes meant for the next call on the same client.
        // It is cancelled, and the loop gets 20 ms to run its handler. The socket itself stays
        // open, so the caller can wait again.
        к.с.cancel();
        Крутить([] { return false; }, 20ms);
    }
    return да;
}
// Sends a GET on к, then as ОтветПришёл.
bool Отвечает(Клиент& к, Длит лимит) {
    const std::string з = "GET /api/uptime HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // A blocking write is fine for a request this short: it goes into the socket's buffer even if
    // the server has not taken the connection yet.
    asio::write(к.с, asio::buffer(з));
    return ОтветПришёл(к, лимит);
}

TEST_F(ВебСервер, НеБольшеСоединенийЧемЛимит) {
    // A second server beside the fixture's, with room for two connections. The fixture's own
    // server keeps its limits and takes no part here.
    auto второй = НовСервВеб(&серв, ВебОпции{.каталог = каталог.string(), .соединений = 2});
    std::optional<Рез<>> открыт;
    второй->Слушать("127.0.0.1", 0, [&](Рез<> р) { открыт = р; });
    ASSERT_TRUE(Крутить([&] { return открыт.has_value(); }));
    const auto п = static_cast<std::uint16_t>(std::stoi(второй->Порт()));
    // Held by pointer so that it can be closed in the middle of the test while the other two stay
    // open.
    auto первый = std::make_unique<Клиент>(п);
    Клиент второйК(п), третий(п);
    // Gives the server time to accept the first two connections before the third one asks for
    // anything.
    Крутить([] { return false; }, 50ms);
    // Two idle connections fill it: the third waits in the backlog, unread.
    EXPECT_FALSE(Отвечает(третий, 300ms));
    // One of them goes: the third is taken and answered.
    первый.reset();
    // The request is not sent again. The one written before is still waiting in the socket, so an
    // answer shows that the server took the connection from the backlog once a place was free.
    EXPECT_TRUE(ОтветПришёл(третий, 2s));
}

TEST_F(ВебСервер, ОдинАдресДержитНеБольшеЧетвертиСоединений) {
    // The share of one address is a quarter of all places, but at least 16 and no more than there
    // are in total. So 4096 gives 1024; 40 would give 10 and is raised to 16; and 8 stays at 8.
    EXPECT_EQ(приём::НаАдрес(4096), 1024u);
    EXPECT_EQ(приём::НаАдрес(40), 16u);
    EXPECT_EQ(приём::НаАдрес(8), 8u);
    // With 64 places the quarter is exactly 16, so 16 clients from one address fill its share
    // while 48 places stay free for others.
    auto второй = НовСервВеб(&серв, ВебОпции{.каталог = каталог.string(), .соединений = 64});
    std::optional<Рез<>> открыт;
    второй->Слушать("127.0.0.1", 0, [&](Рез<> р) { открыт = р; });
    ASSERT_TRUE(Крутить([&] { return открыт.has_value(); }));
    const auto п = static_cast<std::uint16_t>(std::stoi(второй->Порт()));
    std::vector<std::unique_ptr<Клиент>> свои;
    for (int i = 0; i < 16; ++i) свои.push_back(std::make_unique<Клиент>(п, "127.0.0.2"));
    Клиент лишний(п, "127.0.0.2");
    Крутить([] { return false; }, 50ms);
    // The 17th connection of one address is closed at once; another address is answered.
    auto буф = std::make_shared<std::array<char, 16>>();
    std::optional<boost::system::error_code> ош;
    лишний.с.async_read_some(asio::buffer(*буф), [&ош, буф](boost::system::error_code e, std::size_t) { ош = e; });
    ASSERT_TRUE(Крутить([&] { return ош.has_value(); }, 2s));
    // An end of file means that the server closed the connection in an orderly way without sending
    // a byte. A timeout here would mean that it was kept waiting, as happens when the total is
    // used up.
    EXPECT_EQ(*ош, asio::error::eof);
    Клиент другой(п, "127.0.0.3");
    EXPECT_TRUE(Отвечает(другой, 2s));
    // Once one of its connections ends, the address gets a place again.
    свои.pop_back();
    // The place is freed only when the server notices the closed socket, which needs some turns of
    // the loop before the next client connects.
    Крутить([] { return false; }, 50ms);
    Клиент снова(п, "127.0.0.2");
    EXPECT_TRUE(Отвечает(снова, 2s));
}

TEST_F(ВебСервер, ПринимаетСноваПослеНехваткиДескрипторов) {
    rlimit было{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &было), 0);
    rlimit мало = было;
    // Lowering the soft limit to at most 1024 keeps the loop below short. The hard limit is left
    // alone, which is what allows the old value to be put back later.
    мало.rlim_cur = std::min<rlim_t>(было.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &мало), 0);
    // Capturing the output needs a file of its own, so it has to start while descriptors can still
    // be had.
    testing::internal::CaptureStdout();
    // Every descriptor taken, then one given back for the client's own socket.
    std::vector<int> занято;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) занято.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ::close(занято.back());
    // The freed descriptor goes to the client's socket on the next line, which leaves none for the
    // server's side of the connection.
    занято.pop_back();
    Клиент к(порт);
    // The server cannot take the connection now...
    const bool безДескрипторов = Отвечает(к, 400ms);
    // The descriptors and the limit are given back before anything is checked, so that the retry
    // can succeed and a failed check does not leave the process without files.
    for (int fd : занято) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &было);
    // ...and takes it as soon as descriptors are free again.
    const bool потом = ОтветПришёл(к, 2s);
    // Ends the capture before the expectations, so that their own messages reach the terminal.
    const std::string журнал = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(безДескрипторов);
    EXPECT_TRUE(потом);
    EXPECT_THAT(журнал, HasSubstr("ОШИБК Приём.Приём.принять(): 127.0.0.1:" + std::to_string(порт) +
                                  ": соединение не принято, повтор через 100ms, ош=\n\tToo many open files\n"));
    // A matching notice has to follow the error once connections are taken again, so that the log
    // shows both when the trouble began and when it ended.
    EXPECT_THAT(журнал, HasSubstr("ИНФО  Приём.Приём.принять(): 127.0.0.1:" + std::to_string(порт) + ": снова принимает"));
    EXPECT_EQ(Get("/api/uptime").код, 200);
}

TEST_F(ВебСервер, СписокБотовСИзменениями) {
    EXPECT_EQ(Get("/api/bots").код, 303);
    Засеять();
    auto о = Get("/api/bots", Кука());
    EXPECT_EQ(о.код, 200);
    EXPECT_EQ(о.Заг("cache-control"), "no-store");
    auto j = ПроверенныйJson(о);
    EXPECT_TRUE(j["full"].get<bool>());
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["name"], "<b>x</b>&");  // by number
    EXPECT_EQ(j["rows"][1]["doing"], "шахта: работа");
    EXPECT_EQ(j["summary"]["total"], 2);
    // The version from the first answer goes back as "since". Nothing has changed in between, so
    // the answer is marked as not full and carries no rows; a page that polls then has nothing to
    // redraw.
    auto снова = ПроверенныйJson(Get("/api/bots?since=" + j["version"].get<std::string>(), Кука()));
    EXPECT_FALSE(снова["full"].get<bool>());
    EXPECT_TRUE(снова["rows"].empty());
    auto слова = ПроверенныйJson(Get("/api/words", Кука()));
    // This route gives the words for internal mode names, so that the pages show "апгрейд" instead
    // of "режим_апгрейд".
    EXPECT_EQ(слова["режим_апгрейд"], "апгрейд");
    EXPECT_EQ(Get("/api/words").код, 303);
}

TEST_F(ВебСервер, ДобавитьСписком) {
    Засеять();
    ферма.ошибкаДля["bad"] = "БотоФерма.НовБот(): in create bot \"bad\", err=\n\tЗелБотСеть: игра не приняла логин или пароль";
    // The list is meant to be untidy: a Windows line end, a blank line, spaces around the parts, a
    // missing separator, an empty password, an empty login, a repeat and a password with
    // semicolons in it. Blank lines are skipped but still counted, so the reported numbers go from
    // 1 to 3 and match what the operator sees in the editor.
    const std::string строки =
        "new1;Pw-One\r\n"
        "\n"
        "  alpha ; pw-alpha\n"
        "nosemicolon\n"
        "new2;\n"
        ";pw-x\n"
        "bad;Pw-Bad\n"
        "new1;Pw-Again\n"
        "new3;Pw;With;Semicolons";
    auto о = Post("/gui/add_bots", кФорма, Форма({{"lines", строки}}), Кука());
    ASSERT_EQ(о.код, 303);
    const std::string куда = о.Заг("location");
    ASSERT_THAT(куда, StartsWith("/gui/add_bots/"));
    const std::string номер = куда.substr(std::string("/gui/add_bots/").size());
    nlohmann::json j;
    // The redirect comes before the bots are added, so the job is asked for its state until it
    // says "done". A value that does not parse counts as not done yet.
    ASSERT_TRUE(Крутить([&] {
        j = nlohmann::json::parse(Get("/api/add_bots/" + номер, Кука()).тело, nullptr, false);
        return !j.is_discarded() && j.value("done", false);
    }));
    const std::vector<std::tuple<int, std::string, std::string, std::string>> ждём = {
        {1, "new1", "added", "добавлен"},
        {3, "alpha", "exists", "уже есть"},
        {4, "", "error", "нет «;» между логином и паролем"},
        {5, "new2", "error", "пустой пароль бота"},
        {6, "", "error", "пустой логин бота"},
        {7, "bad", "error", "Бот не добавлен: игра не приняла логин или пароль."},
        {8, "new1", "exists", "уже есть"},
        {9, "new3", "added", "добавлен"},
    };
    ASSERT_EQ(j["lines"].size(), ждём.size());
    for (std::size_t i = 0; i < ждём.size(); ++i) {
        const auto& [строка, логин, итог, слова] = ждём[i];
        const auto& л = j["lines"][i];
        EXPECT_EQ(л["line"], строка) << i;
        EXPECT_EQ(л["login"], логин) << i;
        EXPECT_EQ(л["result"], итог) << i;
        EXPECT_EQ(л["text"], слова) << i;
    }
    // The farm's full message is not lost; it is kept beside the plain sentence for whoever has to
    // find the cause.
    EXPECT_THAT(j["lines"][5]["detail"].get<std::string>(), HasSubstr("in create bot \"bad\""));
    // The sums cover the eight lines that hold text: 2 added, 2 already there and 4 failed.
    EXPECT_EQ(j["added"], 2);
    EXPECT_EQ(j["exists"], 2);
    EXPECT_EQ(j["failed"], 4);
    // Each account as a single add gives it: auto-run on, the password from its line.
    ASSERT_EQ(ферма.вызовы.size(), 3u);
    EXPECT_EQ(ферма.вызовы[0].логин, "new1");
    EXPECT_EQ(ферма.вызовы[0].пароль, "Pw-One");
    EXPECT_TRUE(ферма.вызовы[0].авто);
    // Three calls for eight lines: new1, bad and new3. Names the farm already has are answered
    // without asking it. The login ends at the first semicolon, so the later ones belong to the
    // password.
    EXPECT_EQ(ферма.вызовы[2].пароль, "Pw;With;Semicolons");

    // The results page lists each line, and no password.
    auto страница = Get(куда, Кука());
    EXPECT_EQ(страница.код, 200);
    EXPECT_THAT(страница.тело, HasSubstr("data-done=\"true\""));
    EXPECT_THAT(страница.тело, HasSubstr("нет «;» между логином и паролем"));
    // The page lists refused lines as well, and for those too the password must stay out,
    // including one that the game did not accept.
    for (const char* пароль : {"Pw-One", "pw-alpha", "Pw-Bad", "Pw;With"}) EXPECT_THAT(страница.тело, Not(HasSubstr(пароль)));
    EXPECT_THAT(страница.тело, HasSubstr("<title>Добавить списком · ZelVark</title>"));
}

// The last fields that read as hours ("08:00-20:00") and as a proxy (an address or the pool)
// are the line's; otherwise they stay part of the password. No proxy shows on the results page.
TEST_F(ВебСервер, ДобавитьСпискомСПрокси) {
    Засеять();
    // The fields are read from the end. In "p3;Pw;3;из пула" the last one names the pool, so the
    // password is "Pw;3", while in "p4;Pw;4" the last one is neither hours nor a proxy and stays
    // in the password. In p5 the empty field before the hours is an empty proxy and adds nothing
    // to the password, and p6 has both.
    const std::string строки =
        "p1;Pw-1;socks5h://u:Px-Secret@h:1\n"
        "p2;Pw-2;пул\n"
        "p3;Pw;3;из пула\n"
        "p4;Pw;4\n"
        "p5;Pw-5;;08:00-20:00\n"
        "p6;Pw-6;пул;22:00-06:00,12:00-13:00\n"
        "p7;Pw-7;08:00-20:00\n";
    auto о = Post("/gui/add_bots", кФорма, Форма({{"lines", строки}}), Кука());
    ASSERT_EQ(о.код, 303);
    const std::string куда = о.Заг("location");
    ASSERT_TRUE(Крутить([&] {
        auto j = nlohmann::json::parse(Get("/api/add_bots/" + куда.substr(куда.rfind('/') + 1), Кука()).тело, nullptr, false);
        return !j.is_discarded() && j.value("done", false);
    }));
    ASSERT_EQ(ферма.вызовы.size(), 7u);
    // The fake notes one entry per call, also when nothing was given, so the positions in both
    // lists match the lines p1 to p7.
    EXPECT_EQ(ферма.прокси, (std::vector<std::string>{"socks5h://u:Px-Secret@h:1", "пул", "из пула", "", "", "пул", ""}));
    EXPECT_EQ(ферма.часы, (std::vector<std::string>{"", "", "", "", "08:00-20:00", "22:00-06:00,12:00-13:00", "08:00-20:00"}));
    EXPECT_EQ(ферма.вызовы[4].пароль, "Pw-5");
    EXPECT_EQ(ферма.вызовы[6].пароль, "Pw-7");
    EXPECT_EQ(ферма.вызовы[0].пароль, "Pw-1");
    EXPECT_EQ(ферма.вызовы[2].пароль, "Pw;3");
    EXPECT_EQ(ферма.вызовы[3].пароль, "Pw;4");
    // A proxy address can carry a login and a password of its own, so it is kept off the page just
    // like the bot's password.
    EXPECT_THAT(Get(куда, Кука()).тело, Not(HasSubstr("Px-Secret")));
}

TEST_F(ВебСервер, ДобавитьСпискомОтказы) {
    const std::vector<std::tuple<std::string, std::string, std::string>> случаи = {
        {"пусто", Multipart({{"lines", " \n\n"}}), "Нет ни одной строки"},
        {"битая форма", "--zvBoundary42\r\nbad", "Форма не разобрана"},
    };
    for (const auto& [имя, тело, текст] : случаи) {
        auto о = Post("/gui/add_bots", кMultipart, тело, Кука());
        EXPECT_EQ(о.код, 200) << имя;
        EXPECT_THAT(о.тело, HasSubstr(текст)) << имя;
        // A refused list brings back the page with its text field, so the operator can correct it
        // and send it again.
        EXPECT_THAT(о.тело, HasSubstr("name=\"lines\"")) << имя;
    }
    // Without the cookie even a valid line leads to the login page, and the farm must not have
    // heard of it.
    auto о = Post("/gui/add_bots", кФорма, Форма({{"lines", "x;y"}}));
    EXPECT_EQ(о.код, 303);
    EXPECT_EQ(о.Заг("location"), "/gui/login");
    EXPECT_EQ(Get("/gui/add_bots").код, 303);
    EXPECT_TRUE(ферма.вызовы.empty());
    auto форма = Get("/gui/add_bots", Кука());
    EXPECT_THAT(форма.тело, HasSubstr("Не больше 2000 строк за раз"));
    EXPECT_THAT(Get("/gui/add_bot", Кука()).тело, HasSubstr("href=\"/gui/add_bots\""));
}

TEST_F(ВебСервер, СписокБотовСтраницаСледуетЗаСписком) {
    Засеять();
    const auto первая = Get("/gui/list_bot", Кука()).тело;
    // The page is compared byte for byte between requests, so it may hold nothing that changes by
    // itself, such as the time of day.
    EXPECT_EQ(Get("/gui/list_bot", Кука()).тело, первая);
    ферма.Добавить("gamma", 3);
    const auto вторая = Get("/gui/list_bot", Кука()).тело;
    EXPECT_THAT(вторая, HasSubstr("/gui/bot/3/state\">gamma</a>"));
    // The bot is taken out of the fake behind the server's back. The page must return to exactly
    // its first form, which shows that it follows the farm's list and does not collect rows.
    std::erase_if(ферма.боты, [](const фейк::ВебБот& в) { return в.бот->Номер() == 3; });
    EXPECT_EQ(Get("/gui/list_bot", Кука()).тело, первая);
    // An error page in between shows no list, and the list comes back after it.
    EXPECT_THAT(Get("/gui/bot/9/state", Кука()).тело, HasSubstr("Бот не найден"));
    EXPECT_EQ(Get("/gui/list_bot", Кука()).тело, первая);
}

TEST_F(ВебСервер, СтраницыКонсолиИНеНайдено) {
    Засеять();
    const std::vector<std::tuple<std::string, std::string, std::string>> страницы = {
        {"/gui/list_bot", "<title>Боты · ZelVark</title>", "href=\"/gui/list_bot\" aria-current=\"page\""},
        {"/gui/add_bot", "<title>Добавить бота · ZelVark</title>", "href=\"/gui/add_bot\" aria-current=\"page\""},
        {"/gui/events", "<title>События · ZelVark</title>", "<option value=\"1\">1 · &lt;b&gt;x&lt;/b&gt;&amp;</option>"},
        {"/gui/charts", "<title>Графики · ZelVark</title>", "/static/vendor/uplot/uPlot.iife.min.js"},
        {"/gui/bot/2/state", "<title>Бот · ZelVark</title>", "class=\"skip-link\" href=\"#main\""},
    };
    for (const auto& [путь, заголовок, есть] : страницы) {
        auto о = Get(путь, Кука());
        EXPECT_EQ(о.код, 200) << путь;
        EXPECT_THAT(о.тело, HasSubstr(заголовок)) << путь;
        EXPECT_THAT(о.тело, HasSubstr(есть)) << путь;
        EXPECT_THAT(о.тело, HasSubstr("<main class=\"page\" id=\"main\"")) << путь;
        // The mark for the current page appears once on the pages that have an entry in the menu.
        // A bot's own page has none, so there it must be missing and not stuck on some other
        // entry.
        EXPECT_EQ(фейк::Сколько(о.тело, "aria-current"), путь == "/gui/list_bot" || путь == "/gui/add_bot" ||
                                                     путь == "/gui/events" || путь == "/gui/charts" ? 1u : 0u) << путь;
    }
    for (const char* путь : {"/gui/events", "/gui/charts"}) EXPECT_EQ(Get(путь).код, 303) << путь;

    // Unknown paths and bad numbers of the console's routes: the HTML page, status 404.
    for (const char* путь : {"/no/such", "/gui/add_bots/abc", "/gui/add_bots/77", "/gui/bot/2/nothing"}) {
        auto о = Get(путь, Кука());
        EXPECT_EQ(о.код, 404) << путь;
        EXPECT_EQ(о.Заг("content-type"), "text/html; charset=utf-8") << путь;
        EXPECT_THAT(о.тело, HasSubstr("<h1>Страница не найдена</h1>")) << путь;
        EXPECT_THAT(о.тело, HasSubstr("<title>Страница не найдена · ZelVark</title>")) << путь;
    }
    // A job number that is well formed but unknown gets its own sentence on the page, while the
    // API route answers the same case with a JSON error.
    EXPECT_THAT(Get("/gui/add_bots/77", Кука()).тело, HasSubstr("Такого добавления списком нет"));
    EXPECT_EQ(ПроверенныйJson(Get("/api/add_bots/77", Кука())), (nlohmann::json{{"error", "нет такого задания"}}));
}

// ---- the operator's door ----

TEST_F(ВебСервер, HeadКакGetБезТела) {
    Засеять();
    for (const std::string путь : {"/gui/login", "/gui/list_bot", "/api/uptime", "/static/app.js", "/list_bot/get",
                                   "/gui/bot/9/state", "/no/such", "/"}) {
        auto get = Get(путь, Кука());
        // The answer has no body although it names a length. The client's read then ends with the
        // closing connection, and сырое stays empty.
        auto head = Спросить("HEAD", путь, Кука());
        EXPECT_EQ(head.код, get.код) << путь;
        EXPECT_EQ(head.Заг("content-type"), get.Заг("content-type")) << путь;
        // The length has to be that of the GET answer, so the server must build the full body
        // before leaving it out. The two answers are compared with each other, so no size is
        // written down here.
        EXPECT_EQ(head.Заг("content-length"), std::to_string(get.сырое.size())) << путь;
        EXPECT_EQ(head.Заг("location"), get.Заг("location")) << путь;
        EXPECT_TRUE(head.сырое.empty()) << путь;
    }
    // Compressed as GET would be, its length the compressed one.
    auto head = Спросить("HEAD", "/gui/login", "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(head.Заг("content-encoding"), "gzip");
    EXPECT_EQ(head.Заг("content-length"), std::to_string(Get("/gui/login", "Accept-Encoding: gzip\r\n").сырое.size()));
}

TEST_F(ВебСервер, ЗапросСДругогоСайтаНичегоНеМеняет) {
    Засеять();
    // The bot itself is watched too, since a redirect or an error text alone does not prove that
    // stopping had no effect.
    auto& бот = static_cast<фейк::Бот&>(*ферма.Get(2));
    testing::internal::CaptureStdout();
    // The port is part of an origin, so another port on the same host counts as another site.
    // Sec-Fetch-Site comes from the browser, and "same-site" is refused as well, because a
    // neighbouring subdomain is not this console.
    const std::vector<std::pair<const char*, std::string>> чужие = {
        {"чужой Origin", "Origin: http://evil.example\r\n"},
        {"другой порт", "Origin: http://127.0.0.1:1\r\n"},
        {"cross-site", "Sec-Fetch-Site: cross-site\r\n"},
        {"same-site", "Sec-Fetch-Site: same-site\r\n"},
    };
    for (const auto& [имя, заг] : чужие) {
        for (const char* путь : {"/gui/bot/2/stop", "/gui/bot/2/remove", "/api/add_bot", "/list_bot/add", "/api/logout"}) {
            // The request carries a valid cookie and the fields of both add forms, so it would
            // succeed if its source were not looked at. A missing set-cookie matters for logout,
            // which would otherwise end the operator's session.
            auto о = Post(путь, кФорма, "login_bot=x&password_bot=y&login=x&pass=y&is_auto=true", заг + Кука());
            EXPECT_EQ(о.код, 403) << имя << " " << путь;
            EXPECT_THAT(о.тело, HasSubstr("запрос с другого сайта отклонён")) << путь;
            EXPECT_FALSE(о.Есть("set-cookie")) << путь;
        }
        // A cross-site login form cannot log the operator in either.
        EXPECT_EQ(Post("/api/login", кФорма, Форма({{"login", кЛогин}, {"password", кПароль}, {"control_word", кСлово}}),
                       заг).код, 403) << имя;
    }
    const std::string журнал = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(бот.Контекст().Завершён());
    EXPECT_TRUE(ферма.вызовы.empty());
    EXPECT_TRUE(ферма.удалённые.empty());
    // The log names the route and both headers as they came; a header that was not sent is shown
    // as empty.
    EXPECT_THAT(журнал, HasSubstr("ВНИМА СервВеб.POST /gui/bot/2/stop: запрос с другого сайта отклонён, "
                                  "Origin=http://evil.example, Sec-Fetch-Site=\n"));
    // The operator's own page (its Origin, or behind a proxy the one it passes on) and a plain client act.
    for (const std::string& заг : {std::string("Origin: http://127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n"),
                                  std::string("Origin: https://console.example\r\nX-Forwarded-Host: console.example\r\n"
                                              "X-Forwarded-Proto: https\r\n"),
                                  std::string()}) {
        // Turning auto-run off can be repeated with the same answer, so one action serves all
        // three kinds of client. A request with neither header is let through, because programs
        // other than browsers do not send them.
        auto о = Post("/gui/bot/2/auto_off", кФорма, "", заг + Кука());
        EXPECT_EQ(о.код, 303) << заг;
        EXPECT_EQ(о.Заг("location"), "/gui/bot/2/state");
    }
    EXPECT_EQ(Post("/gui/bot/2/stop", кФорма, "", "Origin: http://127.0.0.1\r\n" + Кука()).код, 303);
    EXPECT_TRUE(бот.Контекст().Завершён());
}

TEST_F(ВебСервер, ВыходОтзываетКукуИПослеПерезапуска) {
    const std::string кука = Кука();
    EXPECT_EQ(Get("/gui/list_bot", кука).код, 200);
    EXPECT_EQ(Post("/api/logout", "", "", кука).код, 303);
    // The cookie is still correctly signed and has not expired, so the refusal can only come from
    // the server remembering that this login was ended.
    EXPECT_EQ(Get("/gui/list_bot", кука).код, 303);
    EXPECT_EQ(Get("/list_bot/get", кука).код, 303);
    // Another login goes on working.
    const std::string другая = Кука();
    EXPECT_EQ(Get("/gui/list_bot", другая).код, 200);
    // A new web server over the same store (a restart) keeps the first one ended.
    ПерезапуститьВеб();
    EXPECT_EQ(Get("/gui/list_bot", кука).код, 303);
    EXPECT_EQ(Get("/gui/list_bot", другая).код, 200);
    // A store that takes no writes: the cookie is cleared all the same and the page says so.
    серв.хран.сломано = true;
    testing::internal::CaptureStdout();
    auto о = Post("/api/logout", "", "", другая);
    // The result is dropped on purpose: the call is needed to end the capture, and the error
    // expected in the log is not what this test checks.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(о.код, 200);
    EXPECT_THAT(о.тело, HasSubstr("Вы вышли, но отзыв входа не сохранён"));
    EXPECT_THAT(о.Заг("set-cookie"), StartsWith("login=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0"));
    // The running server refuses the cookie even though the record was not saved. What the failure
    // costs is the memory of it after a restart, which is what the page tells the operator.
    EXPECT_EQ(Get("/gui/list_bot", другая).код, 303);
    серв.хран.сломано = false;
}

TEST_F(ВебСервер, ЧастыеПопыткиВходаОтвечают429) {
    testing::internal::CaptureStdout();
    const std::string неверно = Форма({{"login", кЛогин}, {"password", "не тот"}, {"control_word", кСлово}});
    const std::string верно = Форма({{"login", кЛогин}, {"password", кПароль}, {"control_word", кСлово}});
    // The first four wrong attempts get the normal answer, and the pause begins with the fifth
    // request whatever it contains.
    for (int i = 0; i < 4; ++i) {
        auto о = Post("/api/login", кФорма, неверно);
        EXPECT_EQ(о.код, 200) << i;
        EXPECT_THAT(о.тело, HasSubstr("ошибка логина/пароля")) << i;
    }
    // Now the address pauses: even the right password is not checked, and never called wrong.
    auto о = Post("/api/login", кФорма, верно);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(о.код, 429);
    // The header gives the wait in seconds, so a client knows when to try again without guessing.
    EXPECT_EQ(о.Заг("retry-after"), "1");
    EXPECT_THAT(о.тело, HasSubstr("слишком много попыток"));
    EXPECT_THAT(о.тело, Not(HasSubstr("ошибка логина/пароля")));
    EXPECT_FALSE(о.Есть("set-cookie"));
}

TEST_F(ВебСервер, ЛогиныИПаролиНеДлиннее256Байт) {
    Засеять();
    // One byte more than is allowed. The three rounds put it in a different field each time,
    // because each field needs its own check.
    const std::string длинный(257, 'a');
    for (const auto& [логин, пароль, слово] : {std::tuple{длинный, std::string(кПароль), std::string(кСлово)},
                                               std::tuple{std::string(кЛогин), длинный, std::string(кСлово)},
                                               std::tuple{std::string(кЛогин), std::string(кПароль), длинный}}) {
        auto о = Post("/api/login", кФорма, Форма({{"login", логин}, {"password", пароль}, {"control_word", слово}}));
        EXPECT_THAT(о.тело, HasSubstr("логин, пароль или контрольное слово длиннее 256 байт"));
        EXPECT_FALSE(о.Есть("set-cookie"));
    }
    auto j = ПроверенныйJson(Post("/list_bot/add", кФорма, "login=" + длинный + "&pass=p&is_auto=true", Кука()));
    EXPECT_EQ(j, (nlohmann::json{{"error", "СервВеб.постБотНов(): логин или пароль длиннее 256 байт"}}));
    EXPECT_TRUE(ферма.вызовы.empty());
    // The notice that echoes a text is cut: its cookie stays small.
    std::string ж;
    for (int i = 0; i < 2000; ++i) ж += "ж";
    // The notice travels in a cookie, where each letter "ж" takes 2 bytes and each byte becomes 3
    // characters, so 6 per letter. Uncut, 2000 letters would be 12,000 characters, more than
    // browsers keep in one cookie.
    const auto заметка = ПереходСЗаметкой("/gui/list_bot", ж);
    ASSERT_EQ(заметка.заголовки.size(), 2u);
    // The bound follows from that: 6 characters for each letter kept, and 100 for the name and the
    // attributes. The escaped ellipsis shows that the text was cut and did not merely happen to be
    // short.
    EXPECT_LT(заметка.заголовки[1].second.size(), кЗнаковЗаметки * 6 + 100);
    EXPECT_THAT(заметка.заголовки[1].second, HasSubstr("%E2%80%A6"));  // "…"
}

TEST_F(ВебСервер, ДействияНадМногимиБотами) {
    Засеять();
    // Bots 3 and 4 have a refused login, while 1 and 2 have no login result at all. This gives the
    // choice by health two bots to find and two to leave alone.
    ферма.Добавить("gamma", 3).здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    ферма.Добавить("delta", 4).здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    auto действие = [&](const nlohmann::json& j, std::string_view доп = "") {
        // The temporary cookie string lives until the end of the whole return expression, so the
        // view into it stays valid while Post builds and sends the request.
        return Post("/api/bots/action", кJson, j.dump(), доп.empty() ? std::string_view(Кука()) : доп);
    };
    auto итоги = [&](const nlohmann::json& j) {
        std::vector<std::pair<std::int64_t, std::string>> р;
        for (const auto& и : j["results"]) р.emplace_back(и["number"].get<std::int64_t>(), и["result"].get<std::string>());
        return р;
    };
    // Without the login cookie nothing is done.
    EXPECT_EQ(Post("/api/bots/action", кJson, R"({"action":"stop","numbers":[1]})").код, 303);
    EXPECT_FALSE(ферма.Get(1)->Контекст().Завершён());

    // Stop two, one twice and one that is not there: each answered.
    auto j = ПроверенныйJson(действие({{"action", "stop"}, {"numbers", {1, 2, 2, 99}}}));
    EXPECT_EQ(итоги(j), (std::vector<std::pair<std::int64_t, std::string>>{{1, "done"}, {2, "done"}, {99, "failed"}}));
    EXPECT_EQ(j["done"], 2);
    EXPECT_EQ(j["failed"], 1);
    EXPECT_TRUE(ферма.Get(1)->Контекст().Завершён());
    // Stopping a stopped bot is neither done nor failed. It is reported as skipped, so the
    // operator sees that nothing had to be changed.
    EXPECT_EQ(итоги(ПроверенныйJson(действие({{"action", "stop"}, {"numbers", {1}}}))),
              (std::vector<std::pair<std::int64_t, std::string>>{{1, "skipped"}}));

    // "Log in again every failed bot": exactly the bots whose login failed.
    j = ПроверенныйJson(действие({{"action", "relogin"}, {"health", "login_failed"}}));
    EXPECT_EQ(итоги(j), (std::vector<std::pair<std::int64_t, std::string>>{{3, "done"}, {4, "done"}}));
    for (БотНомер н : {1, 2, 3, 4})
        EXPECT_EQ(static_cast<фейк::Бот&>(*ферма.Get(н)).входовСейчас, н >= 3 ? 1 : 0) << н;

    // Auto-run, start, remove.
    j = ПроверенныйJson(действие({{"action", "auto_on"}, {"numbers", {2, 3}}}));
    // Bot 2 was given auto-run by Засеять, so only bot 3 changes.
    EXPECT_EQ(итоги(j), (std::vector<std::pair<std::int64_t, std::string>>{{2, "skipped"}, {3, "done"}}));
    EXPECT_TRUE(ферма.Get(3)->АвтоИграЕсли());
    // Both bots were stopped above. Starting them goes through the farm, which notes each number
    // in the order given.
    ПроверенныйJson(действие({{"action", "start"}, {"numbers", {1, 2}}}));
    EXPECT_EQ(ферма.перезапуски, (std::vector<БотНомер>{1, 2}));
    j = ПроверенныйJson(действие({{"action", "remove"}, {"numbers", {4}}}));
    EXPECT_EQ(j["results"][0]["text"], "Удалён.");
    EXPECT_EQ(ферма.удалённые, (std::vector<БотНомер>{4}));

    // Refusals in plain words, nothing done.
    const std::vector<std::pair<std::string, std::string>> отказы = {
        {"{\"action\":\"explode\",\"numbers\":[1]}", "такого действия нет"},
        {"{\"action\":\"stop\"}", "не выбрано ни одного бота"},
        {"{\"action\":\"stop\",\"numbers\":[\"x\"]}", "не число"},
        {"[1,2", "не разобран"},
    };
    // Each body fails at a different point: an unknown action, no choice of bots, a number that is
    // text, and JSON that breaks off. An action without numbers or health must not be taken as
    // meant for all the bots.
    for (const auto& [тело, текст] : отказы) {
        auto о = ПроверенныйJson(Post("/api/bots/action", кJson, тело, Кука()));
        EXPECT_THAT(о["error"].get<std::string>(), HasSubstr(текст)) << тело;
    }
    EXPECT_THAT(ПроверенныйJson(Post("/api/bots/action", кФорма, "action=stop", Кука()))["error"].get<std::string>(),
                HasSubstr("в JSON"));
}

TEST_F(ВебСервер, ДобавитьСпискомПлохиеБайтыОтвергаютсяПоСтроке) {
    const std::string строки = "good1;Pw-1\n"
                               "bad\xff\xfe;pw\n"
                               "ctl\x01x;pw\n" +
                               std::string(300, 'a') + ";pw\n"
                               "good2;Pw-2";
    // Multipart carries the bytes as they are (a URL-encoded body must decode to UTF-8 whole).
    auto о = Post("/gui/add_bots", кMultipart, Multipart({{"lines", строки}}), Кука());
    ASSERT_EQ(о.код, 303);
    const std::string номер = о.Заг("location").substr(std::string("/gui/add_bots/").size());
    nlohmann::json j;
    ASSERT_TRUE(Крутить([&] {
        j = nlohmann::json::parse(Get("/api/add_bots/" + номер, Кука()).тело, nullptr, false);
        return !j.is_discarded() && j.value("done", false);
    }));
    ASSERT_EQ(j["lines"].size(), 5u);
    EXPECT_EQ(j["lines"][0]["result"], "added");
    EXPECT_EQ(j["lines"][1]["result"], "error");
    // The text names the line by number and does not repeat its bytes. Echoed into the answer,
    // they would make it invalid JSON, and the loop above would wait in vain.
    EXPECT_THAT(j["lines"][1]["text"].get<std::string>(), HasSubstr("в строке 2 недопустимые байты"));
    EXPECT_THAT(j["lines"][2]["text"].get<std::string>(), HasSubstr("в строке 3 недопустимые байты"));
    EXPECT_THAT(j["lines"][3]["text"].get<std::string>(), HasSubstr("строка 4 длиннее 256 байт"));
    EXPECT_EQ(j["lines"][4]["result"], "added");
    // Only the good lines reached the farm; the page of results shows every line.
    ASSERT_EQ(ферма.вызовы.size(), 2u);
    auto страница = Get("/gui/add_bots/" + номер, Кука());
    EXPECT_EQ(страница.код, 200);
    EXPECT_THAT(страница.тело, HasSubstr("в строке 2 недопустимые байты"));
}

// The server's own body limit: a list of 2,000 lines fits in it.
class ДобавлениеСписком : public ВебСервер {
protected:
    // The constructor runs before SetUp, so the base class finds this limit in place when it
    // builds the server. The value is read from default options, so the test follows the server if
    // that default changes.
    ДобавлениеСписком() { лимитТела = ВебОпции{}.лимитТела; }
};

TEST_F(ДобавлениеСписком, ДвеТысячиСтрокДаБольшеНет) {
    std::string много;
    // The names run from u0 to u2000, which is 2001 lines, one more than is allowed. The list is
    // refused as a whole, with no bot added from its first 2000 lines.
    for (int i = 0; i < 2001; ++i) много += fmt::format("u{};p\n", i);
    auto о = Post("/gui/add_bots", кMultipart, Multipart({{"lines", много}}), Кука());
    EXPECT_EQ(о.код, 200);
    EXPECT_THAT(о.тело, HasSubstr("Не больше 2000 строк за раз, а в списке 2001"));
    EXPECT_TRUE(ферма.вызовы.empty());
    // Cuts the text where the last line begins, which leaves u0 to u1999, exactly 2000 lines.
    много.resize(много.rfind("u2000;"));
    о = Post("/gui/add_bots", кMultipart, Multipart({{"lines", много}}), Кука());
    ASSERT_EQ(о.код, 303);
    // The bots are added after the redirect, while the loop is being turned, and so many need more
    // than the usual five seconds.
    EXPECT_TRUE(Крутить([&] { return ферма.вызовы.size() == 2000; }, 20s));
}

TEST_F(ВебСервер, ДобавлениеСпискомПослеПерезапускаИдётДальше) {
    ферма.Добавить("x2", 1);  // made by the job before the restart cut it
    auto& х = серв.хран.данные;
    // The store as a stopped server would leave it: the last number given, the record of the job,
    // and a record for each line. The numbers in the keys are padded with zeros so that sorting
    // them as text gives the order of the lines.
    х["/add_jobs/last"] = "9";
    х["/add_jobs/0000000009"] = R"({"id":9,"ms":1,"lines":3,"done":false})";
    // The three lines are in the three states that matter: one finished with an error, one cut off
    // while being added, and one not begun. The two unfinished ones still hold their passwords,
    // without which the job could not go on.
    х["/add_jobs/0000000009/000000"] = R"({"line":1,"login":"x1","result":"error","text":"пустой пароль бота","detail":""})";
    х["/add_jobs/0000000009/000001"] = R"({"line":2,"login":"x2","result":"adding","text":"","detail":"","pw":"p2"})";
    х["/add_jobs/0000000009/000002"] = R"({"line":3,"login":"x3","result":"waiting","text":"","detail":"","pw":"p3"})";
    // The next start: the job goes on with the lines not done.
    ПерезапуститьВеб();
    ASSERT_TRUE(Крутить([&] { return х["/add_jobs/0000000009"].find("\"done\":true") != std::string::npos; }));
    // Only x3 is asked of the farm. x2 is already there, so its line is taken as done and not
    // tried a second time, and the failed first line is not tried again either.
    ASSERT_EQ(ферма.вызовы.size(), 1u);
    EXPECT_EQ(ферма.вызовы[0].логин, "x3");
    EXPECT_EQ(ферма.вызовы[0].пароль, "p3");
    for (const char* к : {"/add_jobs/0000000009/000001", "/add_jobs/0000000009/000002"}) {
        EXPECT_THAT(х[к], HasSubstr("\"result\":\"added\"")) << к;
        EXPECT_THAT(х[к], Not(HasSubstr("\"pw\""))) << к;  // a done line keeps no password
    }
    // Its results are on view; a new job takes the next number, never one given before.
    auto j = ПроверенныйJson(Get("/api/add_bots/9", Кука()));
    EXPECT_EQ(j["added"], 2);
    EXPECT_EQ(j["failed"], 1);
    auto о = Post("/gui/add_bots", кФорма, Форма({{"lines", "x4;p4"}}), Кука());
    // The number follows the stored 9. Counting from the beginning would let a new job write over
    // the records of an old one.
    EXPECT_EQ(о.Заг("location"), "/gui/add_bots/10");
    EXPECT_EQ(х["/add_jobs/last"], "10");
}

TEST_F(ВебСервер, ВыгрузкиCsvБезФормул) {
    Засеять();
    // A spreadsheet runs a cell that begins with such a sign as a formula. The apostrophe put in
    // front makes it plain text, and the quotes inside are doubled as CSV requires, so
    // =HYPERLINK("x") becomes "'=HYPERLINK(""x"")".
    ферма.Добавить("=HYPERLINK(\"x\")", 3);
    ферма.Добавить("-2+3", 4);
    ферма.Добавить("a,b \"c\"", 5);
    auto о = Get("/api/bots.csv", Кука());
    EXPECT_EQ(о.код, 200);
    EXPECT_EQ(о.Заг("content-type"), "text/csv; charset=utf-8");
    EXPECT_THAT(о.Заг("content-disposition"), HasSubstr("attachment"));
    // These three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of Cyrillic names.
    EXPECT_TRUE(о.тело.starts_with("\xEF\xBB\xBF"));
    EXPECT_THAT(о.тело, HasSubstr("\r\n3,\"'=HYPERLINK(\"\"x\"\")\","));
    EXPECT_THAT(о.тело, HasSubstr("\r\n4,\"'-2+3\","));
    // A comma or a quote in the name calls for quoting, but not for the apostrophe, which only
    // goes before a dangerous first character. A plain name such as alpha stays bare.
    EXPECT_THAT(о.тело, HasSubstr("\r\n5,\"a,b \"\"c\"\"\","));
    EXPECT_THAT(о.тело, HasSubstr("\r\n2,alpha,"));
    EXPECT_EQ(фейк::Сколько(о.тело, "\r\n"), 6u);  // the header and five bots
    // Filtered as the list is.
    EXPECT_EQ(фейк::Сколько(Get("/api/bots.csv?q=ALPHA", Кука()).тело, "\r\n"), 2u);
    EXPECT_EQ(Get("/api/bots.csv").код, 303);

    // The journal's texts come from outside as well, so its export treats the name and the text in
    // the same way. The kind is written as words, and the number of the bot stays a number.
    серв.журнал.Записать(1, "=cmd", "login", "+1");
    auto е = Get("/api/events.csv", Кука());
    EXPECT_EQ(е.код, 200);
    EXPECT_THAT(е.тело, HasSubstr(",1,\"'=cmd\",вошёл в игру,\"'+1\"\r\n"));
    EXPECT_EQ(Get("/api/events.csv").код, 303);
}

TEST_F(ВебСервер, СобытияПоДатамБотуВидуИСтраницам) {
    Засеять();
    const auto начало = Часы::СейчасМс();
    // Counting from 0, the even records are battles and the odd ones logins, so there are three of
    // the first and two of the second. The text is the index, by which the pages are recognised
    // below.
    for (int i = 0; i < 5; ++i) серв.журнал.Записать(2, "alpha", i % 2 ? "login" : "battle", std::to_string(i));
    for (std::size_t i = 0; i < серв.журнал.все.size(); ++i) {
        // Five records made in a row may share the same millisecond. They are moved one minute
        // apart and numbered from 1, which makes the ranges and the page borders exact.
        серв.журнал.все[i].мс = начало + static_cast<std::int64_t>(i) * 60'000;
        серв.журнал.все[i].номер = i + 1;
    }
    std::reverse(серв.журнал.все.begin(), серв.журнал.все.end());  // the newest first, as the journal gives them
    auto j = ПроверенныйJson(Get("/api/events?limit=2", Кука()));
    ASSERT_EQ(j["events"].size(), 2u);
    EXPECT_EQ(j["events"][0]["text"], "4");
    // Marks the place where the next page begins. It is passed back as it came, so the test does
    // not depend on its form.
    const std::string дальше = j["next"];
    EXPECT_FALSE(дальше.empty());
    j = ПроверенныйJson(Get("/api/events?limit=2&before=" + дальше, Кука()));
    ASSERT_EQ(j["events"].size(), 2u);
    // The first page held 4 and 3, so the second begins with 2: nothing is skipped and nothing
    // shown twice at the border.
    EXPECT_EQ(j["events"][0]["text"], "2");
    EXPECT_EQ(ПроверенныйJson(Get("/api/events?kind=login", Кука()))["events"].size(), 2u);
    // From one minute to three minutes after the start takes the records 1, 2 and 3, so both ends
    // belong to the range.
    EXPECT_EQ(ПроверенныйJson(Get(fmt::format("/api/events?from={}&to={}", начало + 60'000, начало + 180'000), Кука()))["events"].size(), 3u);
    EXPECT_EQ(ПроверенныйJson(Get("/api/events?health=login_failed", Кука()))["events"].size(), 0u);
    EXPECT_EQ(ПроверенныйJson(Get("/api/events?health=logging_in", Кука()))["events"].size(), 5u);  // bot 2 logs in
}

TEST_F(ВебСервер, ОповещенияВКонсоли) {
    struct Хранимые final : ИОповещения {
        std::vector<Оповещение> все;
        // Returns a copy of the list, so the test may change все between requests without
        // disturbing an answer being built.
        std::vector<Оповещение> Список() override { return все; }
    } список;
    // The last member is the time at which the alert ended, with zero for one that goes on. The
    // first alert belongs to bot 2, and the second concerns the whole site and has no bot, so its
    // number is 0 and its name is empty.
    список.все = {{2, "password_refused", 2, "alpha", "игра не приняла пароль: смените его на странице бота", Часы::СейчасМс(), 0},
                  {1, "site_down", 0, "", "игровой сайт не отвечает (2 из 2 ботов)", Часы::СейчасМс() - 600'000, Часы::СейчасМс()}};
    // The server reads through this pointer at each request, so список has to stay alive for as
    // long as the test asks for alerts.
    серв.оповещения = &список;
    auto j = ПроверенныйJson(Get("/api/alerts", Кука()));
    ASSERT_EQ(j["active"].size(), 1u);
    EXPECT_EQ(j["active"][0]["name"], "alpha");
    ASSERT_EQ(j["ended"].size(), 1u);
    // The length is worked out from the two times: 600,000 ms are ten minutes. The two clock
    // readings may differ by a moment, which the rounding to minutes hides.
    EXPECT_EQ(j["ended"][0]["lasted"], "10 мин");
    EXPECT_TRUE(ПроверенныйJson(Get("/api/alerts?active=1", Кука()))["ended"].empty());
    auto стр = Get("/gui/alerts", Кука());
    EXPECT_EQ(стр.код, 200);
    EXPECT_THAT(стр.тело, HasSubstr("<title>Оповещения · ZelVark</title>"));
    // An alert about a bot links to that bot's page, where the operator can act on it. The one
    // about the site is shown as text.
    EXPECT_THAT(стр.тело, HasSubstr("href=\"/gui/bot/2/state\">alpha</a>: игра не приняла пароль"));
    EXPECT_THAT(стр.тело, HasSubstr("игровой сайт не отвечает (2 из 2 ботов)"));
    EXPECT_EQ(Get("/gui/alerts").код, 303);
    EXPECT_EQ(Get("/api/alerts").код, 303);
}

}  // namespace
}  // namespace zv
