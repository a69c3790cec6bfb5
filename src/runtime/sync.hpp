// Task-to-task synchronisation on the loop: the bounded signal queue, the asynchronous semaphore
// and mutex.
#pragma once
#include "runtime/runtime.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zv {

namespace детали {
struct Ожидание;
// First come, first served list of parked coroutines; its nodes live on their frames.
struct Ожидающие {
    Ожидание* первый = nullptr;
    Ожидание* последний = nullptr;
    bool Пусто() const { return !первый; }
    void ВКонец(Ожидание* о) noexcept;
    Ожидание* СнятьПервый() noexcept;
    void Убрать(Ожидание* о) noexcept;  // a node that is not in the list is left alone
};
}  // namespace детали

// Bounded FIFO of integers. A sender waits while it is full, a receiver while it is empty;
// closing wakes every waiting receiver, and sends after close are dropped. Nothing is allocated
// while it works: a queue of at most кВстроено values keeps them in itself, a larger one in a
// buffer of its capacity made once; waiters are nodes on their own coroutine frames.
class ОчередьСиг {
public:
    static constexpr std::size_t кВстроено = 4;
    explicit ОчередьСиг(std::size_t ёмкость);
    ~ОчередьСиг();
    ОчередьСиг(const ОчередьСиг&) = delete;
    ОчередьСиг& operator=(const ОчередьСиг&) = delete;

    std::size_t Ёмкость() const { return ёмкость_; }
    std::size_t Размер() const { return размер_; }
    bool Закрыта() const { return закрыта_; }

    // Completes once the value is queued (false when the queue is or becomes closed).
    [[nodiscard]] Задача<bool> Послать(int знач);
    // Next value, or nothing once the queue is closed and empty.
    [[nodiscard]] Задача<std::optional<int>> Принять();
    // As Принять, but also gives nothing once к has ended.
    [[nodiscard]] Задача<std::optional<int>> Принять(Контекст к);
    // Next value when one waits now, without waiting.
    std::optional<int> ПопробоватьПринять();
    // Queues the value when there is room now (false when full or closed), without waiting.
    bool ПопробоватьПослать(int знач);
    // For a sender without a task: f runs on the loop after the step in which the queue gets
    // room (the senders already waiting served first) or is closed; it then tries again itself,
    // as a waiting sender does once woken. One at a time: a second call replaces the first.
    void ПриМесте(std::function<void()> f);
    // For a receiver without a task: f runs on the loop after the step in which a value comes
    // (the receivers already waiting served first) or the queue is closed, at once when one
    // waits already; it then takes the value itself. One at a time: a second call replaces the
    // first, an empty f drops it.
    void ПриЗначении(std::function<void()> f);
    void Закрыть();

private:
    int* данные() { return куча_ ? куча_.get() : встроено_; }
    void положить(int знач);
    void позвать();
    void позватьПолучателя();
    std::size_t ёмкость_;
    std::size_t начало_ = 0;
    std::size_t размер_ = 0;
    int встроено_[кВстроено] = {};
    std::unique_ptr<int[]> куча_;  // only for a capacity above кВстроено
    детали::Ожидающие отправители_;
    детали::Ожидающие получатели_;
    std::function<void()> приМесте_;  // the sender without a task, while it waits
    std::function<void()> приЗначении_;  // the receiver without a task, while it waits
    bool закрыта_ = false;
};

// Up to a set number of holders at once; waiters are served first come, first served, and one
// whose context ends leaves the line with no place.
class АсинхСемафор {
public:
    class Место {
    public:
        Место() = default;
        Место(Место&& o) noexcept : с_(std::exchange(o.с_, nullptr)) {}
        Место& operator=(Место&& o) noexcept;
        ~Место();
        explicit operator bool() const { return с_ != nullptr; }

    private:
        friend class АсинхСемафор;
        explicit Место(АсинхСемафор* с) : с_(с) {}
        АсинхСемафор* с_ = nullptr;
    };
    explicit АсинхСемафор(std::size_t мест) : мест_(мест) {}
    АсинхСемафор(const АсинхСемафор&) = delete;
    // A place, or an empty one when к ended first.
    [[nodiscard]] Задача<Место> Занять(Контекст к);
    // A place if one is free and nobody waits, else an empty one; never waits.
    Место ЗанятьСразу();
    std::size_t Занято() const { return занято_; }
    // A new number of places; holders beyond it keep theirs until they leave.
    void Мест(std::size_t n);

private:
    void освободить();
    std::size_t мест_;
    std::size_t занято_ = 0;
    детали::Ожидающие ожидающие_;
};

// A mutex that a coroutine may hold across co_await; waiters are served first come, first served.
class АсинхМьютекс : АсинхСемафор {
public:
    using Замок = Место;
    АсинхМьютекс() : АсинхСемафор(1) {}
    [[nodiscard]] Задача<Замок> Захватить() { return Занять(Контекст::Фон()); }
    bool Занят() const { return Занято() > 0; }
};

}  // namespace zv
