/*
 * Samples the farm about once a minute into a point of totals, kept both in memory and in the
 * server's store. A point is made in three steps, начать, учесть for each bot and закончить, run
 * by the task of Пуск, which yields between slices of bots, or in one go by Отметить. When a
 * five-minute slot is due, учесть also adds the bot's own point to its hour. Точки answers from
 * memory under the lock, while ТочкиБота reads the hours back from the store.
 */
#include "server/charts.hpp"

#include "types/metrics.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>

namespace zv {
namespace {

constexpr std::string_view кПрефикс = "/chart/";

// Twelve digits with leading zeros make the keys sort as numbers do: 999 and 1000 become
// 000000000999 and 000000001000.
std::string ключ(std::int64_t сек) { return fmt::format("{}{:012d}", кПрефикс, сек); }
// A bot's points of one hour: "/bot_chart/<bot>/<the hour's first second>".
std::string ключБота(БотНомер н, std::int64_t час) { return fmt::format("/bot_chart/{}/{:012d}", н, час); }

// The constructor reads these values back by position, so a new one can go only at the end, with a
// check of the length as известно has.
nlohmann::json вJson(const ТочкаГрафика& т) {
    return {т.золото, т.серебро, т.играют, т.сбоят, т.стоят, т.запросов, т.ошибок, т.старт ? 1 : 0, т.известно};
}

// One bot's points of the hour being written.
struct ЧасБота {
    std::int64_t час = 0;
    std::string имя;  // a number given again to another bot does not take its points
    std::vector<ТочкаБота> точки;
    // -1 means no count has been seen yet; a new hour leaves the field alone, so that the hour's
    // first point still has something to subtract.
    std::int64_t ошибокБыло = -1;
};

nlohmann::json вJson(const ЧасБота& ч) {
    auto т = nlohmann::json::array();
    for (const auto& п : ч.точки) т.push_back({п.сек, п.золото, п.серебро, п.топливо, п.ошибок});
    return {{"name", ч.имя}, {"points", т}};
}

}  // namespace

// блок is held for точки; the counters and the bots' hours are touched without it by the steps of
// a point, so two points must not be made at once.
struct Графики::Данные {
    ИСервер* серв;
    std::mutex блок;
    std::deque<ТочкаГрафика> точки;  // oldest first
    std::int64_t запросовБыло = 0, ошибокБыло = 0;
    bool первая = true;
    std::int64_t точкаБотаСек = 0;             // the last per-bot point's time
    std::map<БотНомер, ЧасБота> часыБотов;      // each bot's hour being written
};

Графики::Графики(ИСервер* серв) : д_(std::make_unique<Данные>()) {
    д_->серв = серв;
    auto& хран = серв->Хранилище();
    auto ключи = хран.Найти(std::string(кПрефикс));
    if (!ключи) return;
    for (const auto& к : *ключи) {
        // The loop relies on the keys coming in order: it ends at the first foreign one, and точки
        // fills oldest first, as закончить needs when it drops from the front.
        if (!к.starts_with(кПрефикс)) break;
        auto знач = хран.Получ(к);
        if (!знач) continue;
        auto j = nlohmann::json::parse(*знач, nullptr, false);
        if (!j.is_array() || j.size() < 8) continue;
        try {
            ТочкаГрафика т;
            т.сек = std::stoll(к.substr(кПрефикс.size()));
            т.золото = j[0].get<std::int64_t>();
            т.серебро = j[1].get<std::int64_t>();
            т.играют = j[2].get<std::int64_t>();
            т.сбоят = j[3].get<std::int64_t>();
            т.стоят = j[4].get<std::int64_t>();
            т.запросов = j[5].get<std::int64_t>();
            т.ошибок = j[6].get<std::int64_t>();
            т.старт = j[7].get<int>() != 0;
            // Points of the older form knew their figures when they summed any.
            т.известно = j.size() > 8 ? j[8].get<std::int64_t>() : (т.золото || т.серебро);
            д_->точки.push_back(т);
        } catch (const std::exception&) {
        }
    }
}

Графики::~Графики() = default;

void Графики::Пуск() {
    // The lambda takes its data as parameters, since those are copied into the coroutine's frame
    // while captures would die with the temporary lambda. The object itself must outlive the task.
    Запустить([](Графики* г, zv::Контекст кнт) -> Задача<void> {
        for (;;) {
            const bool дождался = co_await Ждать(кнт, 60s);
            if (!дождался) co_return;
            // A farm's bots in slices: their points are a store write each.
            auto о = г->начать();
            for (std::size_t i = 0; i < о.боты.size(); ++i) {
                // A stop here drops the point: закончить has not run, so its totals are not
                // stored. о.боты shares ownership, so a bot removed meanwhile stays valid.
                if (i > 0 && i % кБотовЗаРаз == 0 && !co_await Уступить(кнт)) co_return;
                г->учесть(о, *о.боты[i]);
            }
            г->закончить(о);
        }
    }(this, д_->серв->Контекст()));
}

void Графики::Отметить() {
    auto о = начать();
    for (const auto& бот : о.боты) учесть(о, *бот);
    закончить(о);
}

Графики::Отметка Графики::начать() {
    auto& д = *д_;
    Отметка о;
    о.т.сек = Часы::СейчасМс() / 1000;
    // точкаБотаСек is rounded down to a slot of 300 s: at 1000 it becomes 900, so the next point
    // is due from 1200 on, not 1300. It starts at 0, which makes the first call due.
    о.сБотами = о.т.сек - д.точкаБотаСек >= кТочкаБотаСек;
    if (о.сБотами) д.точкаБотаСек = о.т.сек / кТочкаБотаСек * кТочкаБотаСек;
    о.боты = д.серв->ServBots().ListBot();
    return о;
}

void Графики::учесть(Отметка& о, ИБот& бот) {
    auto& д = *д_;
    auto& т = о.т;
    // Only figures that are known count: the last known ones until a bot's first page.
    ЦифрыБота ц;
    if (auto* цифры = д.серв->Цифры()) {
        ц = цифры->Показать(бот);
    } else if (auto у = бот.Ангар().Уровень(); у && у->Получ() > 0) {
        ц.золото = бот.Ангар().Золото() ? бот.Ангар().Золото()->Получ() : 0;
        ц.серебро = бот.Ангар().СереброВсего() ? бот.Ангар().СереброВсего()->Получ() : 0;
        ц.топливо = бот.Ангар().Топливо() ? бот.Ангар().Топливо()->Получ() : 0;
        ц.мс = 1;
    }
    if (ц.мс || ц.уровень) {
        т.золото += ц.золото;
        т.серебро += ц.серебро;
        ++т.известно;
    }
    const auto снимок = бот.Здоровье().Снимок();
    if (о.сБотами) точкаБота(бот, ц, снимок.ошибок);
    switch (снимок.здоровье) {
    case ВидЗдоровья::играет:
    case ВидЗдоровья::вход: ++т.играют; break;
    case ВидЗдоровья::остановлен:
    case ВидЗдоровья::спит: ++т.стоят; break;
    default: ++т.сбоят; break;
    }
}

void Графики::закончить(Отметка& о) {
    auto& д = *д_;
    auto& т = о.т;
    // The errors are what "/metrics" counts: failed fetches and failed logins.
    const auto запросов = метрики::Запросов(), ошибок = метрики::Ошибок() + метрики::ОтказовВхода();
    // A point holds what was added since the last one: totals of 120 and then 150 give 30.
    т.запросов = запросов - д.запросовБыло;
    т.ошибок = ошибок - д.ошибокБыло;
    д.запросовБыло = запросов;
    д.ошибокБыло = ошибок;
    т.старт = std::exchange(д.первая, false);
    auto& хран = д.серв->Хранилище();
    std::lock_guard з(д.блок);
    хран.УстПозже(ключ(т.сек), вJson(т).dump());
    д.точки.push_back(т);
    while (!д.точки.empty() && д.точки.front().сек < т.сек - кГрафикиХранятсяСек) {
        хран.УдалитьПозже(ключ(д.точки.front().сек));
        д.точки.pop_front();
    }
}

void Графики::точкаБота(ИБот& бот, const ЦифрыБота& ц, std::int64_t ошибок) {
    auto& д = *д_;
    const auto н = бот.Номер();
    const auto час = д.точкаБотаСек / 3600 * 3600;
    auto& ч = д.часыБотов[н];
    if (ч.час != час || ч.имя != бот.Имя()) {
        // A new hour: the point two days older goes.
        auto& хран = д.серв->Хранилище();
        хран.УдалитьПозже(ключБота(н, час - кГрафикБотаХранитсяСек));
        ч.час = час;
        ч.имя = бот.Имя();
        ч.точки.clear();
    }
    // Errors in the five minutes; the count starts again with the bot made anew.
    const auto новых = ч.ошибокБыло < 0 || ошибок < ч.ошибокБыло ? 0 : ошибок - ч.ошибокБыло;
    ч.ошибокБыло = ошибок;
    // ошибокБыло has moved on already, so the errors of a gap are not added to the next point.
    if (!ц.мс && !ц.уровень) return;  // nothing known: a gap
    ч.точки.push_back({д.точкаБотаСек, ц.золото, ц.серебро, ц.топливо, новых});
    auto& хран = д.серв->Хранилище();
    хран.УстПозже(ключБота(н, час), вJson(ч).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<ТочкаБота> Графики::ТочкиБота(ИБот& бот, std::int64_t сСек) {
    std::vector<ТочкаБота> р;
    const auto сейчас = Часы::СейчасМс() / 1000;
    auto& хран = д_->серв->Хранилище();
    // Keys stand for whole hours, so the search starts at the hour's beginning: 7500 gives 7200,
    // and the check of т.сек below drops the points before 7500.
    for (auto час = std::max(сСек, сейчас - кГрафикБотаХранитсяСек) / 3600 * 3600; час <= сейчас; час += 3600) {
        auto знач = хран.Получ(ключБота(бот.Номер(), час));
        if (!знач) continue;
        auto j = nlohmann::json::parse(*знач, nullptr, false);
        if (!j.is_object() || j.value("name", "") != бот.Имя() || !j.contains("points")) continue;
        for (const auto& п : j["points"]) {
            if (!п.is_array() || п.size() < 5) continue;
            try {
                ТочкаБота т{п[0].get<std::int64_t>(), п[1].get<std::int64_t>(), п[2].get<std::int64_t>(),
                            п[3].get<std::int64_t>(), п[4].get<std::int64_t>()};
                if (т.сек >= сСек) р.push_back(т);
            } catch (const std::exception&) {
            }
        }
    }
    return р;
}

std::vector<ТочкаГрафика> Графики::Точки(std::int64_t сСек) {
    std::lock_guard з(д_->блок);
    std::vector<ТочкаГрафика> р;
    for (const auto& т : д_->точки)
        if (т.сек >= сСек) р.push_back(т);
    return р;
}

}  // namespace zv
