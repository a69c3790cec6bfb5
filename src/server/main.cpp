// The process entry: settings, profiling listener, server, timed stop.
#include "net/web_worker.hpp"
#include "runtime/http.hpp"
#include "server/profile.hpp"
#include "server/server.hpp"
#include "types/active_hours.hpp"
#include "web/web_server.hpp"

#include <boost/asio.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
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

// A number setting that is not a number stops the server at start: a farm must not run on a
// guess of its limits or ports.
std::int64_t число(const char* имя, std::int64_t мин = 0, std::int64_t макс = INT64_MAX) {
    const std::string т = env(имя);
    if (т.empty()) return 0;
    std::int64_t ч = 0;
    auto [к, e] = std::from_chars(т.data(), т.data() + т.size(), ч);
    if (e != std::errc() || к != т.data() + т.size() || ч < мин || ч > макс)
        Логгер("main").паника(fmt::format("main(): {}={} не число от {} до {}\n", имя, Кав(т), мин, макс));
    return ч;
}
int порт(const char* имя) { return static_cast<int>(число(имя, 1, 65535)); }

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
    if (const int б = std::atoi(env("ZELVARK_BOTS_PER_PROXY", "1").c_str()); б > 0) н.ботовНаПрокси = б;
    н.часыИгры = env("ZELVARK_ACTIVE_HOURS");
    н.разброс = std::atof(env("ZELVARK_JITTER", "0").c_str());
    н.хранилище = env("ZELVARK_STORE", "./store");
    н.портВеба = порт("ZELVARK_WEB_PORT");
    н.портПрофиля = порт("ZELVARK_PROFILE_PORT");
    н.ботовМакс = число("ZELVARK_MAX_BOTS");
    // A name among the farm's servers: the host and the web port unless set.
    н.сервер = env("ZELVARK_INSTANCE");
    if (н.сервер.empty()) {
        char хост[256] = {};
        ::gethostname(хост, sizeof хост - 1);
        const std::string порт = н.портВеба ? std::to_string(н.портВеба) : ПортПоStage(std::getenv("STAGE"));
        н.сервер = std::string(хост) + ":" + порт;
    }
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
    // Hours that do not read would leave every bot playing around the clock.
    auto часы = ЧасыИгры::Разобрать(н.часыИгры);
    лог.Проверить(часы.has_value(), "main(): ZELVARK_ACTIVE_HOURS={}: {}\n", Кав(н.часыИгры),
                  часы ? std::string() : часы.error().текст);
    if (!(н.разброс >= 0 && н.разброс <= 0.9))
        лог.Внимание("main(): ZELVARK_JITTER={} вне 0…0.9: берётся {}\n", н.разброс, std::clamp(н.разброс, 0.0, 0.9));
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
    if (!(н.разброс >= 0)) н.разброс = 0;
    Часы::Настроить(н.масштабВремени == 1 ? Часы::Режим::реальный : Часы::Режим::масштаб, н.масштабВремени);
    HttpНастроить({.агент = кАгентБраузера, .файлCA = н.файлCA});
    НастрУст(std::move(н));
    Запустить(вход());
    Цикл().run();
    return 0;
}
