// Alerts for the operator: an optional HTTPS webhook is told when the game site stops
// answering, when too many bots are in trouble, when the game changed a scene's page, and when
// each is over; at most one message of a kind per ten minutes, also across restarts.
#pragma once
#include "types/types.hpp"

#include <functional>
#include <memory>

namespace zv {

inline constexpr std::int64_t кПаузаОповещенияМс = 10 * 60 * 1000;

class Оповещения {
public:
    // Sends one JSON message; the webhook's answer decides whether it went.
    using Отправка = std::function<Задача<Рез<>>(std::string json)>;
    Оповещения(ИСервер* серв, double доляСбоев, Отправка отправка);
    ~Оповещения();
    // Looks at the farm every minute until the server stops.
    void Пуск();
    // One look at the farm: the messages its change is worth.
    [[nodiscard]] Задача<void> Шаг();

private:
    struct Данные;
    std::unique_ptr<Данные> д_;
};

// The webhook of the settings (ZELVARK_ALERT_WEBHOOK), or nothing when none is set or it is
// not HTTPS.
std::unique_ptr<Оповещения> НовОповещения(ИСервер* серв);

}  // namespace zv
