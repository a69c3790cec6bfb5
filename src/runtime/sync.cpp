/*
 * Parks and wakes coroutines for the bounded queue and the semaphore. A coroutine that must wait
 * links a node on its own frame into a list and sleeps on the node's timer; a waker unlinks the
 * first node and cancels that timer. A woken queue waiter looks at the queue again, while a woken
 * semaphore waiter already owns its place. No lock guards this state, so it belongs to the loop's
 * thread.
 */
#include "runtime/sync.hpp"

#include <boost/asio.hpp>

#include <algorithm>

namespace zv {
namespace asio = boost::asio;

namespace детали {

// A parked coroutine: it sleeps on its timer until a waker cancels it.
struct Ожидание {
    // This deadline never comes, so only cancel() ends the wait. cancel() reaches just the waits
    // already begun: linking the node and starting async_wait must stay in one step, or a wake
    // could be lost.
    asio::steady_timer таймер{Цикл(), asio::steady_timer::time_point::max()};
    bool разбужен = false;  // taken off the list by a waker (for the mutex: handed the lock)
    bool вСписке = false;
    Ожидание* пред = nullptr;
    Ожидание* след = nullptr;
    Ожидающие* список = nullptr;
    ~Ожидание() {
        // A wait ended by its context leaves the node linked; without this the list would point
        // into a dead frame.
        if (вСписке) список->Убрать(this);
    }
};

void Ожидающие::ВКонец(Ожидание* о) noexcept {
    о->пред = последний;
    о->след = nullptr;
    о->список = this;
    о->вСписке = true;
    if (последний) последний->след = о;
    else первый = о;
    последний = о;
}

void Ожидающие::Убрать(Ожидание* о) noexcept {
    if (!о->вСписке || о->список != this) return;
    if (о->пред) о->пред->след = о->след;
    else первый = о->след;
    if (о->след) о->след->пред = о->пред;
    else последний = о->пред;
    о->пред = о->след = nullptr;
    о->вСписке = false;
}

Ожидание* Ожидающие::СнятьПервый() noexcept {
    auto* о = первый;
    if (о) Убрать(о);
    return о;
}

namespace {
// Wakes the first waiter of the list, if any.
void разбудить(Ожидающие& кто) {
    if (auto* о = кто.СнятьПервый()) {
        о->разбужен = true;
        о->таймер.cancel();
    }
}
}  // namespace

}  // namespace детали

using детали::Ожидание;

// A capacity of 0 becomes 1, since ring indices are taken modulo ёмкость_.
ОчередьСиг::ОчередьСиг(std::size_t ёмкость) : ёмкость_(std::max<std::size_t>(ёмкость, 1)) {
    if (ёмкость_ > кВстроено) куча_ = std::make_unique<int[]>(ёмкость_);
}
ОчередьСиг::~ОчередьСиг() { Закрыть(); }

void ОчередьСиг::положить(int знач) {
    // Needs a free slot, which callers check first. With capacity 3, начало_ 2 and размер_ 2 the
    // value lands in slot (2 + 2) % 3 = 1.
    данные()[(начало_ + размер_) % ёмкость_] = знач;
    ++размер_;
    if (!получатели_.Пусто()) детали::разбудить(получатели_);
    else позватьПолучателя();
}

Задача<bool> ОчередьСиг::Послать(int знач) {
    // Another sender may take the room before a woken one resumes, so the condition is tested
    // again.
    while (!закрыта_ && размер_ >= ёмкость_) {
        Ожидание о;
        отправители_.ВКонец(&о);
        co_await о.таймер.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    if (закрыта_) co_return false;
    положить(знач);
    co_return true;
}

Задача<std::optional<int>> ОчередьСиг::Принять() {
    co_return co_await Принять(Контекст::Фон());
}

Задача<std::optional<int>> ОчередьСиг::Принять(Контекст к) {
    while (размер_ == 0 && !закрыта_ && !к.Завершён()) {
        Ожидание о;
        получатели_.ВКонец(&о);
        // Declared after о, so destroyed before it: the callback can't touch a dead timer.
        auto подписка = к.ПриОтмене([&] { о.таймер.cancel(); });
        co_await о.таймер.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    // A value already queued is still delivered after к has ended.
    if (к.Завершён() && размер_ == 0) co_return std::nullopt;
    co_return ПопробоватьПринять();
}

bool ОчередьСиг::ПопробоватьПослать(int знач) {
    if (закрыта_ || размер_ >= ёмкость_) return false;
    положить(знач);
    return true;
}

void ОчередьСиг::ПриМесте(std::function<void()> f) {
    приМесте_ = std::move(f);
    if (закрыта_ || (размер_ < ёмкость_ && отправители_.Пусто())) позвать();
}

void ОчередьСиг::позвать() {
    // The member is emptied before f runs, so f is called once and may register itself again.
    if (приМесте_) asio::post(Цикл(), std::exchange(приМесте_, nullptr));
}

void ОчередьСиг::ПриЗначении(std::function<void()> f) {
    приЗначении_ = std::move(f);
    if (закрыта_ || размер_ > 0) позватьПолучателя();
}

void ОчередьСиг::позватьПолучателя() {
    if (приЗначении_) asio::post(Цикл(), std::exchange(приЗначении_, nullptr));
}

std::optional<int> ОчередьСиг::ПопробоватьПринять() {
    if (размер_ == 0) return std::nullopt;
    int з = данные()[начало_];
    начало_ = (начало_ + 1) % ёмкость_;
    --размер_;
    if (!отправители_.Пусто()) детали::разбудить(отправители_);
    else позвать();
    return з;
}

void ОчередьСиг::Закрыть() {
    if (закрыта_) return;
    // Set before the wakes, so resumed waiters see the queue closed and don't park again.
    закрыта_ = true;
    while (!получатели_.Пусто()) детали::разбудить(получатели_);
    while (!отправители_.Пусто()) детали::разбудить(отправители_);
    позвать();
    позватьПолучателя();
}

АсинхСемафор::Место АсинхСемафор::ЗанятьСразу() {
    // A newcomer is refused while others wait, so it can't overtake the line.
    if (занято_ >= мест_ || !ожидающие_.Пусто()) return Место();
    ++занято_;
    return Место(this);
}

Задача<АсинхСемафор::Место> АсинхСемафор::Занять(Контекст к) {
    if (к.Завершён()) co_return Место();
    if (auto место = ЗанятьСразу()) co_return место;
    Ожидание о;
    ожидающие_.ВКонец(&о);
    auto подписка = к.ПриОтмене([&о] { о.таймер.cancel(); });
    co_await о.таймер.async_wait(asio::as_tuple(asio::use_awaitable));
    // A waker hands its place over (занято_ stays counted); a waiter whose context ended first
    // is still in the line and leaves it.
    if (о.разбужен) co_return Место(this);
    ожидающие_.Убрать(&о);
    co_return Место();
}

void АсинхСемафор::Мест(std::size_t n) {
    мест_ = n;
    while (занято_ < мест_ && !ожидающие_.Пусто()) {
        // Counted here on the waiter's behalf, because Занять doesn't count a place handed to it.
        ++занято_;
        детали::разбудить(ожидающие_);
    }
}

void АсинхСемафор::освободить() {
    // A handed-over place stays counted. After a cut from 3 places to 1 with 3 held, the first two
    // leavers only lower занято_ to 2, then 1; the third hands its place to a waiter.
    if (занято_ <= мест_ && !ожидающие_.Пусто()) return детали::разбудить(ожидающие_);
    --занято_;
}

АсинхСемафор::Место& АсинхСемафор::Место::operator=(Место&& o) noexcept {
    if (this != &o) {
        if (с_) с_->освободить();
        с_ = std::exchange(o.с_, nullptr);
    }
    return *this;
}
АсинхСемафор::Место::~Место() {
    if (с_) с_->освободить();
}

}  // namespace zv
