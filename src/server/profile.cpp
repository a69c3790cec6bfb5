#include "server/profile.hpp"

#include "runtime/http.hpp"
#include "runtime/proc.hpp"
#include "server/loop_lag.hpp"
#include "runtime/pace.hpp"
#include "types/metrics.hpp"
#include "types/types.hpp"
#include "web/restinio_fwd.hpp"

#include <boost/asio/steady_timer.hpp>
#include <gperftools/malloc_extension.h>
#include <gperftools/profiler.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zv {
namespace {

namespace fs = std::filesystem;

// Answers зап with the JSON that f makes from the loop's lag: how long a handler posted now
// waits before it runs (in milliseconds); f runs in that handler, on the loop.
template <class F>
restinio::request_handling_status_t ответитьСЛагом(restinio::request_handle_t зап, F f) {
    const auto старт = std::chrono::steady_clock::now();
    boost::asio::post(Цикл(), [зап = std::move(зап), старт, f = std::move(f)] {
        const double лаг = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - старт).count();
        зап->create_response().append_header(restinio::http_field::content_type, "application/json")
            .set_body(f(лаг).dump() + "\n").done();
    });
    return restinio::request_accepted();
}

// Runs CPU profiling for the asked number of real seconds (not scaled) and answers the profile.
// The longest a profile may run, and so the listener's request time limit: ten years, past any
// operator's wish, far from where the clock's arithmetic overflows.
constexpr std::chrono::seconds кДольшеВсего = std::chrono::hours(24 * 3653);

void cpuПрофиль(restinio::request_handle_t зап, std::chrono::seconds секунд) {
    static bool идёт = false;
    if (идёт) {
        зап->create_response(restinio::status_conflict()).set_body("a CPU profile is already running\n").done();
        return;
    }
    auto файл = fs::temp_directory_path() / ("zelvark-cpu-" + std::to_string(::getpid()) + ".prof");
    if (!ProfilerStart(файл.c_str())) {
        зап->create_response(restinio::status_internal_server_error()).set_body("profiler did not start\n").done();
        return;
    }
    идёт = true;
    auto таймер = std::make_shared<boost::asio::steady_timer>(Цикл(), секунд);
    таймер->async_wait([зап, таймер, файл](const boost::system::error_code&) {
        ProfilerStop();
        идёт = false;
        std::ifstream ф(файл, std::ios::binary);
        std::stringstream тело;
        тело << ф.rdbuf();
        std::error_code e;
        fs::remove(файл, e);
        зап->create_response()
            .append_header(restinio::http_field::content_type, "application/octet-stream")
            .set_body(тело.str())
            .done();
    });
}

ИСервер* сервер = nullptr;

constexpr std::int64_t кЗастойЦиклаМс = 5000;  // no lag measured for this long: the loop stalls
constexpr double кБольшойЛагМс = 1000;

std::unique_ptr<Маршрутизатор> маршруты() {
    auto м = std::make_unique<Маршрутизатор>();
    м->http_get("/metrics", [](auto зап, auto) {
        return зап->create_response()
            .append_header(restinio::http_field::content_type, "text/plain; version=0.0.4; charset=utf-8")
            .set_body(метрики::Текст(сервер)).done();
    });
    // 200 while the loop keeps its pace and the store takes writes; 503 with the reason else.
    м->http_get("/healthz", [](auto зап, auto) {
        std::string беда;
        if (ЛагЦиклаДавностьМс() > кЗастойЦиклаМс) беда = "event loop stalled";
        else if (ЛагЦиклаМс() > кБольшойЛагМс) беда = fmt::format("event loop lags {:.0f} ms", ЛагЦиклаМс());
        else if (!сервер) беда = "server not running";
        else if (сервер->Контекст().Завершён()) беда = "server stopping, store closed";
        else if (!сервер->Хранилище().Открыто()) {
            const auto с = сервер->Хранилище().Состояние();
            беда = с.вид == СостояниеХранилища::Вид::unreachable
                       ? "database out of reach: " + с.причина
                       : fmt::format("store takes no writes ({}): {}", СостояниеХранилища::Код(с.вид), с.причина);
        }
        auto отв = зап->create_response(беда.empty() ? restinio::status_ok() : restinio::status_service_unavailable());
        return отв.append_header(restinio::http_field::content_type, "text/plain")
            .set_body(беда.empty() ? "ok\n" : беда + "\n").done();
    });
    м->http_get("/debug/pprof/profile", [](auto зап, auto) {
        auto q = restinio::parse_query(зап->header().query());
        // Any length the operator asks for (at least a second): the listener waits as long.
        std::int64_t с = 30;
        if (q.has("seconds"))
            с = std::clamp<std::int64_t>(std::atoll(std::string(q["seconds"]).c_str()), 1, кДольшеВсего.count());
        cpuПрофиль(зап, std::chrono::seconds(с));
        return restinio::request_accepted();
    });
    м->http_get("/debug/pprof/heap", [](auto зап, auto) {
        std::string образец;
        MallocExtension::instance()->GetHeapSample(&образец);
        return зап->create_response().append_header(restinio::http_field::content_type, "text/plain")
            .set_body(std::move(образец)).done();
    });
    // Loop lag alone, for samplers that ask many times a second: /debug/stats reads /proc.
    м->http_get("/debug/lag", [](auto зап, auto) {
        return ответитьСЛагом(std::move(зап), [](double лаг) { return nlohmann::ordered_json{{"loop_lag_ms", лаг}}; });
    });
    м->http_get("/debug/stats", [](auto зап, auto) {
        return ответитьСЛагом(std::move(зап), [](double лаг) {
            nlohmann::ordered_json j;
            j["rss_kb"] = ПолеСтатуса("VmRSS:");
            j["threads"] = ПолеСтатуса("Threads:");
            j["open_files"] = ОткрытыхФайлов();
            j["live_tasks"] = ЖивыхЗадач();
            j["http_in_flight"] = HttpАктивных();
            j["loop_lag_ms"] = лаг;
            j["passes_waiting"] = Черёд::Общий().Ждут();  // held back while the loop lags
            // The allocator's view: what the process holds, what it gave back, what it keeps.
            for (const char* имя : {"generic.current_allocated_bytes", "generic.heap_size",
                                    "tcmalloc.pageheap_free_bytes", "tcmalloc.pageheap_unmapped_bytes",
                                    "tcmalloc.current_total_thread_cache_bytes", "tcmalloc.central_cache_free_bytes"}) {
                std::size_t з = 0;
                if (MallocExtension::instance()->GetNumericProperty(имя, &з)) j[имя] = з;
            }
            return j;
        });
    });
    м->http_get("/debug/pprof/", [](auto зап, auto) {
        return зап->create_response().append_header(restinio::http_field::content_type, "text/plain")
            .set_body("/debug/pprof/profile?seconds=N\n/debug/pprof/heap\n/debug/stats\n/debug/lag\n/metrics\n/healthz\n").done();
    });
    return м;
}

