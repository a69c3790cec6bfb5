// The page fetcher of one bot and its traffic statistics.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

class HttpКлиент;

std::unique_ptr<ИВебВоркер> НовВебВоркер(ИБотСеть* botNet, HttpКлиент* conn);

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
