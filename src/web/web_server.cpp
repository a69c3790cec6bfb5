#include "web/web_server.hpp"

#include "arena/number.hpp"

#include "web/restinio_fwd.hpp"

#include <restinio/tls.hpp>
#include "web/web_actions.hpp"
#include "web/web_api.hpp"
#include "web/web_app.hpp"
#include "web/web_body.hpp"
#include "web/web_console.hpp"
#include "web/web_control.hpp"
#include "web/web_feeds.hpp"
#include "web/web_figures.hpp"
#include "web/web_gui.hpp"
#include "web/web_health.hpp"
#include "web/web_proxies.hpp"
#include "web/web_pages.hpp"
#include "web/web_session.hpp"
#include "web/web_static.hpp"
#include "web/web_store.hpp"
#include "web/web_views.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace zv {

// A null pointer, which getenv gives for an unset variable, is treated as an empty name and so
// yields an empty port.
std::string ПортПоStage(const char* stage) {
    std::string s = stage ? stage : "";
    if (s == "prod") return "18060";
    if (s == "local") return "18061";
    if (s == "prod2") return "18062";
    return "";
}

// A limit of 1024 gives 256 connections; 40 gives 10, raised to 16; an unlimited one is cut to
// 4096. Clamping comes before the cast, so a huge limit cannot be truncated where size_t is
// narrower.
std::size_t СоединенийПоЛимиту(std::uint64_t лимитФайлов) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(лимитФайлов / 4, 16, 4096));
}

namespace {

using namespace фигуры;

std::size_t соединенийПоПроцессу() {
    rlimit л{};
    // If the limit cannot be read, 1024 descriptors are assumed, which allows 256 connections.
    if (::getrlimit(RLIMIT_NOFILE, &л) != 0) return СоединенийПоЛимиту(1024);
    // The soft limit is the one in force for the process. Infinity is mapped to the largest number
    // and so ends at the upper bound.
    return СоединенийПоЛимиту(л.rlim_cur == RLIM_INFINITY ? UINT64_MAX : л.rlim_cur);
}
// Adding a bot logs it in over the network (several requests of up to 10 s each).
constexpr auto кЛимитОбработки = std::chrono::minutes(2);

Ответ ошибкаJson(std::string текст) { return Ответ::Json({{"error", std::move(текст)}}); }

class СервВебРеал final : public СервВеб {
public:
    СервВебРеал(ИСервер* серв, ВебОпции опции) : серв_(серв), опции_(std::move(опции)) {
        лог_.Инфо("НовСервВеб()\n");
        лог_.Проверить(серв != nullptr, "НовСервВеб(): ИСервер==nil");
        const std::filesystem::path каталог = опции_.каталог;
        auto виды = Виды::Загрузить(каталог / "tmpl");
        if (!виды) {
            // The API and the JSON endpoints still work; the pages answer this error.
            лог_.Ошибка("НовСервВеб(): при загрузке шаблонов, ош=\n\t{}\n", виды.error().текст);
            виды = Виды(виды.error().текст);
        }
        виды->ПлашкиИз([серв] {
            auto п = ПлашкиХранилища(*серв);
            for (auto& р : ПлашкиРазметки(*серв)) п.push_back(std::move(р));
            for (auto& р : ПлашкиОповещений(*серв)) п.push_back(std::move(р));
            return п;
        });
        прил_ = std::make_unique<ВебПрил>(std::make_shared<const Виды>(std::move(*виды)));
        отзыв_ = std::make_shared<ОтзывВходов>(&серв_->Хранилище());
        ОтзывУст(отзыв_);
        ПодключитьСтатику(*прил_, "/static", каталог / "static");
        маршруты();
        апи_ = НовВебАпи(this);
        гуи_ = НовВебГуи(this);
        ПодключитьУправление(this);
        ПодключитьЛенты(this);
        ПодключитьКонсоль(this);
        ПодключитьПрокси(this);
        ПодключитьДействия(this);
        ПодключитьХранилище(this);
        ПодключитьСтраницы(this);
    }

    ~СервВебРеал() override {
        if (Отзыв() == отзыв_.get()) ОтзывУст(nullptr);
    }

    ИСервер& Сервер() override { return *серв_; }
    ВебПрил& Файбер() override { return *прил_; }
    const std::string& Порт() const override { return порт_; }

