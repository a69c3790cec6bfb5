#include "runtime/pace.hpp"

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace zv {
namespace asio = boost::asio;

namespace {

using Реальные = std::chrono::steady_clock;

// How often the loop's lag is looked at, in real time.
constexpr auto кПериод = std::chrono::milliseconds(5);
// How many waiters one look lets go at most, and at first. A few thousand passes let go at
// once come back a round trip later as one wave of answers that nothing can hold back, and
// the operator's answers wait behind it: 64 a look is still twice a farm's steady pace.
constexpr std::size_t кНаибольшаяКвота = 64;
constexpr std::size_t кПерваяКвота = 64;
// At most this many a look while the operator is being answered: smaller waves, at the cost
// of the bots' pace only while the loop lags and the operator asks. It holds for 20 looks (at
// least 100 ms) after the operator's last request: while the loop is slow, an operator's next
// requests wait for the answers to the last ones, and a full look meanwhile is the wave that
// delays them.
constexpr std::size_t кКвотаПриОператоре = 8;
constexpr int кВзглядовПриОператоре = 20;

// A parked pass: it sleeps on its timer until it is let go or its context ends.
struct Ждущий {
    asio::steady_timer таймер{Цикл(), asio::steady_timer::time_point::max()};
    bool пропущен = false;
    bool вСписке = false;
    Ждущий* пред = nullptr;
    Ждущий* след = nullptr;
};

}  // namespace

struct Черёд::Данные {
    Ждущий* первый = nullptr;
    Ждущий* последний = nullptr;
    std::size_t ждут = 0;
    bool отстаёт = false;
    std::size_t квота = кПерваяКвота;
    int оператор = 0;  // looks left at the operator's quota
    Длит отложено{};   // the longest wait of the bots' deferred work since the last look
    bool пробаПущена = false;
    std::unique_ptr<asio::steady_timer> проба;

    void вКонец(Ждущий& ж) {
        ж.пред = последний;
        ж.след = nullptr;
        if (последний) последний->след = &ж;
        else первый = &ж;
        последний = &ж;
        ж.вСписке = true;
        ++ждут;
    }
    void убрать(Ждущий& ж) {
        if (!ж.вСписке) return;
        if (ж.пред) ж.пред->след = ж.след;
        else первый = ж.след;
        if (ж.след) ж.след->пред = ж.пред;
        else последний = ж.пред;
        ж.пред = ж.след = nullptr;
        ж.вСписке = false;
        --ждут;
    }
    void пропустить(std::size_t n) {
        while (n-- > 0 && первый) {
            auto& ж = *первый;
            убрать(ж);
            ж.пропущен = true;
            ж.таймер.cancel();
        }
    }

    // Real time on purpose: the lag is the machine's, not the game's. A handler posted when
    // the timer fires waits behind everything the loop has to do: that wait is the lag.
    void пуститьПробу(Черёд& ч) {
        if (пробаПущена || Часы::ТекРежим() == Часы::Режим::виртуальный) return;
        пробаПущена = true;
        проба = std::make_unique<asio::steady_timer>(Цикл());
        взвести(ч);
    }
    void взвести(Черёд& ч) {
        проба->expires_after(кПериод);
        проба->async_wait([&ч](const boost::system::error_code& ec) {
            if (ec) return;
            const auto старт = Реальные::now();
            asio::post(Цикл(), [&ч, старт] {
                ч.Замер(std::chrono::duration_cast<Длит>(Реальные::now() - старт));
                ч.д_->взвести(ч);
            });
        });
    }
};

Черёд::Черёд() : д_(std::make_unique<Данные>()) {}
Черёд::~Черёд() = default;

Черёд& Черёд::Общий() {
    static auto* ч = new Черёд();  // never destroyed: its probe may outlive any owner
    return *ч;
}

bool Черёд::Сразу() {
    д_->пуститьПробу(*this);
    return !д_->отстаёт && д_->ждут == 0;
}

std::size_t Черёд::Ждут() const { return д_->ждут; }
bool Черёд::Отстаёт() const { return д_->отстаёт; }

// While the loop lags nobody goes; once it keeps up, as many go each look as it took the last
// time (twice as many while it has room to spare, half as many after it lagged again).
void Черёд::Замер(Длит лаг) {
    auto& д = *д_;
    лаг = std::max(лаг, std::exchange(д.отложено, Длит::zero()));
    // While the operator is answered the quota itself keeps under the lower bound, so that a
    // lag halves what goes, not a quota far above it.
    const std::size_t предел = д.оператор > 0 ? кКвотаПриОператоре : кНаибольшаяКвота;
    if (д.оператор > 0) --д.оператор;
    д.квота = std::min(д.квота, предел);
    if (лаг > кПорог) {
        д.отстаёт = true;
        д.квота = std::max<std::size_t>(1, д.квота / 2);
        return;
    }
    if (лаг <= кПорог / 2) д.квота = std::min(предел, д.квота * 2);
    д.пропустить(д.квота);
    if (д.ждут == 0) д.отстаёт = false;
}

void Черёд::ОтветОператору() { д_->оператор = кВзглядовПриОператоре; }
bool Черёд::ОператорЖдёт() const { return д_->оператор > 0; }
void Черёд::Отложено(Длит ожидание) { д_->отложено = std::max(д_->отложено, ожидание); }

Задача<bool> Черёд::Встать(Контекст к) {
    if (к.Завершён()) co_return false;
    Ждущий ж;
    д_->вКонец(ж);
    auto подписка = к.ПриОтмене([&ж] { ж.таймер.cancel(); });
    co_await ж.таймер.async_wait(asio::as_tuple(asio::use_awaitable));
    д_->убрать(ж);
    co_return ж.пропущен && !к.Завершён();
}

}  // namespace zv
