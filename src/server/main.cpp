// The process entry: settings, profiling listener, server, timed stop.
#include "net/web_worker.hpp"
#include "runtime/http.hpp"
#include "server/profile.hpp"
#include "server/server.hpp"

#include <boost/asio.hpp>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zv::сборка {
extern const char* const компилятор;
extern const char* const версия;
extern const char* const дата;
}

namespace zv {
namespace {

std::string env(const char* имя, std::string умолч = {}) {
    const char* з = std::getenv(имя);
    return з && *з ? std::string(з) : умолч;
}

Настройки читатьНастройки() {
    Настройки н;
    н.игра = env("ZELVARK_GAME_ORIGIN");
    while (!н.игра.empty() && н.игра.back() == '/') н.игра.pop_back();
    н.файлCA = env("ZELVARK_GAME_CA_FILE");
    н.логинОператора = env("ZELVARK_OPERATOR_LOGIN");
    н.парольОператора = env("ZELVARK_OPERATOR_PASSWORD");
    н.контрольноеСлово = env("ZELVARK_OPERATOR_CONTROL_WORD");
    н.секретСессии = env("ZELVARK_SESSION_SECRET");
    н.адресПрофиля = env("ZELVARK_PROFILE_ADDR", "127.0.0.1");
    н.адресВеба = env("ZELVARK_WEB_ADDR");
    н.вебСертTLS = env("ZELVARK_WEB_TLS_CERT");
    н.вебКлючTLS = env("ZELVARK_WEB_TLS_KEY");
    н.вебхук = env("ZELVARK_ALERT_WEBHOOK");
    н.файлCAвебхука = env("ZELVARK_ALERT_CA_FILE");
    if (const double д = std::atof(env("ZELVARK_ALERT_FAIL_SHARE", "0.25").c_str()); д > 0 && д <= 1) н.доляСбоев = д;
    н.масштабВремени = std::atof(env("ZELVARK_TIME_SCALE", "1").c_str());
    if (!(н.масштабВремени > 0)) н.масштабВремени = 1;
    return н;
}

// The console's level from ZELVARK_LOG_LEVEL; an unknown name keeps "info" and says so.
void уровеньЛога(const Логгер& лог) {
    const std::string имя = env("ZELVARK_LOG_LEVEL", "info");
    const auto у = УровеньПоИмени(имя);
    Логгер::УровеньУст(у.value_or(УровеньЛога::инфо));
    if (!у) лог.Внимание("main(): ZELVARK_LOG_LEVEL={} не debug, info, warn или error: уровень info\n", Внеш(имя));
}

// Warns about settings that leave a part of the server unusable.
void проверитьНастройки(const Логгер& лог) {
    const auto& н = Настр();
    if (н.игра.empty())
        лог.Внимание("main(): не задан ZELVARK_GAME_ORIGIN: боты не смогут войти в игру\n");
    else if (!н.игра.starts_with("https://"))
        лог.Внимание("main(): ZELVARK_GAME_ORIGIN={} не https: сессия игры пойдёт открытым текстом\n", н.игра);
    if (н.логинОператора.empty() || н.парольОператора.empty() || н.контрольноеСлово.empty() ||
        н.секретСессии.empty())
        лог.Внимание("main(): не заданы ZELVARK_OPERATOR_LOGIN, ZELVARK_OPERATOR_PASSWORD, "
                     "ZELVARK_OPERATOR_CONTROL_WORD или ZELVARK_SESSION_SECRET: вход оператора закрыт\n");
    лог.Проверить(н.вебСертTLS.empty() == н.вебКлючTLS.empty(),
                  "main(): ZELVARK_WEB_TLS_CERT и ZELVARK_WEB_TLS_KEY задаются только вместе\n");
    if (!н.вебхук.empty() && !н.вебхук.starts_with("https://"))
        лог.Внимание("main(): ZELVARK_ALERT_WEBHOOK не https: оповещения выключены\n");
}

// Every bot keeps its own connections to the game: take every descriptor the system allows.
void поднятьЛимитФайлов(const Логгер& лог) {
    rlimit л{};
    if (::getrlimit(RLIMIT_NOFILE, &л) != 0) return;
    rlim_t цель = л.rlim_max;
    if (цель == RLIM_INFINITY) {
        // The kernel refuses more than its own ceiling.
        std::ifstream ф("/proc/sys/fs/nr_open");
        unsigned long long потолок = 0;
        цель = ф >> потолок ? static_cast<rlim_t>(потолок) : л.rlim_cur;
    }
    if (цель > л.rlim_cur) {
        rlimit н = л;
        н.rlim_cur = цель;
        if (::setrlimit(RLIMIT_NOFILE, &н) == 0) л = н;
    }
    лог.Инфо("main(): открытых файлов не больше {}\n", static_cast<unsigned long long>(л.rlim_cur));
}

Задача<void> вход() {
    Логгер лог("main");
    уровеньЛога(лог);
    лог.Инфо("main():\n\tКомпилятор: {}\n\tВерсия: {}\n\tДата сборки: {}\n", сборка::компилятор,
             сборка::версия, сборка::дата);
    проверитьНастройки(лог);
    поднятьЛимитФайлов(лог);
    ПускПрофиль();
    auto серв = co_await Сервер::НовСервер();
    // The process is short-lived by construction: its supervisor starts it again.
    Запустить([](Сервер* с) -> Задача<void> {
        co_await Спать(1200s);
        с->Отменить();
    }(серв.get()));
    auto р = co_await серв->Пуск();
    лог.Проверить(р.has_value(), "Сервер.Пуск(): ошибка при запуске сервера, ош=\n\t{}\n",
                  р ? std::string() : р.error().текст);
    // Let the store close before the process exits, but never hang on it.
    bool закрыто = false;
    Запустить([](Сервер* с, bool& з) -> Задача<void> {
        co_await с->Wg().Wait();
        з = true;
    }(серв.get(), закрыто));
    for (int i = 0; i < 50 && !закрыто; ++i) {
        boost::asio::steady_timer т(Цикл(), std::chrono::milliseconds(100));
        co_await т.async_wait(boost::asio::use_awaitable);
    }
    ЛогСбросить();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace
}  // namespace zv

int main() {
    using namespace zv;
    // A log reader that goes away must not end the server: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);
    // Log lines are written once per turn of the loop, not one write each.
    ЛогБуферВкл();
    auto н = читатьНастройки();
    Часы::Настроить(н.масштабВремени == 1 ? Часы::Режим::реальный : Часы::Режим::масштаб, н.масштабВремени);
    HttpНастроить({.агент = кАгентБраузера, .файлCA = н.файлCA});
    НастрУст(std::move(н));
    Запустить(вход());
    Цикл().run();
    return 0;
}