    void Пуск() override {
        std::string порт = ПортПоStage(std::getenv("STAGE"));
        лог_.Проверить(!порт.empty(), "СервВеб.Пуск(): не установлена переменная STAGE");
        if (Настр().портВеба) порт = std::to_string(Настр().портВеба);
        порт_ = порт;
        лог_.Инфо("СервВеб.Пуск().фнПуск(): порт={}\n", Кав(порт_));
        Слушать(Настр().адресВеба, static_cast<std::uint16_t>(std::stoi(порт_)), [this](Рез<> р) {
            if (!р) лог_.паника(fmt::format("СервВеб.Пуск(): при работе веб-сервера, ош=\n\t{}\n", р.error().текст));
        });
    }

    void Слушать(std::string адрес, std::uint16_t порт, std::function<void(Рез<>)> готово) override {
        auto маршруты = прил_->ОтдатьМаршруты();
        лог_.Проверить(маршруты != nullptr, "СервВеб.Слушать(): веб-сервер уже слушает");
        const std::size_t соединений = опции_.соединений ? опции_.соединений : соединенийПоПроцессу();
        лог_.Инфо("СервВеб.Слушать(): соединений одновременно не больше {}, с одного адреса не больше {}{}\n",
                  соединений, приём::НаАдрес(соединений), ВебTLS() ? ", TLS" : "");
        if (!ВебTLS()) {
            сервер_ = слушать<ВебТрейты>(std::move(маршруты), std::move(адрес), порт, соединений, готово, [](auto&) {});
            return;
        }
        // The certificate and key are read now; a file that does not load fails the start.
        auto контекст = std::make_shared<restinio::asio_ns::ssl::context>(restinio::asio_ns::ssl::context::tls_server);
        try {
            контекст->set_options(restinio::asio_ns::ssl::context::default_workarounds |
                                  restinio::asio_ns::ssl::context::no_sslv2 | restinio::asio_ns::ssl::context::no_sslv3 |
                                  restinio::asio_ns::ssl::context::no_tlsv1 | restinio::asio_ns::ssl::context::no_tlsv1_1 |
                                  restinio::asio_ns::ssl::context::no_compression);
            контекст->use_certificate_chain_file(Настр().вебСертTLS);
            контекст->use_private_key_file(Настр().вебКлючTLS, restinio::asio_ns::ssl::context::pem);
        } catch (const std::exception& e) {
            if (готово)
                готово(Ош("СервВеб.Слушать(): сертификат {} или ключ {} TLS не загружен, ош=\n\t{}",
                          Кав(Настр().вебСертTLS), Кав(Настр().вебКлючTLS), e.what()));
            return;
        }
        прил_->СхемаУст("https");
        серверTLS_ = слушать<ВебТрейтыTLS>(std::move(маршруты), std::move(адрес), порт, соединений, готово,
                                          [&](auto& н) { н.tls_context(std::move(контекст)); });
    }

private:
    // A listener of the traits Т with the process's limits; доп sets what Т alone has.
    template <class Т, class Доп>
    std::unique_ptr<restinio::http_server_t<Т>> слушать(std::unique_ptr<Маршрутизатор> маршруты, std::string адрес,
                                                        std::uint16_t порт, std::size_t соединений,
                                                        std::function<void(Рез<>)> готово, Доп доп) {
        restinio::server_settings_t<Т> н;
        приём::Ограничить(н, соединений, опции_.лимитТела);
        н.port(порт)
            .protocol(restinio::asio_ns::ip::tcp::v4())
            .request_handler(std::move(маршруты))
            .handle_request_timeout(кЛимитОбработки)
            .acceptor_post_bind_hook([this](restinio::asio_ns::ip::tcp::acceptor& а) {
                порт_ = std::to_string(а.local_endpoint().port());
            });
        if (!адрес.empty()) н.address(std::move(адрес));
        доп(н);
        auto сервер = std::make_unique<restinio::http_server_t<Т>>(restinio::external_io_context(Цикл()), std::move(н));
        сервер->open_async([готово] { if (готово) готово({}); },
                           [готово](std::exception_ptr e) {
                               std::string т = "unknown error";
                               try {
                                   std::rethrow_exception(e);
                               } catch (const std::exception& ex) {
                                   т = ex.what();
                               } catch (...) {
                               }
                               if (готово) готово(std::unexpected(Ошибка{т}));
                           });
        return сервер;
    }

