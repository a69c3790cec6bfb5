// The operator's web server: one HTTP application on the process loop.
#pragma once
#include "types/types.hpp"

#include <memory>
#include <string>

namespace zv {

class СервВеб {
public:
    virtual ~СервВеб() = default;
    // Chooses the port from STAGE and listens in the background; an unknown STAGE ends the
    // process with its "ПАНИК" line.
    virtual void Пуск() = 0;
    virtual const std::string& Порт() const = 0;
};

std::unique_ptr<СервВеб> НовСервВеб(ИСервер* серв);

// The web port of a STAGE value, or empty for an unknown one.
std::string ПортПоStage(const char* stage);

}  // namespace zv
