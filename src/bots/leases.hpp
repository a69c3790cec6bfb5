// Leases of a farm's bots to its servers, in PostgreSQL: a bot is played by at most one server
// at a time. A lease row (owner, epoch, expiry on the database's clock) is renewed every 10 s
// for 30 s; a server that has not renewed for 20 s by its own monotonic clock stops those bots
// before the lease can pass on, whatever the clocks say. Free and expired leases are claimed up
// to this server's share of the farm (by the servers' limits); a server over its share gives two
// bots back once a renewal period (a few a minute), so that one that joins gets its share.
#pragma once
#include "types/types.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace zv {

class ХранилищеPg;

// The numbers of a stored bot list ("3;1;2"); pieces that are not numbers are left out.
std::vector<БотНомер> НомераСписка(std::string_view список);

// What the farm does with the bots whose leases come and go.
class ИАрендатор {
public:
    virtual ~ИАрендатор() = default;
    struct Бот {
        БотНомер номер = 0;
        bool новый = false;  // a new epoch: its records may have changed under another server
    };
    // Plays these bots: their leases are this server's now.
    [[nodiscard]] virtual Задача<void> Взять(std::vector<Бот> боты) = 0;
    // Stops these bots at once: their leases may pass to another server.
    virtual void Остановить(const std::vector<БотНомер>& боты) = 0;
    // Which of its bots to give away first, up to n.
    virtual std::vector<БотНомер> КОтдаче(std::size_t n) = 0;
    // Leases were given back (the other servers may claim them now).
    virtual void Отданы() {}
};

// The lease's own timing, in real time at any time scale: the expiry is on the database's
// clock, and the stop before it must be measured in the same seconds. стоп < срок, with room
// for the stop itself; a step every продление.
struct ВремяАренды {
    std::chrono::milliseconds продление{10'000}, срок{30'000}, стоп{20'000};
};

class Аренды {
public:
    Аренды(ИСервер* серв, ХранилищеPg& хран, ИАрендатор& арендатор, std::int64_t предел, ВремяАренды время = {});
    ~Аренды();
    // The first step (this server's name, the leases it held before a restart); then a step
    // every 10 s in the background until the server stops.
    [[nodiscard]] Задача<void> Пуск();
    // The epoch of the bot's lease while this server holds it, 0 otherwise (the store's fence).
    std::int64_t Эпоха(БотНомер бот) const;
    // Whether this server may play the bot now: it holds the lease and renewed it in time.
    bool Играет(БотНомер бот) const;
    // A lease this server's own add of a bot gave it.
    void Принять(БотНомер бот, std::int64_t эпоха, std::chrono::steady_clock::time_point отправлено);
    // The bot leaves the farm: its lease row goes with the removal's transaction.
    void Забыть(БотНомер бот);
    // Takes the lease of a bot that no live server holds (an operator's action on it).
    [[nodiscard]] Задача<Рез<>> Занять(БотНомер бот);
    // A step now (another server gave this one a bot).
    void ШагСейчас();
    std::vector<СерверФермы> Серверы() const;
    std::size_t Держит() const;
    const ВремяАренды& Время() const;

    struct Данные;

private:
    std::shared_ptr<Данные> д_;
};

}  // namespace zv
