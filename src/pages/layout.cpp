/*
 * Decides from the bots' readings when a scene's page has stopped being readable, and holds the
 * bots back until it reads again. Чтение records each result and sets or ends the scene's mark;
 * Очередь lets a bot through or makes it wait on the mark's context, which Чтение cancels when the
 * mark ends. Both work on сцены_ under блок_, while waits, page keeping and events stay outside
 * it. Marks and their next tries go to the store, and the constructor loads them back.
 */
#include "pages/layout.hpp"

#include "pages/scenes.hpp"

#include <nlohmann/json.hpp>

namespace zv {
namespace {

constexpr const char* кКлюч = "/layout/marks";
constexpr Длит кРазбросСледующих = 60s;

}  // namespace

Разметка::Разметка(ИСервер* серв, std::unique_ptr<ХранительСтраниц> страницы)
    : серв_(серв), страницы_(std::move(страницы)) {
    загрузить();
}

Разметка::~Разметка() = default;

void Разметка::загрузить() {
    auto з = серв_->Хранилище().Получ(кКлюч);
    if (!з) return;
    // Text that does not parse gives a discarded value instead of an exception; that is not an
    // object, so the start goes on without marks.
    auto j = nlohmann::json::parse(*з, nullptr, false);
    if (!j.is_object()) return;
    const auto сейчас = Часы::СейчасМс();
    for (const auto& [имя, о] : j.items()) {
        if (!о.is_object()) continue;
        auto& с = сцены_[имя];
        с.отмечена = true;
        // A clock that starts anew with the process (a time scale) may stand before the kept
        // times: the next try is never more than the window away.
        с.отметка = {имя, о.value("bots", 0), std::min(о.value("since", сейчас), сейчас)};
        // A stored try 25 minutes ahead is cut to 10; one already past stays, so the first bot
        // allowed to probe goes at once.
        с.пробаМс = std::min(о.value("probe", сейчас), сейчас + кОкноРазметкиМс);
        с.волна = серв_->Контекст().Дочерний();
        лог_.Внимание("Разметка.загрузить(): игра изменила страницу: {}, с прошлого запуска\n", имя);
    }
}

// Rewrites the whole object, so a scene whose mark has ended leaves the store by being left out
// here.
void Разметка::сохранить() {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [имя, с] : сцены_)
        if (с.отмечена) j[имя] = {{"bots", с.отметка.ботов}, {"since", с.отметка.сМс}, {"probe", с.пробаМс}};
    if (серв_->Хранилище().Открыто()) (void)серв_->Хранилище().Уст(кКлюч, j.dump());
}

// Drops bots silent for over ten minutes, then counts the rest: читали takes them all, ботов those
// with a part still missed. 3 misses among 15 readers make a mark (3 * 5 >= 15), among 16 they do
// not.
bool Разметка::стоитОтметить(Сцена& с, std::int64_t сейчас, int& ботов) {
    int читали = 0;
    ботов = 0;
    for (auto it = с.боты.begin(); it != с.боты.end();) {
        if (сейчас - it->second.мс > кОкноРазметкиМс) {
            it = с.боты.erase(it);
            continue;
        }
        ++читали;
        if (!it->second.промахи.empty()) ++ботов;
        ++it;
    }
    return ботов >= кМинБотовРазметки && ботов * кДоляБотовРазметки >= читали;
}

