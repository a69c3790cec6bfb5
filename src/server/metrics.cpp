#include "types/metrics.hpp"

#include "runtime/proc.hpp"
#include "server/loop_lag.hpp"
#include "types/types.hpp"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <atomic>
#include <map>
#include <mutex>

namespace zv::метрики {
namespace {

namespace пр = prometheus;

struct Реестр {
    std::shared_ptr<пр::Registry> р = std::make_shared<пр::Registry>();
    пр::Family<пр::Counter>& запросы = пр::BuildCounter().Name("zelvark_game_requests_total")
        .Help("Game pages fetched").Register(*р);
    пр::Counter& запросов = запросы.Add({});
    пр::Counter& байт = пр::BuildCounter().Name("zelvark_game_bytes_total")
        .Help("Bytes of the game pages fetched").Register(*р).Add({});
    пр::Family<пр::Counter>& ошибки = пр::BuildCounter().Name("zelvark_game_errors_total")
        .Help("Failed game page fetches by kind").Register(*р);
    пр::Family<пр::Counter>& отказы = пр::BuildCounter().Name("zelvark_login_failures_total")
        .Help("Failed logins by reason").Register(*р);
    пр::Histogram& задержка = пр::BuildHistogram().Name("zelvark_game_request_seconds")
        .Help("Time of one game page request").Register(*р)
        .Add({}, пр::Histogram::BucketBoundaries{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10});
    пр::Family<пр::Gauge>& боты = пр::BuildGauge().Name("zelvark_bots")
        .Help("Bots by health").Register(*р);
    пр::Gauge& лаг = пр::BuildGauge().Name("zelvark_loop_lag_seconds")
        .Help("How long a task waited for the event loop, last measured").Register(*р).Add({});
    пр::Gauge& память = пр::BuildGauge().Name("zelvark_resident_memory_bytes")
        .Help("Resident memory of the process").Register(*р).Add({});
    пр::Gauge& старты = пр::BuildGauge().Name("zelvark_start_count")
        .Help("Starts of the server, across restarts").Register(*р).Add({});
    пр::Family<пр::Gauge>& хранилище = пр::BuildGauge().Name("zelvark_store_state")
        .Help("The store's state: 1 for the current one (ok, repaired, full, read_only)").Register(*р);
    пр::Gauge& ждутЗаписи = пр::BuildGauge().Name("zelvark_store_pending_writes")
        .Help("Writes kept until the store takes writes again").Register(*р).Add({});
    пр::Family<пр::Gauge>& разметка = пр::BuildGauge().Name("zelvark_layout_changed")
        .Help("1 while the game's page of the scene does not read for many bots (the farm backs off it)").Register(*р);

    // A farm in PostgreSQL: the bots' leases this server holds, takes and loses.
    пр::Gauge& аренды = пр::BuildGauge().Name("zelvark_leases_held")
        .Help("Leases of bots this server holds").Register(*р).Add({});
    пр::Counter& арендВзято = пр::BuildCounter().Name("zelvark_leases_claimed_total")
        .Help("Leases of bots this server took (free, expired or given to it)").Register(*р).Add({});
    пр::Counter& арендПотеряно = пр::BuildCounter().Name("zelvark_leases_lost_total")
        .Help("Bots stopped because their lease could not be renewed or passed to another server").Register(*р).Add({});

    std::atomic<std::int64_t> всегоЗапросов{0}, всегоОшибок{0}, всегоОтказов{0};

