#include "runtime/runtime.hpp"

#include "kernel/logger.hpp"

#include <boost/asio.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>

namespace zv {
namespace asio = boost::asio;

asio::io_context& Цикл() {
    static asio::io_context io{1};
    return io;
}

namespace {

struct СостояниеЧасов {
    std::atomic<int> режим{static_cast<int>(Часы::Режим::реальный)};
    std::atomic<double> масштаб{1.0};
    std::int64_t стартМс = 0;                                  // system time when scaling began
    std::chrono::steady_clock::time_point стартМонотон{};
    std::atomic<std::int64_t> виртМс{0};
    // Virtual mode: sleeps by due time, woken by Вперёд.
    std::multimap<std::int64_t, class Завод*> спящие;
};

СостояниеЧасов& часы() {
    static СостояниеЧасов ч;
    return ч;
}

std::int64_t системаМс() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::atomic<std::int64_t> живыхЗадач{0};

}  // namespace

void Часы::Настроить(Режим р, double масштаб) {
    auto& ч = часы();
    ч.режим = static_cast<int>(р);
    ч.масштаб = масштаб > 0 ? масштаб : 1.0;
    ч.стартМс = системаМс();
    ч.стартМонотон = std::chrono::steady_clock::now();
    ч.виртМс = ч.стартМс;
}

Часы::Режим Часы::ТекРежим() { return static_cast<Режим>(часы().режим.load()); }
double Часы::Масштаб() { return часы().масштаб.load(); }

std::int64_t Часы::СейчасМс() {
    auto& ч = часы();
    switch (ТекРежим()) {
    case Режим::реальный:
        return системаМс();
    case Режим::масштаб: {
        auto прошло = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                 ч.стартМонотон);
        return ч.стартМс + static_cast<std::int64_t>(прошло.count() * ч.масштаб.load());
    }
    case Режим::виртуальный:
        return ч.виртМс.load();
    }
    return системаМс();
}

void Часы::Простой() {
    auto& io = Цикл();
    do {
        io.restart();
    } while (io.poll() > 0);
}

// ---- Contexts ----

namespace {
// A list threaded through its nodes, its head kept by the owner (a context's children, its
// subscriptions): nothing is allocated for a member.
template <class T, T* T::*Пред, T* T::*След>
void вГолову(T*& голова, T& у) noexcept {
    у.*Пред = nullptr;
    у.*След = голова;
    if (голова) голова->*Пред = &у;
    голова = &у;
}
template <class T, T* T::*Пред, T* T::*След>
void изСписка(T*& голова, T& у) noexcept {
    if (у.*Пред) у.*Пред->*След = у.*След;
    else голова = у.*След;
    if (у.*След) у.*След->*Пред = у.*Пред;
    у.*Пред = у.*След = nullptr;
}
}  // namespace

// A node knows its children through a list threaded through them (nothing allocated per child);
// a child in the list is alive, for it leaves the list as its destruction begins.
struct Контекст::Узел : std::enable_shared_from_this<Контекст::Узел> {
    bool отменён = false;
    bool вСписке = false;
    std::shared_ptr<Узел> родитель;
    Узел* первыйРебёнок = nullptr;
    Узел* пред = nullptr;  // siblings
    Узел* след = nullptr;
    Подписка* подписки = nullptr;  // the head of the live subscriptions, newest first

    ~Узел() { отцепиться(); }
    void прицепить(Узел& ребёнок) {
        вГолову<Узел, &Узел::пред, &Узел::след>(первыйРебёнок, ребёнок);
        ребёнок.вСписке = true;
    }
    void отцепиться() noexcept {
        if (!вСписке) return;
        изСписка<Узел, &Узел::пред, &Узел::след>(родитель->первыйРебёнок, *this);
        вСписке = false;
    }
    void отменить() {
        if (отменён) return;
        отменён = true;
        // Each is unlinked before its call, so a call may end any subscription, its own too.
        while (auto* п = подписки) {
            auto f = std::move(п->f_);
            auto держать = std::move(п->узел_);  // this node outlives the call
            изСписка<Подписка, &Подписка::пред_, &Подписка::след_>(подписки, *п);
            f();
        }
        // The children are held while they end: ending one may free another.
        std::vector<std::shared_ptr<Узел>> дети;
        for (auto* р = первыйРебёнок; р; р = р->след) дети.push_back(р->shared_from_this());
        for (auto& р : дети) р->отцепиться();
        for (auto& р : дети) р->отменить();
    }
};

