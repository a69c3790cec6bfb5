// The operator's web server: one HTTP application on the process loop, with the form
// endpoints, the static files, the web API and the GUI pages.
#pragma once
#include "types/types.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zv {

class ВебПрил;

// What the API and the GUI need of the web server.
class ИВебСервер {
public:
    virtual ~ИВебСервер() = default;
    virtual ИСервер& Сервер() = 0;
    // The one HTTP application of the process, the very one that listens.
    virtual ВебПрил& Файбер() = 0;
};

struct ВебОпции {
    std::string каталог = "./web";           // holds tmpl/ and static/
    // Nothing the forms take comes near it; a larger body closes the connection unread.
    std::uint64_t лимитТела = 1 << 20;       // request body limit, bytes
    std::size_t соединений = 0;              // connections at once; 0: from the descriptor limit
    std::chrono::milliseconds периодСписка{1000};  // the bot list is made anew once this old
    // A list this old (no one asked for a while) is not answered: a new one is made at once.
    std::chrono::milliseconds давностьСписка{3000};
    // "/bot/stat" waits this long at most for a refresh of the bot's hangar (real time, like a
    // network limit), then answers what is known.
    std::chrono::milliseconds ждатьОбновления{500};
};

// Connections at once for a descriptor limit: a quarter of it, so that the bots' own
// connections and the store always find descriptors, and never more than 4096.
std::size_t СоединенийПоЛимиту(std::uint64_t лимитФайлов);

class СервВеб : public ИВебСервер {
public:
    // Chooses the port from STAGE and listens in the background on ZELVARK_WEB_ADDR; an unknown
    // STAGE ends the process with its "ПАНИК" line.
    virtual void Пуск() = 0;
    virtual const std::string& Порт() const = 0;
    // Listens on адрес ("" for every IPv4 address) and порт (0: a free one; Порт() tells which
    // once it is open). готово runs once the listener is open or has failed. Пуск uses it; tests
    // call it directly. Only once per server.
    virtual void Слушать(std::string адрес, std::uint16_t порт, std::function<void(Рез<>)> готово) = 0;
};

std::unique_ptr<СервВеб> НовСервВеб(ИСервер* серв, ВебОпции опции = {});

// The web port of a STAGE value, or empty for an unknown one.
std::string ПортПоStage(const char* stage);

}  // namespace zv
