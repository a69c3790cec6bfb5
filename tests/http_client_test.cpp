// The HTTP client against a small plain-HTTP server on the same loop, on the real clock.
#include "runtime/http.hpp"

#include <boost/asio.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace zv {
namespace {
namespace asio = boost::asio;
using asio::ip::tcp;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using Время = std::chrono::steady_clock;

struct Запрос {
    std::string метод, путь, заголовки, тело;
    // Value of the header имя (given in lower case), empty when absent.
    std::string Заг(std::string_view имя) const {
        std::string низ = заголовки;
        for (char& c : низ) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto i = низ.find(fmt::format("\r\n{}: ", имя));
        if (i == std::string::npos) return "";
        i += имя.size() + 4;
        return заголовки.substr(i, заголовки.find("\r\n", i) - i);
    }
};

std::string Ответ(int код, std::string_view фраза, std::string_view тело = "",
                  std::string_view доп = "") {
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                       код, фраза, тело.size(), доп, тело);
}

// Answers by path; an empty answer closes the connection without one.
Задача<std::string> Ответить(const Запрос& з, Контекст стоп) {
    if (з.путь == "/set")
        co_return Ответ(200, "OK", "a\nb\n", "Set-Cookie: sid=abc; Path=/\r\n");
    if (з.путь == "/start")
        co_return Ответ(302, "Found", "", "Set-Cookie: first=1; Path=/\r\nLocation: /set\r\n");
    if (з.путь == "/echo")
        co_return Ответ(200, "OK", fmt::format("Cookie={}", з.Заг("cookie")));
    if (з.путь == "/loop") co_return Ответ(302, "Found", "", "Location: /loop\r\n");
    if (з.путь == "/form") co_return Ответ(303, "See Other", "", "Location: /echo\r\n");
    if (з.путь == "/slow") {
        co_await Спать(300ms);
        co_return Ответ(200, "OK", "slow");
    }
    if (з.путь == "/hang") {
        co_await стоп.Done();
        co_return "";
    }
    co_return Ответ(404, "Not Found", "нет");
}

bool Крутить(const std::function<bool()>& готово, Длит лимит = 2s) {
    auto срок = Время::now() + лимит;
    while (!готово()) {
        if (Время::now() >= срок) return false;
        Цикл().restart();
        Цикл().run_one_for(10ms);
    }
    return true;
}

template <class T>
std::shared_ptr<std::optional<T>> Пуск(Задача<T> з) {
    auto р = std::make_shared<std::optional<T>>();
    asio::co_spawn(Цикл(), std::move(з), [р](std::exception_ptr e, T v) {
        if (e) std::rethrow_exception(e);
        р->emplace(std::move(v));
    });
    return р;
}

template <class T>
T Дождаться(Задача<T> з) {
    auto р = Пуск(std::move(з));
    EXPECT_TRUE(Крутить([&] { return р->has_value(); }));
    return р->has_value() ? std::move(**р) : T{};
}

// Plain HTTP on 127.0.0.1, one answer per connection; keeps a log of the requests.
class Сервер {
public:
    Сервер() : приёмник_(Цикл(), {asio::ip::make_address("127.0.0.1"), 0}) {
        asio::co_spawn(Цикл(), принимать(), asio::detached);
    }
    ~Сервер() {
        стоп_.Отменить();
        приёмник_.close();
        for (auto* с : сокеты_) с->close();
        Крутить([&] { return живых_ == 0 && !принимает_; }, 1s);
    }
    std::string Url(std::string_view путь) const {
        return fmt::format("http://127.0.0.1:{}{}", приёмник_.local_endpoint().port(), путь);
    }
    std::vector<Запрос> журнал;

private:
    Задача<void> принимать() {
        принимает_ = true;
        for (;;) {
            auto [ec, с] = co_await приёмник_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) break;
            asio::co_spawn(Цикл(), обслужить(std::move(с)), asio::detached);
        }
        принимает_ = false;
    }
    Задача<void> обслужить(tcp::socket с) {
        ++живых_;
        сокеты_.insert(&с);
        std::string буф;
        auto [ec, n] = co_await asio::async_read_until(с, asio::dynamic_buffer(буф), "\r\n\r\n",
                                                       asio::as_tuple(asio::use_awaitable));
        if (!ec) {
            Запрос з;
            auto стр = буф.substr(0, буф.find("\r\n"));
            з.метод = стр.substr(0, стр.find(' '));
            з.путь = стр.substr(з.метод.size() + 1, стр.rfind(' ') - з.метод.size() - 1);
            з.заголовки = буф.substr(стр.size(), n - стр.size());
            auto длина = з.Заг("content-length").empty() ? 0 : std::stoul(з.Заг("content-length"));
            if (буф.size() - n < длина)
                co_await asio::async_read(с, asio::dynamic_buffer(буф),
                                          asio::transfer_exactly(длина - (буф.size() - n)),
                                          asio::as_tuple(asio::use_awaitable));
            з.тело = буф.substr(n, длина);
            журнал.push_back(з);
            auto ответ = co_await Ответить(з, стоп_);
            if (!ответ.empty())
                co_await asio::async_write(с, asio::buffer(ответ), asio::as_tuple(asio::use_awaitable));
        }
        сокеты_.erase(&с);
        --живых_;
    }

    tcp::acceptor приёмник_;
    Контекст стоп_ = Контекст::Фон().Дочерний();
    std::set<tcp::socket*> сокеты_;
    int живых_ = 0;
    bool принимает_ = false;
};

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
    EXPECT_EQ(с.журнал[0].Заг("accept-encoding"), "");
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