void Разметка::Чтение(ИБот& бот, const std::string& место, const std::string& что, const Страница& стр) {
    const auto сцена = СценаМеста(место);
    const auto сейчас = Часы::СейчасМс();
    bool начало = false, конец = false;
    int ботов = 0, читали = 0;
    {
        std::lock_guard з(блок_);
        auto it = сцены_.find(сцена);
        if (it == сцены_.end()) it = сцены_.emplace(std::string(сцена), Сцена{}).first;
        auto& с = it->second;
        auto& б = с.боты[бот.Номер()];
        б.мс = сейчас;
        // Clears only the part that read: the bot still counts as missing while another part of
        // the scene is in its set.
        if (что.empty()) б.промахи.erase(место);
        else б.промахи.insert(место);
        // Only the scene's own judgement of a page it has just taken ends a mark: a part's reader
        // may judge lines the scene took long ago (or none, while it waited for its turn).
        if (с.отмечена && что.empty() && место == сцена) {
            с.отмечена = false;
            с.волна.Отменить();
            конец = true;
            сохранить();
        } else if (!с.отмечена && !что.empty() && стоитОтметить(с, сейчас, ботов)) {
            с.отмечена = true;
            с.отметка = {std::string(сцена), ботов, сейчас};
            с.пробаМс = сейчас + кОкноРазметкиМс;
            с.волна = серв_->Контекст().Дочерний();
            // стоитОтметить has just erased the stale bots, so the size is the number that read
            // within the window.
            читали = static_cast<int>(с.боты.size());
            начало = true;
            сохранить();
        }
    }
    // Done for a marked scene too; the keeper itself limits pages to one an hour per bot and
    // scene.
    if (!что.empty())
        if (const auto* о = НайтиСцену(сцена)) страницы_->Сохранить(бот, *о, стр);
    auto* события = серв_->События();
    if (начало) {
        лог_.Внимание("Разметка.Чтение(): игра изменила страницу: {} (не читается у {} ботов из {}: {}), "
                      "её пробует один бот раз в 10 минут\n",
                      сцена, ботов, читали, что);
        if (события) события->Записать(0, "", "layout", "игра изменила страницу: " + std::string(сцена));
    }
    if (конец) {
        лог_.Инфо("Разметка.Чтение(): страница снова читается: {} (бот {}), остальные боты идут следом\n", сцена,
                  бот.Имя());
        if (события) события->Записать(0, "", "layout_ok", "страница снова читается: " + std::string(сцена));
    }
}

Задача<bool> Разметка::Очередь(ИБот& бот, const std::string& сцена, zv::Контекст кнт, bool пробовать) {
    for (;;) {
        if (кнт.Завершён()) co_return false;
        bool можно = false;
        zv::Контекст волна;
        std::int64_t ждать = 0;
        {
            std::lock_guard з(блок_);
            auto it = сцены_.find(сцена);
            const auto сейчас = Часы::СейчасМс();
            if (it == сцены_.end() || !it->second.отмечена) {
                можно = true;
            } else if (пробовать && сейчас >= it->second.пробаМс) {
                // Moving the time on under the lock gives the turn to one bot: the next to look
                // finds it ten minutes ahead and waits.
                it->second.пробаМс = сейчас + кОкноРазметкиМс;
                сохранить();
                можно = true;
            } else {
                волна = it->second.волна;
                ждать = пробовать ? it->second.пробаМс - сейчас : кОкноРазметкиМс;
            }
        }
        if (можно) co_return true;
        // Wakes at the turn, at the mark's end, or when the caller's context ends.
        auto ожидание = волна.Дочерний();
        // Cancels only this caller's child context; волна is shared by the other bots waiting on
        // the same mark.
        auto подписка = кнт.ПриОтмене([ожидание] { ожидание.Отменить(); });
        (void)co_await Ждать(ожидание, Длит(ждать));
        if (кнт.Завершён()) co_return false;
        // With neither context ended the time ran out, so the loop looks again: of several bots
        // waking for one turn, the first takes it.
        if (волна.Завершён()) {
            // The mark is over: the waiting bots follow, spread so that they do not all come at once.
            const bool дождался = co_await Ждать(кнт, СлучайноеСмещение(кРазбросСледующих));
            co_return дождался;
        }
    }
}

std::vector<ОтметкаРазметки> Разметка::Отметки() {
    std::lock_guard з(блок_);
    std::vector<ОтметкаРазметки> р;
    for (const auto& [имя, с] : сцены_)
        if (с.отмечена) р.push_back(с.отметка);
    std::sort(р.begin(), р.end(), [](const auto& а, const auto& б) { return а.сМс < б.сМс; });
    return р;
}

}  // namespace zv
