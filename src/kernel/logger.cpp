#include "kernel/logger.hpp"

#include "runtime/runtime.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace zv {
namespace {
std::mutex& блокВывода() {
    static std::mutex м;
    return м;
}
std::atomic<bool> отладкаВкл{true};
}  // namespace

void Логгер::ОтладкаВкл(bool вкл) { отладкаВкл = вкл; }

void Логгер::писать(std::string_view тег, const std::string& текст) const {
    if (тег == "ОТЛАД " && !отладкаВкл) return;
    std::string строка;
    строка.reserve(тег.size() + префикс_.size() + 1 + текст.size());
    строка.append(тег).append(префикс_).append(".").append(текст);
    КонсольСтрока(строка);
}

void КонсольСтрока(std::string_view строка) {
    std::lock_guard з(блокВывода());
    std::fwrite(строка.data(), 1, строка.size(), stdout);
    std::fflush(stdout);
}

void Логгер::паника(const std::string& текст) const {
    std::string строка = "ПАНИК " + префикс_ + "." + текст;
    {
        std::lock_guard з(блокВывода());
        std::fwrite(строка.data(), 1, строка.size(), stdout);
        if (строка.empty() || строка.back() != '\n') std::fputc('\n', stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "panic: %s%s", строка.c_str(),
                     строка.empty() || строка.back() != '\n' ? "\n" : "");
        std::fflush(stderr);
    }
    std::_Exit(2);
}

std::string МестноеВремя(const char* формат, bool мс) {
    auto сейчас = Часы::СейчасМс();
    std::time_t сек = сейчас / 1000;
    std::tm tm{};
    localtime_r(&сек, &tm);
    char буф[64];
    std::size_t n = std::strftime(буф, sizeof буф, формат, &tm);
    std::string т(буф, n);
    if (мс) т += fmt::format(".{:03d}", static_cast<int>(сейчас % 1000));
    return т;
}

void ПлогСтрока(std::string_view текст) {
    std::string строка = МестноеВремя("%Y/%m/%d %H:%M:%S") + " ";
    строка.append(текст);
    if (строка.back() != '\n') строка.push_back('\n');
    std::lock_guard з(блокВывода());
    std::fwrite(строка.data(), 1, строка.size(), stderr);
}

}  // namespace zv
