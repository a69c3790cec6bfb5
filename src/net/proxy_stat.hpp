// How each proxy the bots use has been doing since the server started: its last success, its
// failures and its round trip. Keyed by the proxy's address (a secret, never shown from here).
#pragma once
#include "runtime/runtime.hpp"

#include <cstdint>
#include <string>

namespace zv {

struct СтатаПрокси {
    std::int64_t успехМс = 0;    // clock ms of the last request that came back through it; 0: none
    std::int64_t отказов = 0;    // requests that failed at the proxy itself
    std::int64_t запросов = 0;   // requests sent through it
    double кругМс = 0;           // the round trip of its answered requests, a running average (real ms)
};

// One request through адрес: answered (by the game, whatever its status), or failed at the proxy
// (беда) or beyond it; время is the real time it took.
void ПроксиОтметить(const std::string& адрес, bool ответил, bool беда, std::chrono::microseconds время);
СтатаПрокси ПроксиСтата(const std::string& адрес);

}  // namespace zv