    void маршруты() {
        прил_->GetЖдать("/list_bot/get", СВходомЖдать([this](Запрос) { return гетСписБот(); }));
        прил_->PostЖдать("/list_bot/add", СВходомЖдать([this](Запрос з) { return постБотНов(std::move(з)); }));
        прил_->PostЖдать("/bot/stat", СВходомЖдать([this](Запрос з) { return постБотСтат(std::move(з)); }));
        прил_->Get("/api/farm", СВходом([this](const Запрос&) {
            auto j = СостояниеФермы(серв_->ServBots());
            j["layout"] = РазметкаJson(*серв_);
            j["store"] = СостояниеХранилищаJson(*серв_);
            j["now"] = Часы::СейчасМс();  // the server's clock (scaled in tests), for the bots' hours
            return Ответ::Json(j);
        }));
        прил_->Get("/api/bot/:number/health", СВходом([this](const Запрос& з) {
            const auto номер = ПрочестьЧисло(з.Парам("number"));
            auto бот = номер ? серв_->ServBots().Get(номер.знач) : nullptr;
            if (!бот) {
                Ответ о = ошибкаJson("нет такого бота");
                о.статус = restinio::status_not_found();
                return о;
            }
            nlohmann::json j;
            ЗдоровьеВJson(*бот, j);
            return Ответ::Json(j);
        }));
    }

    // The list costs a walk over every bot: it is made in slices (half a millisecond of rows)
    // between which the loop serves others (a farm's list at once stalled the loop for tens of
    // milliseconds), and its gzip form with it. Once it is a period (a second) old a new one is
    // begun and the last one answered meanwhile. With none, one for fewer or more bots than
    // there are, or one too old to answer (no one asked for a while), the request waits for the
    // new one.
    Задача<Ответ> гетСписБот() {
        auto к = кэшСписка_;
        // A list begun before the last change may still be stale when it comes: then another.
        for (int раз = 0; раз < 3 && !годен(*к); ++раз) {
            if (!к->готов) начатьСписок(к);
            auto готов = к->готов;
            ++к->ждут;
            co_await готов->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            --к->ждут;
        }
        if (!к->готов && std::chrono::steady_clock::now() - к->когда >= опции_.периодСписка) начатьСписок(к);
        co_return к->ответ ? *к->ответ : Ответ::Json(nlohmann::json::array());
    }
    struct КэшСписка {
        std::chrono::steady_clock::time_point когда;
        std::size_t ботов = 0;
        std::shared_ptr<const Ответ> ответ;
        // While a new list is being made: cancelled once it is in, which wakes its waiters.
        std::shared_ptr<boost::asio::steady_timer> готов;
        std::size_t ждут = 0;  // requests waiting for it: it is made in longer slices meanwhile
    };
    std::shared_ptr<КэшСписка> кэшСписка_ = std::make_shared<КэшСписка>();

    bool годен(const КэшСписка& к) const {
        return к.ответ && к.ботов == серв_->ServBots().Сколько() &&
               std::chrono::steady_clock::now() - к.когда < опции_.давностьСписка;
    }
    void начатьСписок(const std::shared_ptr<КэшСписка>& к) {
        к->готов = std::make_shared<boost::asio::steady_timer>(Цикл(), boost::asio::steady_timer::time_point::max());
        собиратьПозже(std::make_shared<СборкаСписка>(серв_->ServBots().ListBot()), к);
    }

