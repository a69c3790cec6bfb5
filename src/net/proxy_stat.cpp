/*
 * Keeps running totals and a smoothed round trip for each proxy address in one process-wide table,
 * whose lock both functions hold while they touch it.
 */
#include "net/proxy_stat.hpp"

#include <map>
#include <mutex>

namespace zv {
namespace {

struct Таблица {
    std::mutex блок;
    std::map<std::string, СтатаПрокси, std::less<>> по;
};
Таблица& таблица() {
    static Таблица т;
    return т;
}

// The weight of a new round trip in the running average.
constexpr double кВесНового = 0.2;

}  // namespace

void ПроксиОтметить(const std::string& адрес, bool ответил, bool беда, std::chrono::microseconds время) {
    if (адрес.empty()) return;
    auto& т = таблица();
    std::lock_guard з(т.блок);
    auto& с = т.по[адрес];
    ++с.запросов;
    if (беда) ++с.отказов;
    if (!ответил) return;
    с.успехМс = Часы::СейчасМс();
    const double мс = static_cast<double>(время.count()) / 1000.0;
    // The first answer sets the average; later ones move it a fifth of the way: 100 ms, then 200
    // ms, gives 120.
    с.кругМс = с.кругМс == 0 ? мс : с.кругМс + кВесНового * (мс - с.кругМс);
}

СтатаПрокси ПроксиСтата(const std::string& адрес) {
    auto& т = таблица();
    std::lock_guard з(т.блок);
    auto it = т.по.find(адрес);
    return it == т.по.end() ? СтатаПрокси{} : it->second;
}

}  // namespace zv
