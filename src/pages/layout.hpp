// The farm's watch over the game's page layouts. A scene whose page did not read for at least a
// fifth of the bots that read it (and at least 3) within ten minutes is marked "игра изменила
// страницу: <scene>" once: an event, a log line, the banner, the alert; while the mark lasts one
// bot of the farm tries the scene every ten minutes and the others wait, and the mark ends (an
// event too) as soon as a bot's scene takes a page that reads. Marks are kept in the store
// across restarts.
#pragma once
#include "pages/kept.hpp"
#include "types/types.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace zv {

inline constexpr std::int64_t кОкноРазметкиМс = 10 * 60 * 1000;  // the window and the probes' pace
inline constexpr int кМинБотовРазметки = 3;
inline constexpr int кДоляБотовРазметки = 5;  // at least one bot in this many

class Разметка final : public ИРазметка {
public:
    // Loads the marks kept in серв's store; страницы keeps the pages that did not read.
    Разметка(ИСервер* серв, std::unique_ptr<ХранительСтраниц> страницы);
    ~Разметка() override;

    void Чтение(ИБот& бот, const std::string& место, const std::string& что, const Страница& стр) override;
    Задача<bool> Очередь(ИБот& бот, const std::string& сцена, zv::Контекст кнт, bool пробовать) override;
    std::vector<ОтметкаРазметки> Отметки() override;

    ХранительСтраниц* Страницы() override { return страницы_.get(); }

private:
    struct Бот {
        std::int64_t мс = 0;          // its last reading of the scene
        std::set<std::string> промахи;  // the parts of the scene its last readings missed
    };
    struct Сцена {
        std::unordered_map<БотНомер, Бот> боты;  // read at every page: no tree walk over a farm
        bool отмечена = false;
        ОтметкаРазметки отметка;
        std::int64_t пробаМс = 0;  // when the next bot may try the marked scene
        zv::Контекст волна;        // ends with the mark: the waiting bots go on
    };
    // Under блок_: whether the scene's readings are worth a mark now.
    bool стоитОтметить(Сцена& с, std::int64_t сейчас, int& ботов);
    void сохранить();  // under блок_
    void загрузить();

    ИСервер* серв_;
    std::unique_ptr<ХранительСтраниц> страницы_;
    std::mutex блок_;
    std::map<std::string, Сцена, std::less<>> сцены_;
    Логгер лог_{"Разметка"};
};

}  // namespace zv