struct Профиль {
    Логгер лог{"Профиль"};
    std::string адрес;
    std::uint16_t порт = 0;
    std::unique_ptr<ВебСерверHttp> сервер;

    void слушать() {
        restinio::server_settings_t<ВебТрейты> н;
        // An operator's tool: a few connections, no bodies; a CPU profile answers after its run,
        // however long it was asked to be (every other route answers at once).
        приём::Ограничить(н, 16, 4096);
        н.address(адрес).port(порт).request_handler(маршруты()).handle_request_timeout(кДольшеВсего + std::chrono::seconds(60));
        сервер = std::make_unique<ВебСерверHttp>(restinio::external_io_context(Цикл()), std::move(н));
        сервер->open_async([] {}, [this](std::exception_ptr e) {
            std::string т = "unknown error";
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                т = ex.what();
            }
            лог.Ошибка("profile(): ошибка при запуске профилировщика, err=\n\t{}\n", т);
            // Try again in a second; the rest of the process goes on.
            auto таймер = std::make_shared<boost::asio::steady_timer>(Цикл(), std::chrono::seconds(1));
            таймер->async_wait([this, таймер](const boost::system::error_code&) { слушать(); });
        });
    }
};

// tcmalloc keeps for itself the pages a burst freed (every bot's first pages at a start, with
// thousands of transfers at once): resident memory would stay at the burst's peak for good.
// Once a second the loop gives back a slice of what lies free beyond a reserve, so that no call
// holds the allocator long and steady play does not fault its pages back in.
constexpr std::size_t кЗапасПамяти = 32u << 20;
constexpr std::size_t кВозвратЗаРаз = 16u << 20;
constexpr std::size_t кКэшПотока = 4u << 20;

void возвращатьПамять(std::shared_ptr<boost::asio::steady_timer> т) {
    т->expires_after(std::chrono::seconds(1));
    т->async_wait([т](const boost::system::error_code& ec) {
        if (ec) return;
        std::size_t свободно = 0;
        auto* м = MallocExtension::instance();
        if (м->GetNumericProperty("tcmalloc.pageheap_free_bytes", &свободно) && свободно > кЗапасПамяти)
            м->ReleaseToSystem(std::min(свободно - кЗапасПамяти, кВозвратЗаРаз));
        возвращатьПамять(т);
    });
}

}  // namespace

void ПрофильСервер(ИСервер* серв) { сервер = серв; }

void ПускПрофиль() {
    ЛагЦиклаПуск();
    // One thread allocates: its cache need not hold the default 32 MB of free objects (a tenth
    // of what a thousand bots use) to stay fast.
    MallocExtension::instance()->SetNumericProperty("tcmalloc.max_total_thread_cache_bytes", кКэшПотока);
    возвращатьПамять(std::make_shared<boost::asio::steady_timer>(Цикл()));
    static Профиль п;
    const char* stage = std::getenv("STAGE");
    п.порт = Настр().портПрофиля ? Настр().портПрофиля : stage && std::string(stage) == "prod" ? 29080 : 29081;
    п.адрес = Настр().адресПрофиля;
    п.слушать();
}

}  // namespace zv