Контекст Контекст::Фон() {
    static auto корень = std::make_shared<Узел>();
    return Контекст(корень);
}

Контекст Контекст::Дочерний() const {
    auto у = std::make_shared<Узел>();
    if (узел_->отменён) {
        у->отменён = true;
        return Контекст(у);
    }
    у->родитель = узел_;
    узел_->прицепить(*у);
    return Контекст(у);
}

Контекст Контекст::СЛимитом(Длит d) const {
    auto ребёнок = Дочерний();
    // The timer task holds only a weak reference, so an abandoned context is freed at once.
    std::weak_ptr<Узел> слабый = ребёнок.узел_;
    auto сторож = ребёнок.Дочерний();  // ends with the child, so the timer never outlives it
    Запустить([](std::weak_ptr<Узел> w, Контекст с, Длит d) -> Задача<void> {
        // Warning: g++ 12 miscompiles co_await inside an if or while condition.
        bool истекло = co_await Ждать(с, d);
        if (истекло)
            if (auto у = w.lock()) у->отменить();
    }(слабый, сторож, d));
    return ребёнок;
}

void Контекст::Отменить() const { узел_->отменить(); }
bool Контекст::Завершён() const { return узел_->отменён; }

Контекст::Подписка Контекст::ПриОтмене(std::function<void()> f) const {
    if (узел_->отменён) {
        f();
        return {};
    }
    return Подписка(узел_, std::move(f));
}

Контекст::Подписка::Подписка(std::shared_ptr<Узел> у, std::function<void()> f)
    : узел_(std::move(у)), f_(std::move(f)) {
    вГолову<Подписка, &Подписка::пред_, &Подписка::след_>(узел_->подписки, *this);
}

void Контекст::Подписка::отцепить() noexcept {
    if (!узел_) return;
    изСписка<Подписка, &Подписка::пред_, &Подписка::след_>(узел_->подписки, *this);
    узел_.reset();
}

// Takes o's place in its list; o ends unlinked.
void Контекст::Подписка::занятьМесто(Подписка& o) noexcept {
    узел_ = std::move(o.узел_);
    f_ = std::move(o.f_);
    пред_ = std::exchange(o.пред_, nullptr);
    след_ = std::exchange(o.след_, nullptr);
    if (!узел_) return;
    if (пред_) пред_->след_ = this;
    else узел_->подписки = this;
    if (след_) след_->пред_ = this;
}

Контекст::Подписка::Подписка(Подписка&& o) noexcept { занятьМесто(o); }
Контекст::Подписка& Контекст::Подписка::operator=(Подписка&& o) noexcept {
    if (this != &o) {
        отцепить();
        занятьМесто(o);
    }
    return *this;
}
Контекст::Подписка::~Подписка() { отцепить(); }

namespace {
// The loop clock's step at a scale: a millisecond, or 20 ms of scaled time where that is shorter.
std::chrono::nanoseconds шагЦикла(double масштаб) {
    using namespace std::chrono;
    const auto шаг = std::min<nanoseconds>(milliseconds(1), duration_cast<nanoseconds>(duration<double, std::milli>(20) / масштаб));
    return std::max(nanoseconds(1), шаг);
}
}  // namespace

std::chrono::steady_clock::time_point СрокНаШаге(std::chrono::steady_clock::time_point т,
                                                 double масштаб) {
    using namespace std::chrono;
    const auto шаг = шагЦикла(масштаб);
    if (шаг <= nanoseconds(1)) return т;
    const auto н = duration_cast<nanoseconds>(т.time_since_epoch());
    const auto вверх = (н + шаг - nanoseconds(1)) / шаг * шаг;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(вверх));
}

namespace {

// A sleep's timer, armed for d of system time. In virtual mode it waits in the clock's queue
// for Часы::Вперёд to wake it, and leaves that queue however the sleep ends.
class Завод {
public:
    Завод(asio::steady_timer& т, Длит d) : таймер_(т) {
        auto& ч = часы();
        if (Часы::ТекРежим() == Часы::Режим::виртуальный) {
            т.expires_at(asio::steady_timer::time_point::max());
            место_ = ч.спящие.emplace(ч.виртМс + std::max<std::int64_t>(d.count(), 0), this);
            вОчереди_ = true;
        } else {
            const double масштаб = ч.масштаб.load();
            const auto м = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::duration<double, std::micro>(d) / масштаб);
            const auto к = std::chrono::steady_clock::now() + м;
            т.expires_at(м.count() > 0 ? СрокНаШаге(к, масштаб) : к);
        }
    }
    Завод(const Завод&) = delete;
    Завод& operator=(const Завод&) = delete;
    ~Завод() {
        if (вОчереди_) часы().спящие.erase(место_);
    }
    // Вперёд: the time has come.
    void Разбудить() {
        вОчереди_ = false;
        таймер_.cancel();
    }

private:
    asio::steady_timer& таймер_;
    std::multimap<std::int64_t, Завод*>::iterator место_;
    bool вОчереди_ = false;
};

}  // namespace

