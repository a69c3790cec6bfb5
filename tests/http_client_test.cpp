// The HTTP client against a small plain-HTTP server on the same loop, on the real clock.
#include "runtime/http.hpp"

#include "http_server.hpp"

#include <gmock/gmock.h>

namespace zv {
namespace {
using namespace тест;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using Время = РеальноеВремя;

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        Часы::Настроить(Часы::Режим::реальный);
        HttpНастроить({.агент = "ZelVark/test", .файлCA = ""});
    }
    const Контекст фон = Контекст::Фон();
};

TEST_F(Http, ТелоКукиИРедиректДо200) {
    Сервер с;
    HttpКлиент к;
    // /start sets a cookie and redirects to /set, which sets another.
    auto р = Дождаться(к.Get(фон, с.Url("/start")));
    ASSERT_TRUE(р) << р.error().текст;
    EXPECT_EQ(р->код, 200);
    EXPECT_EQ(р->статус, "200 OK");
    EXPECT_EQ(р->тело, "a\nb\n");
    EXPECT_EQ(р->куки, std::vector<std::string>{"sid=abc; Path=/"});  // final answer only
    к.КукаВБанку(с.Url("/"), "_ym_visorc", "w");
    EXPECT_THAT(к.Банка(), UnorderedElementsAre("first=1", "sid=abc", "_ym_visorc=w"));

    auto эхо = Дождаться(к.Get(фон, с.Url("/echo")));
    ASSERT_TRUE(эхо) << эхо.error().текст;
    EXPECT_THAT(эхо->тело, HasSubstr("sid=abc"));
    EXPECT_THAT(эхо->тело, HasSubstr("first=1"));
    EXPECT_THAT(эхо->тело, HasSubstr("_ym_visorc=w"));
    // Another client has a jar of its own.
    HttpКлиент чужой;
    auto пусто = Дождаться(чужой.Get(фон, с.Url("/echo")));
    ASSERT_TRUE(пусто);
    EXPECT_EQ(пусто->тело, "Cookie=");
}

TEST_F(Http, АгентПоУмолчаниюИЗаданный) {
    Сервер с;
    HttpКлиент к;
    ASSERT_TRUE(Дождаться(к.Get(фон, с.Url("/echo"))));
    ASSERT_TRUE(Дождаться(к.Get(фон, с.Url("/echo"), {"User-Agent: Mozilla Firefox 106.1"})));
    ASSERT_EQ(с.журнал.size(), 2u);
    EXPECT_EQ(с.журнал[0].Заг("user-agent"), "ZelVark/test");
    EXPECT_EQ(с.журнал[1].Заг("user-agent"), "Mozilla Firefox 106.1");
    EXPECT_EQ(с.журнал[1].заголовки.find("ZelVark"), std::string::npos);
    // A browser's header set: no "Accept: */*" of curl's own, gzip asked for, HTTP/1.1.
    for (const auto& з : с.журнал) {
        EXPECT_EQ(з.Заг("accept"), "");
        EXPECT_EQ(з.Заг("accept-encoding"), "gzip");
        EXPECT_EQ(з.версия, "HTTP/1.1");
    }
}

TEST_F(Http, СжатыйОтветРаспакован) {
    Сервер с([](const Запрос&, Контекст) -> Задача<std::string> {
        static constexpr char кСжато[] =
            "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xe4\x4a\xe2\x02\x00\x97\x2a\x57\x18\x04\x00\x00\x00";
        co_return Ответ(200, "OK", std::string_view(кСжато, sizeof кСжато - 1), "Content-Encoding: gzip\r\n");
    });
    HttpКлиент к;
    auto р = Дождаться(к.Get(фон, с.Url("/z")));
    ASSERT_TRUE(р) << р.error().текст;
    EXPECT_EQ(р->тело, "a\nb\n");
}

TEST_F(Http, СтраницаБольше8МБОшибка) {
    Сервер с([](const Запрос& з, Контекст) -> Задача<std::string> {
        // With and without a length: curl's size limit, and the cap on what is kept.
        const std::string тело((8u << 20) + 1, 'a');
        if (з.путь == "/known") co_return Ответ(200, "OK", тело);
        co_return fmt::format("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}", тело);
    });
    HttpКлиент к;
    for (const char* путь : {"/known", "/unknown"}) {
        auto р = Дождаться(к.Get(фон, с.Url(путь)), 5s);
        ASSERT_FALSE(р) << путь;
        EXPECT_THAT(р.error().текст, HasSubstr("larger than 8388608 bytes")) << путь;
    }
}

