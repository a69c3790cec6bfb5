/*
 * Measures the loop's lag by posting an empty step to it and timing how long the step waits behind
 * the work already queued. Each measurement arms the next, so one is under way at a time. The
 * results are atomics and can be read from another thread.
 */
#include "server/loop_lag.hpp"

#include "runtime/runtime.hpp"

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>

namespace zv {
namespace {

using Реальные = std::chrono::steady_clock;

std::atomic<double> последний{0};
std::atomic<std::int64_t> когдаМс{0};

std::int64_t сейчасМс() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Реальные::now().time_since_epoch()).count();
}

// Real time on purpose: the loop's lag is a property of the machine, not of the game.
void замер(std::shared_ptr<boost::asio::steady_timer> т) {
    т->expires_after(std::chrono::seconds(1));
    т->async_wait([т](const boost::system::error_code& ec) {
        if (ec) return;
        const auto старт = Реальные::now();
        boost::asio::post(Цикл(), [т, старт] {
            последний = std::chrono::duration<double, std::milli>(Реальные::now() - старт).count();
            когдаМс = сейчасМс();
            замер(т);
        });
    });
}

}  // namespace

void ЛагЦиклаПуск() {
    static bool пущен = false;
    if (пущен) return;
    пущен = true;
    // Counts the start as a measurement, so the age does not begin from the clock's zero point.
    когдаМс = сейчасМс();
    замер(std::make_shared<boost::asio::steady_timer>(Цикл()));
}

double ЛагЦиклаМс() { return последний.load(); }
std::int64_t ЛагЦиклаДавностьМс() { return сейчасМс() - когдаМс.load(); }

}  // namespace zv