void Часы::Вперёд(Длит d) {
    auto& ч = часы();
    const std::int64_t цель = ч.виртМс + d.count();
    Простой();
    for (;;) {
        auto it = ч.спящие.begin();
        if (it == ч.спящие.end() || it->first > цель) break;
        if (it->first > ч.виртМс) ч.виртМс = it->first;
        auto* завод = it->second;
        ч.спящие.erase(it);
        завод->Разбудить();
        Простой();
    }
    ч.виртМс = цель;
    Простой();
}

struct Будильник::Данные {
    asio::steady_timer таймер{Цикл()};
    std::optional<Завод> завод;
    std::function<void()> f;
    Будильник* владелец = nullptr;
};

namespace {

// The loop's alarms on the real or the scaled clock: one wheel, one timer for its next tick.
// A tick is the step of СрокНаШаге, so that an alarm ends when a timer of its own would.
class АлармыЦикла {
public:
    static АлармыЦикла& Они() {
        static auto* а = new АлармыЦикла();  // never destroyed: alarms may go at the process's end
        return *а;
    }

    void Поставить(УзелСрока& у, Длит d, std::function<void()> f) {
        const double масштаб = часы().масштаб.load();
        const auto сейчас = std::chrono::steady_clock::now();
        уШага(масштаб, сейчас);
        колесо_.СначалаПустое(тик(сейчас) - 1);
        const auto м = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::milli>(d) / масштаб);
        колесо_.Поставить(у, м.count() > 0 ? тикВверх(сейчас + м) : тик(сейчас), std::move(f));
        взвести();
    }
    // The timer stays as it is: should it wake for nothing, it finds nothing.
    std::function<void()> Снять(УзелСрока& у) { return колесо_.Снять(у); }

private:
    АлармыЦикла() : таймер_(Цикл()) {}

    std::int64_t нс(std::chrono::steady_clock::time_point т) const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(т.time_since_epoch()).count();
    }
    std::int64_t тик(std::chrono::steady_clock::time_point т) const { return нс(т) / шаг_; }
    std::int64_t тикВверх(std::chrono::steady_clock::time_point т) const { return (нс(т) + шаг_ - 1) / шаг_; }

    // A new scale gives ticks of another length: the alarms set keep their times.
    void уШага(double масштаб, std::chrono::steady_clock::time_point сейчас) {
        const auto шаг = шагЦикла(масштаб).count();
        if (шаг == шаг_) return;
        const auto старый = std::exchange(шаг_, шаг);
        колесо_.Перевести(тик(сейчас) - 1, [&](std::int64_t т) { return (т * старый + шаг - 1) / шаг; });
        взведёнНа_.reset();
        ++поколение_;
    }

    void взвести() {
        if (собираем_) return;  // the sweep sets the timer once it is done
        const auto б = колесо_.Ближайший();
        if (!б || (взведёнНа_ && *взведёнНа_ <= *б)) return;
        взведёнНа_ = *б;
        таймер_.expires_at(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(*б * шаг_))));
        таймер_.async_wait([this, пок = ++поколение_](const boost::system::error_code& ec) {
            if (ec || пок != поколение_) return;  // set again for an earlier tick meanwhile
            взведёнНа_.reset();
            struct Сбор {
                АлармыЦикла& а;
                ~Сбор() {
                    а.собираем_ = false;
                    а.взвести();
                }
            } сбор{*this};
            собираем_ = true;
            колесо_.Собрать(тик(std::chrono::steady_clock::now()));
        });
    }

    КолесоСроков колесо_;
    asio::steady_timer таймер_;
    std::int64_t шаг_ = 1'000'000;
    std::optional<std::int64_t> взведёнНа_;  // the tick таймер_ waits for
    std::uint64_t поколение_ = 0;
    bool собираем_ = false;
};

}  // namespace

Будильник::Будильник() = default;
Будильник::~Будильник() { Снять(); }