    // Every kind is shown from the start, at 0.
    Реестр() {
        for (const char* вид : {"network", "status", "empty", "size", "proxy"}) ошибки.Add({{"kind", вид}});
        for (const char* причина : {"refused", "site", "page", "proxy"}) отказы.Add({{"reason", причина}});
    }
    std::mutex блокСредней;
    double средняя = 0;
    std::mutex блокРазметки;
    std::map<std::string, пр::Gauge*> сценыРазметки;
};

Реестр& реестр() {
    static Реестр р;
    return р;
}

}  // namespace

void Страница(std::int64_t байт, double секунд) {
    auto& р = реестр();
    р.запросов.Increment();
    р.байт.Increment(static_cast<double>(байт));
    р.задержка.Observe(секунд);
    ++р.всегоЗапросов;
    // Zero means no sample yet, so the first time is taken whole; later ones move the mean by a
    // fiftieth of the difference: from 0.2 s, a 0.7 s request gives 0.21.
    std::lock_guard з(р.блокСредней);
    // A moving mean over about the last fifty requests.
    р.средняя = р.средняя == 0 ? секунд : р.средняя + (секунд - р.средняя) / 50;
}

void Ошибка(std::string_view вид) {
    auto& р = реестр();
    // Add returns the existing counter when the labels are known, so the kinds preset in the
    // constructor are reused and a new kind starts its own series.
    р.ошибки.Add({{"kind", std::string(вид)}}).Increment();
    ++р.всегоОшибок;
}

void ОтказВхода(ПричинаВхода п) {
    const char* причина = п == ПричинаВхода::отказ    ? "refused"
                          : п == ПричинаВхода::сайт     ? "site"
                          : п == ПричинаВхода::прокси   ? "proxy"
                                                        : "page";
    реестр().отказы.Add({{"reason", причина}}).Increment();
    ++реестр().всегоОтказов;
}

void Аренды(std::int64_t держит) { реестр().аренды.Set(static_cast<double>(держит)); }
void АрендыВзяты(std::int64_t n) { реестр().арендВзято.Increment(static_cast<double>(n)); }
void АрендыПотеряны(std::int64_t n) { реестр().арендПотеряно.Increment(static_cast<double>(n)); }

std::int64_t Запросов() { return реестр().всегоЗапросов.load(); }
std::int64_t Ошибок() { return реестр().всегоОшибок.load(); }
std::int64_t ОтказовВхода() { return реестр().всегоОтказов.load(); }
double ЗадержкаСредняя() {
    auto& р = реестр();
    std::lock_guard з(р.блокСредней);
    return р.средняя;
}

std::string Текст(ИСервер* серв) {
    auto& р = реестр();
    р.лаг.Set(ЛагЦиклаМс() / 1000.0);
    р.память.Set(static_cast<double>(ПолеСтатуса("VmRSS:") * 1024));
    if (серв) {
        std::map<ВидЗдоровья, int> поЗдоровью;
        for (auto з : {ВидЗдоровья::вход, ВидЗдоровья::играет, ВидЗдоровья::входНеУдался, ВидЗдоровья::сессияПотеряна,
                       ВидЗдоровья::страницаНечитаема, ВидЗдоровья::остановлен, ВидЗдоровья::спит})
            поЗдоровью[з] = 0;
        for (const auto& б : серв->ServBots().Свои()) ++поЗдоровью[б->Здоровье().Снимок().здоровье];
        for (auto [з, n] : поЗдоровью)
            р.боты.Add({{"health", std::string(СнимокЗдоровья::Код(з))}}).Set(n);
        р.старты.Set(static_cast<double>(серв->Стат().СчётСтарт()));
        const auto х = серв->Хранилище().Состояние();
        for (auto в : {СостояниеХранилища::Вид::ok, СостояниеХранилища::Вид::repaired, СостояниеХранилища::Вид::full,
                       СостояниеХранилища::Вид::read_only, СостояниеХранилища::Вид::unreachable})
            р.хранилище.Add({{"state", std::string(СостояниеХранилища::Код(в))}}).Set(в == х.вид ? 1 : 0);
        р.ждутЗаписи.Set(static_cast<double>(х.ждутЗаписи));
        if (auto* разметка = серв->Разметка()) {
            // A scene once marked keeps its series, at 0 when its page reads again.
            std::lock_guard з(р.блокРазметки);
            for (auto& [сцена, g] : р.сценыРазметки) g->Set(0);
            for (const auto& о : разметка->Отметки()) {
                auto& g = р.сценыРазметки[о.сцена];
                if (!g) g = &р.разметка.Add({{"scene", о.сцена}});
                g->Set(1);
            }
        }
    }
    return пр::TextSerializer().Serialize(р.р->Collect());
}

}  // namespace zv::метрики
