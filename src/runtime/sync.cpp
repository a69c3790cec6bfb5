#include "runtime/sync.hpp"

#include <boost/asio.hpp>

#include <algorithm>

namespace zv {
namespace asio = boost::asio;

// A parked coroutine: woken by cancelling its timer.
struct ОчередьСиг::Ожидание {
    asio::steady_timer таймер;
    bool разбужен = false;
};

ОчередьСиг::ОчередьСиг(std::size_t ёмкость) : ёмкость_(std::max<std::size_t>(ёмкость, 1)) {}
ОчередьСиг::~ОчередьСиг() { Закрыть(); }

void ОчередьСиг::разбудить(std::deque<Ожидание*>& кто) {
    if (кто.empty()) return;
    auto* о = кто.front();
    кто.pop_front();
    о->разбужен = true;
    о->таймер.cancel();
}

Задача<bool> ОчередьСиг::Послать(int знач) {
    while (!закрыта_ && данные_.size() >= ёмкость_) {
        Ожидание о{asio::steady_timer(co_await asio::this_coro::executor,
                                       asio::steady_timer::time_point::max())};
        отправители_.push_back(&о);
        co_await о.таймер.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!о.разбужен) std::erase(отправители_, &о);
    }
    if (закрыта_) co_return false;
    данные_.push_back(знач);
    разбудить(получатели_);
    co_return true;
}

Задача<std::optional<int>> ОчередьСиг::Принять() {
    co_return co_await Принять(Контекст::Фон());
}

Задача<std::optional<int>> ОчередьСиг::Принять(Контекст к) {
    while (данные_.empty() && !закрыта_ && !к.Завершён()) {
        Ожидание о{asio::steady_timer(co_await asio::this_coro::executor,
                                       asio::steady_timer::time_point::max())};
        получатели_.push_back(&о);
        auto подписка = к.ПриОтмене([&] { о.таймер.cancel(); });
        co_await о.таймер.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!о.разбужен) std::erase(получатели_, &о);
    }
    if (к.Завершён() && данные_.empty()) co_return std::nullopt;
    co_return ПопробоватьПринять();
}

bool ОчередьСиг::ПопробоватьПослать(int знач) {
    if (закрыта_ || данные_.size() >= ёмкость_) return false;
    данные_.push_back(знач);
    разбудить(получатели_);
    return true;
}

std::optional<int> ОчередьСиг::ПопробоватьПринять() {
    if (данные_.empty()) return std::nullopt;
    int з = данные_.front();
    данные_.pop_front();
    разбудить(отправители_);
    return з;
}

void ОчередьСиг::Закрыть() {
    if (закрыта_) return;
    закрыта_ = true;
    while (!получатели_.empty()) разбудить(получатели_);
    while (!отправители_.empty()) разбудить(отправители_);
}

struct АсинхМьютекс::Ожидание {
    asio::steady_timer таймер;
    bool передан = false;
};

Задача<АсинхМьютекс::Замок> АсинхМьютекс::Захватить() {
    if (!занят_) {
        занят_ = true;
        co_return Замок(this);
    }
    Ожидание о{asio::steady_timer(co_await asio::this_coro::executor,
                                   asio::steady_timer::time_point::max())};
    ожидающие_.push_back(&о);
    co_await о.таймер.async_wait(asio::as_tuple(asio::use_awaitable));
    // Ownership was handed over by освободить(): занят_ stays set.
    co_return Замок(this);
}

void АсинхМьютекс::освободить() {
    if (ожидающие_.empty()) {
        занят_ = false;
        return;
    }
    auto* о = ожидающие_.front();
    ожидающие_.pop_front();
    о->передан = true;
    о->таймер.cancel();
}

АсинхМьютекс::Замок& АсинхМьютекс::Замок::operator=(Замок&& o) noexcept {
    if (this != &o) {
        if (м_) м_->освободить();
        м_ = std::exchange(o.м_, nullptr);
    }
    return *this;
}
АсинхМьютекс::Замок::~Замок() {
    if (м_) м_->освободить();
}

}  // namespace zv