void Будильник::Завести(Длит d, std::function<void()> f) {
    Снять();
    if (Часы::ТекРежим() != Часы::Режим::виртуальный) return АлармыЦикла::Они().Поставить(узел_, d, std::move(f));
    // The timer exists only while a wait is set: an alarm that waits for nothing holds none.
    д_ = std::make_shared<Данные>();
    auto& д = *д_;
    д.владелец = this;
    д.f = std::move(f);
    д.завод.emplace(д.таймер, d);
    // A virtual clock's wake cancels the timer, so the handler asks whether its wait is still
    // the one set, not the error code.
    д.таймер.async_wait([слабый = std::weak_ptr<Данные>(д_)](const boost::system::error_code&) {
        auto д = слабый.lock();  // held through the call, which may end the timer's owner
        if (!д || !д->f) return;
        д->завод.reset();
        auto f = std::move(д->f);
        if (д->владелец->д_ == д) д->владелец->д_.reset();
        f();
    });
}

void Будильник::Снять() {
    // Each call dropped last, when nothing of this alarm is touched any more: it may hold what
    // owns it.
    auto вКолесе = АлармыЦикла::Они().Снять(узел_);
    if (!д_) return;
    auto д = std::move(д_);
    д->завод.reset();
    д->таймер.cancel();
    auto f = std::move(д->f);
}

// One coroutine frame and one timer each; a wait adds a subscription node on that frame.
Задача<void> Спать(Длит d) {
    asio::steady_timer таймер(Цикл());
    Завод завод(таймер, d);
    co_await таймер.async_wait(asio::as_tuple(asio::use_awaitable));
}

Задача<bool> Ждать(Контекст к, Длит d) {
    if (к.Завершён()) co_return false;
    asio::steady_timer таймер(Цикл());
    bool прервано = false;
    Завод завод(таймер, d);
    auto подписка = к.ПриОтмене([&] {
        прервано = true;
        таймер.cancel();
    });
    co_await таймер.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !прервано;
}

Задача<bool> Уступить(Контекст к) {
    if (к.Завершён()) co_return false;
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return !к.Завершён();
}

Задача<void> Контекст::Done() const {
    if (Завершён()) co_return;
    asio::steady_timer таймер(co_await asio::this_coro::executor,
                              asio::steady_timer::time_point::max());
    auto подписка = ПриОтмене([&] { таймер.cancel(); });
    co_await таймер.async_wait(asio::as_tuple(asio::use_awaitable));
}

namespace {
// An exception escaping a background task is a programming error: it ends the process.
void задачаКончилась(std::exception_ptr e) {
    --живыхЗадач;
    if (!e) return;
    ЛогСбросить();
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "ПАНИК фоновая задача: %s\n", ex.what());
    } catch (...) {
        std::fprintf(stderr, "ПАНИК фоновая задача: неизвестное исключение\n");
    }
    std::fflush(stderr);
    std::_Exit(2);
}
}  // namespace

void Запустить(Задача<void> задача) {
    ++живыхЗадач;
    // Posted: the new task first runs after its starter's current step, never inside it.
    asio::post(Цикл(), [з = std::move(задача)]() mutable {
        asio::co_spawn(Цикл(), std::move(з), задачаКончилась);
    });
}

std::int64_t ЖивыхЗадач() { return живыхЗадач.load(); }

namespace {
// Held by its timer's callback while it waits and by its step's task while that runs.
struct Повтор : std::enable_shared_from_this<Повтор> {
    Контекст к;
    std::function<Задача<std::optional<Длит>>()> шаг;
    Будильник будильник;
    Контекст::Подписка конец;

    void ждать(Длит d) {
        if (d.count() <= 0) return шагнуть();
        будильник.Завести(d, [сам = shared_from_this()] { сам->шагнуть(); });
    }
    void шагнуть() {
        Запустить([](std::shared_ptr<Повтор> с) -> Задача<void> {
            if (с->к.Завершён()) co_return;
            const auto пауза = co_await с->шаг();
            if (пауза && !с->к.Завершён()) с->ждать(*пауза);
        }(shared_from_this()));
    }
};
}  // namespace

void Повторять(Контекст к, Длит первая, std::function<Задача<std::optional<Длит>>()> шаг) {
    if (к.Завершён()) return;
    auto п = std::make_shared<Повтор>();
    п->к = к;
    п->шаг = std::move(шаг);
    // The end of the context drops the wait, and with it the loop.
    п->конец = к.ПриОтмене([с = п.get()] { с->будильник.Снять(); });
    п->ждать(первая);
}

}  // namespace zv
