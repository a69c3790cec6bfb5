// The event-loop runtime: one io_context, one clock, cancellation contexts, sleeps, tasks.
// Everything here runs on the loop's thread only (except Часы::СейчасМс, safe anywhere).
#pragma once
#include "runtime/alarm_wheel.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}

namespace zv {

template <class T = void>
using Задача = boost::asio::awaitable<T>;

using Длит = std::chrono::milliseconds;
using namespace std::chrono_literals;

// The process loop. Warning: nothing that runs on it may block.
boost::asio::io_context& Цикл();

// The only source of time. Real, scaled (every duration N times shorter) or virtual (tests).
class Часы {
public:
    enum class Режим { реальный, масштаб, виртуальный };
    static void Настроить(Режим р, double масштаб = 1.0);
    static Режим ТекРежим();
    static double Масштаб();
    // Milliseconds since 1970-01-01 UTC as the system sees it (scaled and virtual time move faster).
    static std::int64_t СейчасМс();
    // Virtual mode: move time forward by d, running every task that becomes due, in order.
    static void Вперёд(Длит d);
    // Run every ready handler of the loop until none is left (virtual mode helper).
    static void Простой();
};

class Контекст;

// A callback timer of the loop on the system clock (scaled or virtual as the clock is): one
// wait at a time, without a task. Завести calls f once d has passed; a new Завести, Снять or
// the end of the timer drops the wait before it without calling it. On the real and the scaled
// clock it waits in the loop's one wheel of alarms; on the virtual clock it holds a timer while
// a wait is set.
class Будильник {
public:
    Будильник();
    ~Будильник();
    Будильник(const Будильник&) = delete;
    Будильник& operator=(const Будильник&) = delete;
    void Завести(Длит d, std::function<void()> f);
    void Снять();

private:
    struct Данные;
    std::shared_ptr<Данные> д_;  // the virtual clock's wait
    УзелСрока узел_;              // the wheel's
};

// A wait's deadline put off to the next whole step of the loop's clock, so that the many waits
// of a farm that end within one step wake the loop once, not once each. The step is a
// millisecond, or 20 ms of scaled time where the clock runs faster: no wait ends sooner than
// asked, nor later by more than that.
std::chrono::steady_clock::time_point СрокНаШаге(std::chrono::steady_clock::time_point т,
                                                 double масштаб);

// Sleeps d of system time; never cut short.
[[nodiscard]] Задача<void> Спать(Длит d);
// Sleeps d or until the context ends; true when the whole time passed.
[[nodiscard]] Задача<bool> Ждать(Контекст к, Длит d);
// Lets the loop run what waits meanwhile, then goes on: a long walk (every bot of a farm) in
// slices. True while the context still runs.
[[nodiscard]] Задача<bool> Уступить(Контекст к);
// Bots a farm-wide walk takes at a turn of the loop before it yields.
inline constexpr std::size_t кБотовЗаРаз = 250;

// A node of the cancellation tree. Copies share the node. Cancelling ends it and every child.
class Контекст {
public:
    struct Узел;
    // A default context is the root.
    Контекст() : Контекст(Фон()) {}
    // The root: never cancelled.
    static Контекст Фон();
    Контекст Дочерний() const;
    // A child that is cancelled by itself after d of system time.
    Контекст СЛимитом(Длит d) const;
    void Отменить() const;
    [[nodiscard]] bool Завершён() const;
    // Completes when the context has ended (at once when it has already).
    [[nodiscard]] Задача<void> Done() const;

    // Calls f once when the context ends; the subscription ends with the returned handle.
    // The handle is itself the node of the context's list (nothing is allocated for it): a
    // move relinks it, so it may be moved but is best kept where it was made (a coroutine frame).
    class Подписка {
    public:
        Подписка() = default;
        Подписка(Подписка&& o) noexcept;
        Подписка& operator=(Подписка&& o) noexcept;
        ~Подписка();
    private:
        friend class Контекст;
        friend struct Узел;
        Подписка(std::shared_ptr<Узел> у, std::function<void()> f);
        void отцепить() noexcept;
        void занятьМесто(Подписка& o) noexcept;
        std::shared_ptr<Узел> узел_;  // set while linked
        Подписка* пред_ = nullptr;
        Подписка* след_ = nullptr;
        std::function<void()> f_;
    };
    [[nodiscard]] Подписка ПриОтмене(std::function<void()> f) const;

    bool operator==(const Контекст&) const = default;

private:
    explicit Контекст(std::shared_ptr<Узел> у) : узел_(std::move(у)) {}
    std::shared_ptr<Узел> узел_;
};

// Starts a background task on the loop, after the current step of the caller. Warning: an
// exception escaping it is a programming error and ends the process.
void Запустить(Задача<void> задача);

// Counts the tasks started by Запустить that are still running (for the process figures).
std::int64_t ЖивыхЗадач();

// A loop that waits and then does a step, without a task while it waits: after первая (system
// time), шаг runs as a task of its own, then the pause it answers, then шаг again; an answer of
// nothing ends the loop, as does the end of к (a step under way finishes as its code decides).
// While it waits it holds one callback timer, not a coroutine frame; a pause of 0 holds none
// (the step is started at once, after the current one).
void Повторять(Контекст к, Длит первая, std::function<Задача<std::optional<Длит>>()> шаг);

}  // namespace zv