TEST_F(Http, СтатусОшибкиИПетляРедиректов) {
    Сервер с;
    HttpКлиент к;
    auto нет = Дождаться(к.Get(фон, с.Url("/nope")));
    ASSERT_TRUE(нет) << нет.error().текст;
    EXPECT_EQ(нет->код, 404);
    EXPECT_EQ(нет->статус, "404 Not Found");

    const auto url = с.Url("/loop");
    auto петля = Дождаться(к.Get(фон, url));
    ASSERT_FALSE(петля);
    EXPECT_TRUE(петля.error().текст.starts_with(fmt::format("Get \"{}\": ", url)))
        << петля.error().текст;
    EXPECT_TRUE(петля.error().Содержит("stopped after 10 redirects")) << петля.error().текст;
    EXPECT_EQ(с.журнал.size(), 1u + 1u + 10u);  // /nope, then /loop and ten follows

    // A refused connection is an error with curl's text, and the client stays usable.
    std::string закрытый;
    {
        tcp::acceptor а(Цикл(), {asio::ip::make_address("127.0.0.1"), 0});
        закрытый = fmt::format("http://127.0.0.1:{}/", а.local_endpoint().port());
    }
    auto отказ = Дождаться(к.Get(фон, закрытый));
    ASSERT_FALSE(отказ);
    EXPECT_TRUE(отказ.error().текст.starts_with(fmt::format("Get \"{}\": ", закрытый)));
    EXPECT_THAT(отказ.error().текст, HasSubstr("onnect")) << отказ.error().текст;
    EXPECT_FALSE(к.Занят());
    EXPECT_EQ(HttpАктивных(), 0);
}

TEST_F(Http, ОтменаКонтекстаОбрываетЗапрос) {
    Сервер с;
    HttpКлиент к;
    const auto url = с.Url("/hang");
    auto нач = Время::now();
    auto р = Дождаться(к.Get(фон.СЛимитом(100ms), url));
    EXPECT_LT(Время::now() - нач, 1s);
    ASSERT_FALSE(р);
    EXPECT_EQ(р.error().текст, fmt::format("Get \"{}\": context canceled", url));
    EXPECT_FALSE(к.Занят());
    EXPECT_EQ(HttpАктивных(), 0);

    // An ended context never starts a request; the client still works afterwards.
    auto конец = фон.Дочерний();
    конец.Отменить();
    auto сразу = Дождаться(к.PostForm(конец, url, {}));
    ASSERT_FALSE(сразу);
    EXPECT_EQ(сразу.error().текст, fmt::format("Post \"{}\": context canceled", url));
    auto снова = Дождаться(к.Get(фон, с.Url("/set")));
    ASSERT_TRUE(снова) << снова.error().текст;
    EXPECT_EQ(снова->тело, "a\nb\n");
}

TEST_F(Http, ДваКлиентаПараллельно) {
    Сервер с;
    HttpКлиент к1, к2;
    auto нач = Время::now();
    auto р1 = Пуск(к1.Get(фон, с.Url("/slow")));
    auto р2 = Пуск(к2.Get(фон, с.Url("/slow")));
    ASSERT_TRUE(Крутить([&] { return HttpАктивных() == 2; }));
    EXPECT_TRUE(к1.Занят());
    EXPECT_TRUE(к2.Занят());
    ASSERT_TRUE(Крутить([&] { return р1->has_value() && р2->has_value(); }));
    EXPECT_LT(Время::now() - нач, 550ms);
    ASSERT_TRUE(**р1);
    ASSERT_TRUE(**р2);
    EXPECT_EQ((**р1)->тело, "slow");
    EXPECT_EQ((**р2)->тело, "slow");
    EXPECT_EQ(HttpАктивных(), 0);
}

