// What a guarded value costs on the loop's thread: reads and writes of a guarded integer, flag
// and text, against the same under a reader-writer lock (std::shared_mutex), the form they had.
// Usage: build/bin/bench-guarded [MILLIONS]
#include "kernel/safe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <shared_mutex>
#include <string>

namespace {

template <class T>
class ПодRwLock {
public:
    T Получ() const {
        std::shared_lock з(блок_);
        return знач_;
    }
    void Уст(T з) {
        std::unique_lock б(блок_);
        знач_ = std::move(з);
    }
private:
    mutable std::shared_mutex блок_;
    T знач_{};
};

// Nanoseconds per operation of f over n calls.
template <class F>
double нс(long n, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) f(i);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

volatile long сток;  // keeps the reads from being dropped

template <class Целое, class Строка>
void замерить(const char* имя, long n) {
    Целое ц;
    Строка с;
    const std::string текст = "ожидание";  // a scene's work name: short, no allocation
    const double цЧт = нс(n, [&](long) { сток = сток + ц.Получ(); });
    const double цЗп = нс(n, [&](long i) { ц.Уст(i); });
    const double сЧт = нс(n / 10, [&](long) { сток = сток + static_cast<long>(с.Получ().size()); });
    const double сЗп = нс(n / 10, [&](long) { с.Уст(текст); });
    std::printf("%-22s integer read %6.2f ns, write %6.2f ns; text read %6.2f ns, write %6.2f ns\n", имя, цЧт,
                цЗп, сЧт, сЗп);
}

}  // namespace

int main(int argc, char** argv) {
    const long n = (argc > 1 ? std::atol(argv[1]) : 50) * 1000000L;
    замерить<ПодRwLock<std::int64_t>, ПодRwLock<std::string>>("std::shared_mutex:", n);
    замерить<zv::БезопЦелое, zv::БезопСтрока>("atomic / light lock:", n);
    return 0;
}
