// The page fetcher of one bot and its traffic statistics.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

class HttpКлиент;
class АсинхМьютекс;

// The agent of every request a bot sends: the one the game knows from its browsers.
inline constexpr const char* кАгентБраузера = "Mozilla Firefox 106.1";
// The title of the game's page for a lapsed session.
inline constexpr std::string_view кТитулПаузы = "<title>Вы сделали слишком большую паузу</title>";

// блок, when given, is the lock of the bot's client that the login walk also takes.
std::unique_ptr<ИВебВоркер> НовВебВоркер(ИБотСеть* botNet, HttpКлиент* conn, АсинхМьютекс* блок = nullptr);

// Traffic statistics: counters and the five-minute report on the log.
class СетьСтата {
public:
    virtual ~СетьСтата() = default;
    virtual void AddByte(std::int64_t n) = 0;
    virtual void IncErr() = 0;
};
// Starts the ticker and the reporter; they end with the network context.
std::shared_ptr<СетьСтата> НовСетьСтата(ИБотСеть* botNet);

}  // namespace zv