// A kept connection carries the next request; one idle for its time is closed (by the client's
// timer, or when asked), never under a running request, and the next request opens a new one
// with the cookie jar as it was.
TEST_F(Http, ПростаивающееСоединениеЗакрыто) {
    Сервер с([](const Запрос& з, Контекст стоп) -> Задача<std::string> {
        auto ответ = co_await СтандартныйОтвет(з, стоп);
        // The same answers, the connection kept open.
        const auto i = ответ.find("Connection: close\r\n");
        if (i != std::string::npos) ответ.erase(i, 19);
        co_return ответ;
    });
    с.держатьСоединения = true;
    HttpКлиент к(HttpНастройки{.агент = "ZelVark/test", .файлCA = "", .простой = 300ms});
    auto получить = [&](const char* путь) {
        auto р = Дождаться(к.Get(фон, с.Url(путь)));
        EXPECT_TRUE(р) << путь << ": " << (р ? "" : р.error().текст);
        return р ? р->тело : "";
    };
    получить("/set");
    EXPECT_EQ(получить("/echo"), "Cookie=sid=abc");
    EXPECT_EQ(с.принято, 1);
    EXPECT_EQ(с.Открыто(), 1);

    ASSERT_TRUE(Крутить([&] { return с.Открыто() == 0; }));  // the idle timer's close
    EXPECT_EQ(получить("/echo"), "Cookie=sid=abc");
    EXPECT_EQ(с.принято, 2);

    к.ЗакрытьСоединения();
    ASSERT_TRUE(Крутить([&] { return с.Открыто() == 0; }));
    auto медленный = Пуск(к.Get(фон, с.Url("/slow")));
    ASSERT_TRUE(Крутить([&] { return с.Открыто() == 1; }));
    к.ЗакрытьСоединения();  // a request runs on it: nothing closes
    ASSERT_TRUE(Крутить([&] { return медленный->has_value(); }));
    ASSERT_TRUE(**медленный);
    EXPECT_EQ((**медленный)->тело, "slow");
    EXPECT_EQ(с.принято, 3);
    EXPECT_EQ(получить("/echo"), "Cookie=sid=abc");
    EXPECT_EQ(с.принято, 3);
}

// With one transfer at once in the process, a second client's request waits its turn (its
// time limit counting from its start); one whose context ends while waiting fails at once.
TEST_F(Http, ПередачиПоОчередиСверхПредела) {
    HttpНастроить({.агент = "ZelVark/test", .файлCA = "", .лимит = 500ms, .передачСразу = 1});
    Сервер с;
    HttpКлиент к1, к2, к3;
    auto р1 = Пуск(к1.Get(фон, с.Url("/slow")));
    auto р2 = Пуск(к2.Get(фон, с.Url("/slow")));
    const auto ктх = фон.Дочерний();
    auto р3 = Пуск(к3.Get(ктх, с.Url("/slow")));
    ASSERT_TRUE(Крутить([&] { return HttpАктивных() == 1; }));
    ктх.Отменить();
    ASSERT_TRUE(Крутить([&] { return р3->has_value(); }));
    EXPECT_FALSE(**р3);
    EXPECT_THAT((**р3).error().текст, HasSubstr("context canceled"));
    EXPECT_FALSE(к3.Занят());
    ASSERT_TRUE(Крутить([&] { return р1->has_value() && р2->has_value(); }));
    EXPECT_EQ(с.наибольшеСразу, 1);
    ASSERT_TRUE(**р1);
    // The second waited 300 ms of its 500: the rest was too short for the slow page.
    ASSERT_FALSE(**р2);
    EXPECT_THAT((**р2).error().текст, HasSubstr("imed out"));
    HttpНастроить({.агент = "ZelVark/test", .файлCA = ""});
}

TEST_F(Http, ФормаПоПорядкуИПереходНаGet) {
    Сервер с;
    HttpКлиент к;
    auto р = Дождаться(
        к.PostForm(фон, с.Url("/form"),
                   {{"id1_hf_0", ""}, {"login", "a b&c"}, {"password", "п=1"}}));
    ASSERT_TRUE(р) << р.error().текст;
    EXPECT_EQ(р->код, 200);
    ASSERT_TRUE(Дождаться(к.Get(фон, с.Url("/echo"))));
    ASSERT_EQ(с.журнал.size(), 3u);
    EXPECT_EQ(с.журнал[0].метод, "POST");
    EXPECT_EQ(с.журнал[0].тело, "id1_hf_0=&login=a%20b%26c&password=%D0%BF%3D1");
    EXPECT_EQ(с.журнал[0].Заг("content-type"), "application/x-www-form-urlencoded");
    // The 303 turns the request into a GET, as does the next request on the handle.
    for (int i : {1, 2}) {
        EXPECT_EQ(с.журнал[i].метод, "GET");
        EXPECT_EQ(с.журнал[i].путь, "/echo");
        EXPECT_EQ(с.журнал[i].тело, "");
        EXPECT_EQ(с.журнал[i].Заг("content-type"), "");
    }
}

}  // namespace
}  // namespace zv
