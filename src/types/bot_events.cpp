#include "types/types.hpp"

namespace zv {

void СобытиеБота(ИБот& бот, std::string_view вид, std::string текст) {
    if (auto* с = бот.Сервер().События()) с->Записать(бот.Номер(), бот.Имя(), std::string(вид), std::move(текст));
    // A login refused or taken again changes the kept mark of a refused password.
    if (вид == "login" || вид == "login_failed")
        if (auto* ц = бот.Сервер().Цифры()) ц->Заметить(бот);
}

}  // namespace zv
