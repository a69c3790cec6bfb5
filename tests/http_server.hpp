// A small plain-HTTP server on the test's own loop, one answer per connection, for tests of
// the HTTP client and of what is built on it. Runs on real time, whatever the clock mode.
#pragma once
#include "runtime/runtime.hpp"

#include <boost/asio.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zv::тест {
namespace asio = boost::asio;
using asio::ip::tcp;
using РеальноеВремя = std::chrono::steady_clock;

struct Запрос {
    std::string метод, путь, версия, заголовки, тело;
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

inline std::string Ответ(int код, std::string_view фраза, std::string_view тело = "",
                         std::string_view доп = "") {
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                       код, фраза, тело.size(), доп, тело);
}

// Waits on real time, whatever the clock mode.
inline Задача<void> Пауза(Длит d) {
    asio::steady_timer т(Цикл(), d);
    co_await т.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Answers by path; an empty answer closes the connection without one. стоп ends with the server.
inline Задача<std::string> СтандартныйОтвет(const Запрос& з, Контекст стоп) {
    if (з.путь == "/set")
        co_return Ответ(200, "OK", "a\nb\n", "Set-Cookie: sid=abc; Path=/\r\n");
    if (з.путь == "/start")
        co_return Ответ(302, "Found", "", "Set-Cookie: first=1; Path=/\r\nLocation: /set\r\n");
    if (з.путь == "/echo")
        co_return Ответ(200, "OK", fmt::format("Cookie={}", з.Заг("cookie")));
    if (з.путь == "/empty") co_return Ответ(200, "OK");
    if (з.путь == "/loop") co_return Ответ(302, "Found", "", "Location: /loop\r\n");
    if (з.путь == "/form") co_return Ответ(303, "See Other", "", "Location: /echo\r\n");
    if (з.путь.starts_with("/slow")) {
        co_await Пауза(300ms);
        co_return Ответ(200, "OK", "slow");
    }
    if (з.путь == "/hang") {
        co_await стоп.Done();
        co_return "";
    }
    co_return Ответ(404, "Not Found", "нет");
}

// Turns the loop until готово holds or the real-time limit passes.
inline bool Крутить(const std::function<bool()>& готово, Длит лимит = 2s) {
    auto срок = РеальноеВремя::now() + лимит;
    while (!готово()) {
        if (РеальноеВремя::now() >= срок) return false;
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
T Дождаться(Задача<T> з, Длит лимит = 2s) {
    auto р = Пуск(std::move(з));
    EXPECT_TRUE(Крутить([&] { return р->has_value(); }, лимит));
    return р->has_value() ? std::move(**р) : T{};
}

// Plain HTTP on 127.0.0.1; keeps a log of the requests and the most answered at once.
class Сервер {
public:
    using Обработчик = std::function<Задача<std::string>(const Запрос&, Контекст)>;

    explicit Сервер(Обработчик о = СтандартныйОтвет)
        : обработчик_(std::move(о)), приёмник_(Цикл(), {asio::ip::make_address("127.0.0.1"), 0}) {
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
    int наибольшеСразу = 0;  // most requests answered at the same time
    // Keeps reading requests on a connection after an answer (for answers without
    // "Connection: close"); принято counts the connections, Открыто the ones still open.
    bool держатьСоединения = false;
    int принято = 0;
    int Открыто() const { return живых_; }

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
        ++принято;
        сокеты_.insert(&с);
        std::string буф;
        while (co_await ответитьОдин(с, буф) && держатьСоединения) {
        }
        сокеты_.erase(&с);
        --живых_;
    }
    // Reads one request and answers it; true when the answer went out whole.
    Задача<bool> ответитьОдин(tcp::socket& с, std::string& буф) {
        auto [ec, n] = co_await asio::async_read_until(с, asio::dynamic_buffer(буф), "\r\n\r\n",
                                                       asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
        Запрос з;
        auto стр = буф.substr(0, буф.find("\r\n"));
        з.метод = стр.substr(0, стр.find(' '));
        з.путь = стр.substr(з.метод.size() + 1, стр.rfind(' ') - з.метод.size() - 1);
        з.версия = стр.substr(стр.rfind(' ') + 1);
        з.заголовки = буф.substr(стр.size(), n - стр.size());
        auto длина = з.Заг("content-length").empty() ? 0 : std::stoul(з.Заг("content-length"));
        if (буф.size() - n < длина)
            co_await asio::async_read(с, asio::dynamic_buffer(буф),
                                      asio::transfer_exactly(длина - (буф.size() - n)),
                                      asio::as_tuple(asio::use_awaitable));
        з.тело = буф.substr(n, длина);
        буф.erase(0, n + длина);
        журнал.push_back(з);
        наибольшеСразу = std::max(наибольшеСразу, ++отвечает_);
        auto ответ = co_await обработчик_(з, стоп_);
        --отвечает_;
        if (ответ.empty()) co_return false;
        auto [ошЗп, _] = co_await asio::async_write(с, asio::buffer(ответ), asio::as_tuple(asio::use_awaitable));
        co_return !ошЗп;
    }

    Обработчик обработчик_;
    tcp::acceptor приёмник_;
    Контекст стоп_ = Контекст::Фон().Дочерний();
    std::set<tcp::socket*> сокеты_;
    int живых_ = 0, отвечает_ = 0;
    bool принимает_ = false;
};

}  // namespace zv::тест
