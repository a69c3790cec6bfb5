#include "angar/missions.hpp"

#include "net/arena_net.hpp"

#include <vector>

namespace zv {
namespace {

constexpr std::string_view кНаградаНачало = "<a class=\"simple-but border\" href=\"";
constexpr std::string_view кНаградаКонец = "\"><span><span>Получить награду</span></span></a>";
constexpr std::string_view кНаграда = ">Получить награду<";
constexpr std::string_view кЗащита = ".ILinkListener-missions-cc-0-c-awardLink";

std::string адрес(std::string_view ссылка) { return Настр().игра + "/missions/" + std::string(ссылка); }

}  // namespace

const std::vector<МиссияНаграда>& Миссии::Таблица() {
    static const std::vector<МиссияНаграда> т = {
        {"сражениеНаступление", "Проведи одно наступательное сражение<br/>", 23, кНаграда},
        {"проведиВойну", "Проведи одну войну<br/>", 23, кНаграда},
        {"battle5Fiting", "Проведи 5 боев<br/>", 23, кНаграда},
        {"battle6win", "Победи 6 раз подряд<br/>", 25, кНаграда},
        {"battle10Fiting", "Уничтожь в бою 10 танков<br/>", 23, кНаграда},
        {"battleDogFyting", "Проведи одну схватку<br/>", 23, кНаграда},
        {"makeResource", "Произведи на базе 10 ресурсов<br/>", 23, кНаграда},
        {"kill3tanks", "Уничтожь в бою 3 танка<br/>", 23, кНаграда},
        {"топливоДив", "Получи топливо в дивизии<br/>", 19, ">Получить награду</"},
        {"upMan", "Прокачай экипаж на 100 опыта экипажа<br/>", 23, кНаграда},
    };
    return т;
}

const ОписаниеСцены& ОписаниеМиссий() {
    using В = МеткаСцены::Вид;
    static const ОписаниеСцены о = [] {
        ОписаниеСцены о{.имя = "Миссии", .код = "missions", .путь = "/missions/", .контроль = "<title>Миссии</title>"};
        auto защита = МеткаЕсли("награда: оборона", std::string(кЗащита), В::ссылка, std::string(кНаградаНачало),
                                std::string(кНаградаКонец));
        защита.обрезка = true;
        о.метки.push_back(std::move(защита));
        for (const auto& м : Миссии::Таблица()) {
            const std::string миссия(текст::Обрезать(м.текст, "", "<br/>"));
            о.метки.push_back(МеткаЕсли(миссия, std::string(м.текст)));
            о.метки.push_back(Ниже(МеткаЕсли("награда: " + миссия, std::string(м.метка), В::ссылка,
                                             std::string(кНаградаНачало), std::string(кНаградаКонец)),
                                   std::string(м.текст), static_cast<int>(м.ниже)));
        }
        return о;
    }();
    return о;
}

Миссии::Миссии(ИБот* бот)
    : Арена(бот, ОписаниеМиссий()), сеть_(НовАренаСеть(this, Настр().игра + ОписаниеМиссий().путь)),
      кнтБота_(бот->Контекст()) {}

Рез<std::shared_ptr<Миссии>> НовМиссии(ИБот* бот) {
    if (!бот) return Ош("НовМиссии(): ИБот == nil");
    return std::make_shared<Миссии>(бот);
}

// A pass 5 seconds after the start, then one a minute; the loop holds the scene and ends with
// the bot, so a stopped bot leaves nothing behind.
void Миссии::Пуск() {
    Повторять(кнтБота_, 5s, [сам = shared_from_this()] { return сам->проход(); });
}

// Between passes the scene keeps of its page only the lines a pass reads (the next one reads
// them again should its fetch fail) and lets the body go.
Задача<std::optional<Длит>> Миссии::проход() {
    co_await проверНаграда();
    const auto строки = СписПолучить();
    (void)строки.ПерваяС(кЗащита);
    for (const auto& м : Таблица())
        if (const auto i = строки.Найти(м.текст); i >= 0) (void)строки.Строка(static_cast<std::size_t>(i) + м.ниже);
    СтрОставить();
    co_return 60s;
}

Задача<void> Миссии::проверНаграда() {
    co_await сражениеЗащита();
    for (const auto& м : Таблица()) {
        // Only the first mission check reloads a scene that has no lines at all.
        if (&м == &Таблица().front() && СписПолучить().empty()) co_await сеть_->Обновить();
        co_await проверитьМиссию(м);
    }
}

Задача<void> Миссии::сражениеЗащита() {
    co_await сеть_->Обновить();
    const auto строки = СписПолучить();
    const auto строка = строки.ПерваяС(кЗащита);
    if (строка.empty()) co_return;
    co_await получить(std::string(текст::Обрезать(строка, кНаградаНачало, кНаградаКонец)), "защита");
}

// A mission is judged by the first line holding its text and the line exactly м.ниже below it;
// a page that ends before that line has nothing to claim for it.
Задача<void> Миссии::проверитьМиссию(МиссияНаграда м) {
    const auto строки = СписПолучить();
    const auto i = строки.Найти(м.текст);
    if (i < 0) co_return;
    const auto где = static_cast<std::size_t>(i) + м.ниже;
    if (где >= строки.size()) co_return;
    const auto строка = строки[где];
    std::string_view ссылка;
    if (строка.find(м.метка) == std::string_view::npos ||
        !текст::Вырезать(строка, кНаградаНачало, кНаградаКонец, ссылка))
        co_return;
    co_await получить(std::string(ссылка), std::string(текст::Обрезать(м.текст, "", "<br/>")));
}

// Nothing is logged: a failed fetch or a refused page only ends this check. A claim the game
// answered goes to the operator's events.
Задача<void> Миссии::получить(std::string ссылка, std::string миссия) {
    auto ответ = co_await сеть_->Get(адрес(ссылка));
    if (!ответ) co_return;
    (void)СтрОбновить(std::move(*ответ));
    СобытиеБота(Бот(), "reward", "миссия: " + миссия);
}

}  // namespace zv
