// Guarded values shared between tasks, named statistic parameters and the named value types.
#pragma once
#include "kernel/errors.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace zv {

using Сек = std::uint64_t;
using Мин = std::uint64_t;
using Час = std::uint64_t;
using Время = std::string;
using АренаИмя = std::string;
using АренаСостояниеИмя = std::string;
using АренаРаботаИмя = std::string;
using АренаРежимНомер = std::int64_t;
using БотНомер = std::int64_t;

struct МилСек {
    std::uint64_t знач = 0;
    Сек ВСек() const { return знач / 1000; }
};

// A lock for a few fields that the loop's thread writes and any thread may read now and then:
// taking it free is one atomic exchange, giving it back a plain store. A reader takes it whole
// too (lock_shared is lock), so std::shared_lock and std::unique_lock both hold it.
// Warning: hold it only to copy values in or out, never across a call that may take it again.
class ЛёгкийЗамок {
public:
    void lock() noexcept {
        while (занят_.exchange(true, std::memory_order_acquire))
            while (занят_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    bool try_lock() noexcept { return !занят_.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { занят_.store(false, std::memory_order_release); }
    void lock_shared() noexcept { lock(); }
    bool try_lock_shared() noexcept { return try_lock(); }
    void unlock_shared() noexcept { unlock(); }

private:
    std::atomic<bool> занят_{false};
};

// A value any thread may read while the loop writes it: an atomic for flags and integers, a
// light lock for the rest (texts).
template <class T>
class Безоп {
public:
    Безоп() = default;
    explicit Безоп(T з) : знач_(std::move(з)) {}
    T Получ() const {
        std::lock_guard з(блок_);
        return знач_;
    }
    void Уст(T з) {
        std::lock_guard б(блок_);
        std::swap(знач_, з);  // the old value is freed after the lock is given back
    }
private:
    mutable ЛёгкийЗамок блок_;
    T знач_{};
};

template <class T>
    requires std::is_trivially_copyable_v<T> && std::atomic<T>::is_always_lock_free
class Безоп<T> {
public:
    Безоп() = default;
    explicit Безоп(T з) : знач_(з) {}
    T Получ() const { return знач_.load(std::memory_order_acquire); }
    void Уст(T з) { знач_.store(з, std::memory_order_release); }
private:
    std::atomic<T> знач_{};
};

// Guarded flag: Уст sets it, Сброс clears it.
class БезопБул : Безоп<bool> {
public:
    using Безоп::Получ;
    void Уст() { Безоп::Уст(true); }
    void Сброс() { Безоп::Уст(false); }
};

class БезопЦелое : public Безоп<std::int64_t> {
public:
    void Сброс() { Уст(0); }
};

using БезопСтрока = Безоп<std::string>;

// A named guarded integer; the name never changes.
class СтатПарам {
public:
    const std::string& Имя() const { return имя_; }
    std::int64_t Получ() const { return знач_.Получ(); }
    void Уст(std::int64_t з) { знач_.Уст(з); }
    explicit СтатПарам(std::string имя) : имя_(std::move(имя)) {}
private:
    std::string имя_;
    Безоп<std::int64_t> знач_;
};
using ИСтатПарам = std::shared_ptr<СтатПарам>;

inline Рез<ИСтатПарам> НовСтатПарам(std::string имя) {
    if (имя.empty()) return Ош("НовСтатПарам(): name is empty");
    return std::make_shared<СтатПарам>(std::move(имя));
}

}  // namespace zv
