/*
 * Forwards a bot's event to События(), dropping it when that is null.
 */
#include "types/types.hpp"

namespace zv {

void СобытиеБота(ИБот& бот, std::string_view вид, std::string текст) {
    if (auto* с = бот.Сервер().События()) с->Записать(бот.Номер(), бот.Имя(), std::string(вид), std::move(текст));
}

}  // namespace zv
