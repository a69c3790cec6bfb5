// Task-to-task synchronisation on the loop: the bounded signal queue and the asynchronous mutex.
#pragma once
#include "runtime/runtime.hpp"

#include <cstddef>
#include <deque>
#include <optional>

namespace zv {

// Bounded FIFO of integers. A sender waits while it is full, a receiver while it is empty;
// closing wakes every waiting receiver, and sends after close are dropped.
class ОчередьСиг {
public:
    explicit ОчередьСиг(std::size_t ёмкость);
    ~ОчередьСиг();
    ОчередьСиг(const ОчередьСиг&) = delete;
    ОчередьСиг& operator=(const ОчередьСиг&) = delete;

    std::size_t Ёмкость() const { return ёмкость_; }
    std::size_t Размер() const { return данные_.size(); }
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
    void Закрыть();

private:
    struct Ожидание;
    void разбудить(std::deque<Ожидание*>& кто);
    std::size_t ёмкость_;
    std::deque<int> данные_;
    std::deque<Ожидание*> отправители_;
    std::deque<Ожидание*> получатели_;
    bool закрыта_ = false;
};

// A mutex that a coroutine may hold across co_await; waiters are served first come, first served.
class АсинхМьютекс {
public:
    class Замок {
    public:
        Замок() = default;
        explicit Замок(АсинхМьютекс* м) : м_(м) {}
        Замок(Замок&& o) noexcept : м_(std::exchange(o.м_, nullptr)) {}
        Замок& operator=(Замок&& o) noexcept;
        ~Замок();
    private:
        АсинхМьютекс* м_ = nullptr;
    };
    АсинхМьютекс() = default;
    АсинхМьютекс(const АсинхМьютекс&) = delete;
    [[nodiscard]] Задача<Замок> Захватить();
    bool Занят() const { return занят_; }

private:
    struct Ожидание;
    void освободить();
    bool занят_ = false;
    std::deque<Ожидание*> ожидающие_;
};

}  // namespace zv
