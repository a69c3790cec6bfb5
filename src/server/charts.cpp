#include "server/charts.hpp"

#include "types/metrics.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>

namespace zv {
namespace {

constexpr std::string_view кПрефикс = "/chart/";

std::string ключ(std::int64_t сек) { return fmt::format("{}{:012d}", кПрефикс, сек); }

nlohmann::json вJson(const ТочкаГрафика& т) {
    return {т.золото, т.серебро, т.играют, т.сбоят, т.стоят, т.запросов, т.ошибок, т.старт ? 1 : 0};
}

}  // namespace

struct Графики::Данные {
    ИСервер* серв;
    std::mutex блок;
    std::deque<ТочкаГрафика> точки;  // oldest first
    std::int64_t запросовБыло = 0, ошибокБыло = 0;
    bool первая = true;
};

Графики::Графики(ИСервер* серв) : д_(std::make_unique<Данные>()) {
    д_->серв = серв;
    auto& хран = серв->Хранилище();
    auto ключи = хран.Найти(std::string(кПрефикс));
    if (!ключи) return;
    for (const auto& к : *ключи) {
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
            д_->точки.push_back(т);
        } catch (const std::exception&) {
        }
    }
}

Графики::~Графики() = default;

void Графики::Пуск() {
    Запустить([](Графики* г, zv::Контекст кнт) -> Задача<void> {
        for (;;) {
            const bool дождался = co_await Ждать(кнт, 60s);
            if (!дождался) co_return;
            г->Отметить();
        }
    }(this, д_->серв->Контекст()));
}

void Графики::Отметить() {
    auto& д = *д_;
    ТочкаГрафика т;
    т.сек = Часы::СейчасМс() / 1000;
    for (const auto& бот : д.серв->ServBots().ListBot()) {
        auto& ангар = бот->Ангар();
        if (auto з = ангар.Золото()) т.золото += з->Получ();
        if (auto с = ангар.СереброВсего()) т.серебро += с->Получ();
        switch (бот->Здоровье().Снимок().здоровье) {
        case ВидЗдоровья::играет:
        case ВидЗдоровья::вход: ++т.играют; break;
        case ВидЗдоровья::остановлен: ++т.стоят; break;
        default: ++т.сбоят; break;
        }
    }
    const auto запросов = метрики::Запросов(), ошибок = метрики::Ошибок();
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

std::vector<ТочкаГрафика> Графики::Точки(std::int64_t сСек) {
    std::lock_guard з(д_->блок);
    std::vector<ТочкаГрафика> р;
    for (const auto& т : д_->точки)
        if (т.сек >= сСек) р.push_back(т);
    return р;
}

}  // namespace zv
