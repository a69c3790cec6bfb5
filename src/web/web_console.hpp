// The operator's console over the whole farm: the bot list sent once and then only what
// changed, the farm at a glance, adding many bots at once, and the events and charts pages.
#pragma once
#include "web/web_server.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Registers the console's pages and routes on the web server's application.
void ПодключитьКонсоль(ИВебСервер* вс);

// The words for a game's state name ("режим_работа" → "работает"); unknown names as they are.
// The one table of these words: the pages get it from "/api/words".
std::string_view СловаСостояния(std::string_view имя);
// The whole table as a JSON object, name → words.
std::string СловаСостоянийJson();

// What the bot does now, in a few words; empty while nothing is known. The one place that
// says it: add the battle's and the other buildings' states here. Without отсчёт, a wait for
// the battle leaves out its countdown (the list sends it as a deadline).
std::string ЗанятиеБота(ИБот& бот, bool отсчёт = true);

// Below this the fuel is marked low (once the hangar has been read).
inline constexpr std::int64_t кМалоТоплива = 30;
// Above this mean time of a game request (seconds) the site counts as slow.
inline constexpr double кМедленныйСайтСек = 2.0;

// The game site's state for the operator: "up", "slow", "partly", "down" or "unknown", from
// the farm's state ("up", "partly", "down", "unknown") and the mean request time.
std::string_view СостояниеСайта(std::string_view поБотам, double средняяСек);

// The bot list as the list page reads it. The rows are read from the bots at most once per
// период of the clock (and whenever the farm's size changed), so however many pages ask, the
// bots are read the same few times; an answer then costs only the rows it sends.
// Warning: loop thread only.
class ЛентаБотов {
public:
    explicit ЛентаБотов(ИБотоФерма& ферма, Длит период = 1s);
    ~ЛентаБотов();

    // The JSON answer for a page that holds the version since ("" for none): every row, or
    // the rows changed since then and the numbers removed, with the farm at a glance.
    // A version of another server run, or one too old, gets every row. Its "now" is the time
    // the rows were read, so that answers between two readings are alike for the same since.
    std::string Ответ(std::string_view since);
    // One page of the rows that match: health a health code ("problems": any trouble; "" every
    // bot), q a part of the name (letters of any case), page from 1, per rows a page. Every row
    // of the page each time, with how many matched.
    std::string Отбор(std::string_view health, std::string_view q, std::size_t page, std::size_t per);

    // Reads the rows again when they are a period old or the farm's size changed.
    void ЕслиПора();
    // The readings so far: an answer kept from this reading stays right until the next.
    std::uint64_t Чтений() const { return чтений_; }

private:
    struct Ряд;
    struct Цифры;
    struct Удалён {
        std::int64_t номер;
        std::uint64_t версия;
    };
    void обновить();
    // The bot's row JSON into буфер_; its figures for the farm's totals.
    Цифры прочесть(ИБот& бот, Ряд& ряд);
    // The row of a number whose record is gone (it stays in the list until the operator
    // forgets it) into буфер_.
    void пропавший(Ряд& ряд);

    ИБотоФерма& ферма_;
    Длит период_;
    std::int64_t эпоха_;              // tells this server run's versions from another's
    std::int64_t прочитаноМс_ = -1;   // clock ms of the last reading
    std::uint64_t чтений_ = 0;
    std::uint64_t версия_ = 0;
    std::uint64_t полнаяОт_ = 0;      // a since below this cannot be answered with changes
    std::vector<Ряд> ряды_;           // by ascending number
    std::size_t пропавших_ = 0;       // rows of numbers whose records are gone
    std::vector<Удалён> удалённые_;   // oldest first, bounded
    std::string сводка_;              // the farm at a glance, JSON
    std::string буфер_;               // one row's JSON while it is read
    std::string занятие_;             // one row's doing while it is read
};

}  // namespace zv
