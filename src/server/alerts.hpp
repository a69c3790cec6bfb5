// Alerts for the operator: an optional HTTPS webhook is told when the game site stops
// answering, when too many bots are in trouble, when the game changed a scene's page, when the
// store takes no writes, and when each is over; at most one message of a kind per ten minutes,
// also across restarts. Every alert is also kept (active and ended,
// the last кОповещенийХранится, under "/alerts/kept") for the console's banner and page, with
// one a bot whose password the game refused (the console's alone: a farm's worth of them is
// no message for a webhook).
#pragma once
#include "types/types.hpp"

#include <functional>
#include <memory>

namespace zv {

inline constexpr std::int64_t кПаузаОповещенияМс = 10 * 60 * 1000;
inline constexpr std::size_t кОповещенийХранится = 500;

class Оповещения final : public ИОповещения {
public:
    // Sends one JSON message; the webhook's answer decides whether it went. None: no webhook.
    using Отправка = std::function<Задача<Рез<>>(std::string json)>;
    Оповещения(ИСервер* серв, double доляСбоев, Отправка отправка);
    ~Оповещения() override;
    std::vector<Оповещение> Список() override;
    // Looks at the farm every minute until the server stops.
    void Пуск();
    // One look at the farm: the messages its change is worth.
    [[nodiscard]] Задача<void> Шаг();

private:
    struct Данные;
    std::unique_ptr<Данные> д_;
};

// The alerts with the webhook of the settings (ZELVARK_ALERT_WEBHOOK); without one, or with one
// that is not HTTPS, they are kept for the console only.
std::unique_ptr<Оповещения> НовОповещения(ИСервер* серв);

}  // namespace zv