    class СборкаСписка {
    public:
        explicit СборкаСписка(std::vector<std::shared_ptr<ИБот>> боты) : боты_(std::move(боты)), ответ_("application/json") {
            ответ_.Добавить("[");
        }
        // Adds rows for about срез; true once every row is in.
        bool Шаг(std::chrono::steady_clock::duration срез) {
            std::string текст_;
            const auto до = std::chrono::steady_clock::now() + срез;
            for (std::size_t n = 1; i_ < боты_.size(); ++n, ++i_) {
                if (n % 16 == 0 && std::chrono::steady_clock::now() >= до) break;
                auto& бот = *боты_[i_];
                auto& ангар = бот.Ангар();
                nlohmann::json j;
                j["name"] = бот.Имя();
                j["isAuto"] = Бул(бот.АвтоИграЕсли());
                j["isWork"] = Бул(бот.ЕслиПуск());
                j["gold"] = Дес(ангар.Золото());
                j["fuel"] = Дес(ангар.Топливо());
                ЗдоровьеВJson(бот, j);
                if (i_ > 0) текст_ += ',';
                текст_ += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            ответ_.Добавить(текст_);  // compressed with its slice
            return i_ == боты_.size();
        }
        void Отдать(КэшСписка& к) {
            ответ_.Добавить("]");
            к.когда = std::chrono::steady_clock::now();
            к.ботов = боты_.size();
            к.ответ = std::make_shared<const Ответ>(ответ_.Готово());
            if (auto готов = std::exchange(к.готов, nullptr)) готов->cancel();
        }

    private:
        std::vector<std::shared_ptr<ИБот>> боты_;
        std::size_t i_ = 0;
        ОтветПоЧастям ответ_;
    };
    // One slice a turn of the loop; the list goes to the cache if it still exists. A list that
    // requests wait for goes in longer slices: each slice costs a turn of the loop, and a turn
    // of a busy farm's loop takes milliseconds.
    static constexpr auto кСрезСписка = std::chrono::microseconds(500);
    static constexpr auto кСрезСпискаЖдут = std::chrono::milliseconds(5);
    static void собиратьПозже(std::shared_ptr<СборкаСписка> сборка, std::weak_ptr<КэшСписка> кэш) {
        boost::asio::post(Цикл(), [сборка = std::move(сборка), кэш = std::move(кэш)]() mutable {
            auto к = кэш.lock();
            if (!к) return;
            if (!сборка->Шаг(к->ждут ? кСрезСпискаЖдут : кСрезСписка)) return собиратьПозже(std::move(сборка), std::move(кэш));
            сборка->Отдать(*к);
        });
    }

    Задача<Ответ> постБотНов(Запрос з) {
        auto р = ПривязатьПостБотНов(з.Заг(restinio::http_field::content_type), з.Тело());
        if (!р) co_return ошибкаJson("СервВеб.постБотНов(): при парсинге тела запроса, ош=\n\t" + р.error().текст);
        if (р->Логин.empty()) co_return ошибкаJson("СервВеб.постБотНов(): пустой логин");
        if (р->Пароль.empty()) co_return ошибкаJson("СервВеб.постБотНов(): пустой пароль");
        if (р->ЕслиАвто.empty()) co_return ошибкаJson("СервВеб.постБотНов(): пустой еслиАвто");
        if (СлишкомДлинные({р->Логин, р->Пароль}))
            co_return ошибкаJson(fmt::format("СервВеб.постБотНов(): логин или пароль длиннее {} байт", кМаксДлинаУчётки));
        ДопБота доп;  // not a braced list inside co_await: g++ 12 mishandles those
        доп.прокси = р->Прокси;
        доп.часы = р->Часы;
        auto итог = co_await серв_->ServBots().НовБот(р->Логин, р->Пароль, р->ЕслиАвто == "true", std::move(доп));
        if (!итог)
            co_return ошибкаJson(fmt::format("СервВеб.постБотНов(): при создании бота {}, ош=\n\t{}", Кав(р->Логин),
                                             итог.error().текст));
        co_return Ответ{};
    }

