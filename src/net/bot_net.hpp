// The bot's network side: its HTTP client and cookie list, the page fetcher and the login.
#pragma once
#include "runtime/sync.hpp"
#include "types/types.hpp"

#include <functional>
#include <memory>

namespace zv {

class ЧасыИгры;

// The farm's load: the logins of the bots loaded at start come first. A loaded bot whose walk
// succeeded goes online (and its scenes fetch pages) once every loaded bot's first walk has
// ended, at most кДольшеЖдать later, so that the farm's first pages do not hold up the walks
// still to come; then after a random part of кРазброс, so that they spread.
class ВходыЗагрузки {
public:
    static constexpr Длит кДольшеЖдать = std::chrono::minutes(2);
    static constexpr Длит кРазброс = std::chrono::minutes(1);
    // One more loaded bot whose first walk is to come.
    void Ждёт() { ++ждут_; }
    // Every bot of the load is counted.
    void Загружены();
    // A loaded bot's first walk has ended (or the bot ended before it).
    void Отметить();
    // Until the load's logins are over (at most кДольшеЖдать) and the random part of кРазброс
    // after, or until кнт ends.
    Задача<void> Дождаться(zv::Контекст кнт);

private:
    std::size_t ждут_ = 0;
    bool загружены_ = false;
    ОчередьСиг путь_{1};  // closed when the load's logins are over
};

// The network side as its bot drives it: the login walk, and the wait for the next one.
class БотСетьВход : public ИБотСеть {
public:
    // The login walk, ended by a look at the hangar; after the first walk it starts from an
    // empty jar. Page fetches wait while it runs.
    [[nodiscard]] virtual Задача<Рез<>> Войти() = 0;
    // Why the last walk failed (нет after a good one).
    virtual ПричинаВхода Причина() const = 0;
    // Completes when a new login is asked for (true) or к has ended (false).
    [[nodiscard]] virtual Задача<bool> ЖдатьВхода(zv::Контекст к) = 0;
    // The same without a task: f runs once a new login is asked for; an empty f drops the wait.
    virtual void ПриВходе(std::function<void()> f) = 0;
    // Asks for a new login now (the operator's).
    virtual void ВойтиСейчас() = 0;
    // The next walk is this loaded bot's first: its success goes online after the load's
    // logins. nullptr: the bot ends without that walk.
    virtual void ПриЗагрузке(std::shared_ptr<ВходыЗагрузки> входы) = 0;
    // Every request from now on goes through the proxy адрес (empty: directly); the
    // connections made another way are closed.
    virtual void Прокси(std::string адрес) = 0;
    // The bot's hours of play (null: always); the fetches and logins waiting for them look again.
    virtual void ЧасыУст(std::shared_ptr<const ЧасыИгры> часы) = 0;
    // Outside the bot's hours it sends nothing: this completes once they have opened and a
    // random part of кРазбросПробуждения has passed (true), or when the network ends (false).
    // Every page fetch passes it, and so does every login walk but the add's check.
    [[nodiscard]] virtual Задача<bool> ЖдатьЧасов() = 0;
    // So that a farm's accounts do not wake together.
    static constexpr Длит кРазбросПробуждения = std::chrono::minutes(15);
};

// The key of a bot's saved game session (its cookie jar), beside its record.
std::string КлючСессии(БотНомер номер);
// The key of a bot's proxy address, beside its record (absent: it connects directly).
inline constexpr std::string_view кПрефиксПрокси = "/proxy/";
std::string КлючПрокси(БотНомер номер);

// The network side of бот, not yet logged in.
std::unique_ptr<БотСетьВход> НовЗелБотСеть(ИБот* бот);

}  // namespace zv
