// Empty answers of the events and chart routes, so that their pages can be opened before the
// store's events journal and chart points are there. Goes when those routes come.
#include "web/web_app.hpp"
#include "web/web_server.hpp"
#include "web/web_session.hpp"

namespace zv {

void ПодключитьЛентуЗаглушку(ИВебСервер* вс) {
    auto& прил = вс->Файбер();
    прил.Get("/api/events", СВходом([](const Запрос&) {
        return Ответ::Json({{"events", nlohmann::json::array()}, {"kinds", nlohmann::json::array()}});
    }));
    прил.Get("/api/chart", СВходом([](const Запрос&) {
        nlohmann::json j = nlohmann::json::object();
        for (const char* к : {"t", "gold", "silver", "playing", "failing", "stopped", "requests", "errors", "restarts"})
            j[к] = nlohmann::json::array();
        return Ответ::Json(j);
    }));
}

}  // namespace zv
