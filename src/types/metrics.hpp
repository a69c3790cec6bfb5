// The process's figures for the machine's own tools (Prometheus text at "/metrics" of the
// profiling listener) and for the operator's charts. Counting is cheap and safe anywhere.
#pragma once
#include "types/health.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zv {
class ИСервер;
}

namespace zv::метрики {

// A game page fetched: its bytes and how long the request took (real seconds).
void Страница(std::int64_t байт, double секунд);
// A failed fetch, by kind: "network", "status", "empty", "size".
void Ошибка(std::string_view вид);
void ОтказВхода(ПричинаВхода п);

// Leases of a farm in PostgreSQL: held now, taken, lost.
void Аренды(std::int64_t держит);
void АрендыВзяты(std::int64_t n);
void АрендыПотеряны(std::int64_t n);

// Totals since start, for the charts.
std::int64_t Запросов();
std::int64_t Ошибок();
std::int64_t ОтказовВхода();
// The mean time of a game request over the last ones (seconds), 0 before the first.
double ЗадержкаСредняя();

// The whole exposition; the bots by health and the start count come from серв when given.
std::string Текст(ИСервер* серв);

}  // namespace zv::метрики