    Задача<Ответ> постБотСтат(Запрос з) {
        auto р = ПривязатьПостБотСтат(з.Заг(restinio::http_field::content_type), з.Тело());
        if (!р) co_return ошибкаJson("СервВеб.постБотСтат(): при парсинге тела запроса, ош=\n\t" + р.error().текст);
        auto бот = серв_->ServBots().Get(р->Номер);
        if (!бот) co_return ошибкаJson(fmt::format("СервВеб.постБотСтат(): бот c имнем {} не существует", р->Номер));
        auto& ангар = бот->Ангар();
        nlohmann::json j;
        j["isAuto"] = Бул(бот->АвтоИграЕсли());
        j["isWork"] = Бул(бот->ЕслиПуск());
        // A figure reading 0 may just not have been read yet: one refresh, then whatever it
        // gives; one that cannot run now (or takes long) leaves the answer with what is known.
        bool обновимо = true;
        auto топливо = Знач(ангар.Топливо());
        if (топливо == 0) {
            обновимо = co_await обновитьНеДольше(бот);
            топливо = Знач(ангар.Топливо());
        }
        j["топливо"] = Дес(топливо);
        j["золото"] = Дес(ангар.Золото());
        j["серебро"] = Дес(ангар.СереброВсего());
        auto слава = Знач(Слава(*бот));
        if (слава == 0 && обновимо) {
            // As with fuel: one refresh (which reads the convoy's glory), then whatever it gives.
            co_await обновитьНеДольше(бот);
            слава = Знач(Слава(*бот));
        }
        j["слава"] = Дес(слава);
        j["прогресс"] = Дес(ангар.Прогресс()) + "%";
        j["уровень"] = Дес(ангар.Уровень());
        auto& стата = бот->Стата();
        j["атака"] = Дес(стата.Атака());
        j["броня"] = Дес(стата.Броня());
        j["точность"] = Дес(стата.Точность());
        j["прочность"] = Дес(стата.Прочность());
        j["мощь"] = Дес(стата.Мощь());
        ИБазаШахта* шахта = Шахта(*бот);
        j["шахта_уровень"] = Уровень(шахта);
        j["шахта_режим"] = Режим(шахта);
        j["шахта_сделать_кол"] = Дес(Кол(шахта));
        j["шахта_сделать_назв"] = Продукт(шахта);
        j["шахта_сделать_время"] = ПродуктВремя(шахта);
        ИБазаПолигон* полигон = Полигон(*бот);
        j["полигон_уровень"] = Уровень(полигон);
        j["полигон_режим"] = Режим(полигон);
        j["полигон_сделать_кол"] = Дес(Кол(полигон));
        j["полигон_сделать_назв"] = Продукт(полигон);
        j["полигон_сделать_время"] = ПродуктВремя(полигон);
        // The battle: its state, the time to the start while waiting, the current or last fight.
        const auto бой = Бой(*бот);
        j["сражение_режим"] = бой.режим;
        j["сражение_до_начала"] = бой.доНачала;
        j["сражение_выстрелы"] = Дес(бой.выстрелов);
        j["сражение_ремонты"] = Дес(бой.ремонтов);
        j["сражение_манёвры"] = Дес(бой.манёвров);
        co_return Ответ::Json(j);
    }

    // One refresh of the bot's hangar when it can run now (the bot is in the game), waited for
    // at most опции_.ждатьОбновления: a longer one goes on by itself. Whether it ended in time.
    Задача<bool> обновитьНеДольше(std::shared_ptr<ИБот> бот) {
        if (!бот->Сеть().ЕслиОнлайн().Получ()) co_return false;
        auto таймер = std::make_shared<boost::asio::steady_timer>(Цикл(), опции_.ждатьОбновления);
        auto готово = std::make_shared<bool>(false);
        Запустить(обновить(бот, таймер, готово));
        co_await таймер->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return *готово;
    }
    // Warning: a coroutine of its own rather than a lambda coroutine; g++ 12 mishandles their captures.
    static Задача<void> обновить(std::shared_ptr<ИБот> бот, std::shared_ptr<boost::asio::steady_timer> таймер,
                                 std::shared_ptr<bool> готово) {
        co_await бот->Ангар().Обновить();
        *готово = true;
        таймер->cancel();
    }

    ИСервер* серв_;
    ВебОпции опции_;
    std::shared_ptr<ОтзывВходов> отзыв_;  // the logins ended by log-out, which ЕслиВошёл consults
    std::unique_ptr<ВебПрил> прил_;
    std::string порт_;
    Логгер лог_{"СервВеб"};
    std::unique_ptr<ВебАпи> апи_;
    std::unique_ptr<ВебГуи> гуи_;
    // Last: the listener goes first, before the routes' owners. One of the two, by ВебTLS().
    std::unique_ptr<ВебСерверHttp> сервер_;
    std::unique_ptr<restinio::http_server_t<ВебТрейтыTLS>> серверTLS_;
};

}  // namespace

// The result has its routes but does not listen: the caller still has to call Пуск or Слушать.
std::unique_ptr<СервВеб> НовСервВеб(ИСервер* серв, ВебОпции опции) {
    return std::make_unique<СервВебРеал>(серв, std::move(опции));
}

}  // namespace zv
