#include "web/web_actions.hpp"

#include "web/web_app.hpp"
#include "web/web_body.hpp"
#include "web/web_figures.hpp"
#include "web/web_session.hpp"
#include "web/web_words.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace zv {
namespace {

// A request names at most this many bots: more than any farm holds.
constexpr std::size_t кБотовЗаРаз = 100'000;

ИтогДействия сделано(std::string слова) { return {"done", std::move(слова)}; }
ИтогДействия нечего(std::string слова) { return {"skipped", std::move(слова)}; }
ИтогДействия неУдалось(const Ошибка& о) {
    Логгер("ВебГуи").Ошибка("ВебГуи.действие(): ош=\n\t{}\n", о.текст);
    return {"failed", ПростымиСловами(о.текст)};
}

Ответ отказ(std::string слова) { return Ответ::Json({{"error", std::move(слова)}}); }

// One bot's outcome and the whole answer, as JSON.
nlohmann::json итогJson(std::int64_t н, std::string имя, const ИтогДействия& и) {
    return {{"number", н}, {"name", std::move(имя)}, {"result", и.итог}, {"text", и.слова}};
}
Ответ ответJson(const std::string& что, nlohmann::json итоги, std::map<std::string, int>& счёт) {
    return Ответ::Json({{"action", что}, {"results", std::move(итоги)}, {"done", счёт["done"]},
                        {"skipped", счёт["skipped"]}, {"failed", счёт["failed"]}});
}

// Warning: a coroutine of its own rather than a lambda coroutine; g++ 12 mishandles their captures.
Задача<Ответ> действие(ИСервер* серв, Запрос з) {
    const auto тип = з.Заг(restinio::http_field::content_type);
    if (тип.find("application/json") == std::string::npos)
        co_return отказ("Действие не выполнено: запрос должен быть в JSON. Обновите страницу и попробуйте снова.");
    auto тело = РазобратьJson(з.Тело());
    if (!тело || !тело->is_object())
        co_return отказ("Действие не выполнено: запрос не разобран. Обновите страницу и попробуйте снова.");
    const auto& j = *тело;
    const std::string что = j.value("action", nlohmann::json()).is_string() ? j["action"].get<std::string>() : "";
    static const std::set<std::string, std::less<>> кДействия = {"stop", "start", "auto_on", "auto_off", "relogin", "remove"};
    if (!кДействия.contains(что))
        co_return отказ("Действие не выполнено: такого действия нет. Выберите одно из кнопок списка.");

    // The bots: the numbers given, or every bot of one health as it is now.
    auto& ферма = серв->ServBots();
    std::vector<std::int64_t> номера;
    std::map<std::int64_t, std::shared_ptr<ИБот>> боты;
    if (auto it = j.find("numbers"); it != j.end()) {
        if (!it->is_array() || it->size() > кБотовЗаРаз)
            co_return отказ("Действие не выполнено: номера ботов не разобраны. Обновите страницу и попробуйте снова.");
        for (const auto& н : *it) {
            if (!н.is_number_integer()) co_return отказ("Действие не выполнено: номер бота не число. Обновите страницу.");
            номера.push_back(н.get<std::int64_t>());
        }
    } else if (auto h = j.find("health"); h != j.end() && h->is_string()) {
        for (const auto& б : фигуры::БотыПоНомерам(ферма))
            if (СнимокЗдоровья::Код(б->Здоровье().Снимок().здоровье) == h->get<std::string>()) {
                номера.push_back(б->Номер());
                боты[б->Номер()] = б;
            }
    } else {
        co_return отказ("Действие не выполнено: не выбрано ни одного бота. Отметьте ботов в списке.");
    }

    nlohmann::json итоги = nlohmann::json::array();
    std::map<std::string, int> счёт;
    std::set<std::int64_t> были;
    for (const auto н : номера) {
        if (!были.insert(н).second) continue;
        auto бот = боты.contains(н) ? боты[н] : (н > 0 ? ферма.Get(static_cast<БотНомер>(н)) : nullptr);
        // Warning: g++ 12 miscompiles a co_await inside ?:, so it stands alone.
        ИтогДействия и{"failed", "Такого бота нет: обновите список."};
        if (бот) и = co_await СделатьСБотом(*серв, бот, что);
        ++счёт[и.итог];
        итоги.push_back(итогJson(н, бот ? бот->Имя() : std::string(), и));
    }
    Логгер("ВебГуи").Инфо("ВебГуи.действие(): {} ботов {}: сделано {}, нечего делать {}, не удалось {}\n", что,
                          итоги.size(), счёт["done"], счёт["skipped"], счёт["failed"]);
    co_return ответJson(что, std::move(итоги), счёт);
}

}  // namespace

Задача<ИтогДействия> СделатьСБотом(ИСервер& серв, std::shared_ptr<ИБот> бот, std::string_view что) {
    // A bot another server of the farm plays: done there, answered from there.
    if (auto там = co_await серв.ServBots().Передать(бот->Номер(), std::string(что), {})) {
        if (!*там) co_return неУдалось(там->error());
        co_return сделано(**там);
    }
    const auto с = бот->Здоровье().Снимок();
    if (что == "stop") {
        if (с.оператором) co_return нечего("Уже остановлен.");
        бот->Закончить();
        co_return сделано("Остановлен.");
    }
    if (что == "start") {
        if (!бот->Контекст().Завершён() && бот->ЕслиПуск()) co_return нечего("Уже запущен.");
        auto р = co_await серв.ServBots().Перезапустить(бот->Номер());
        if (!р) co_return неУдалось(р.error());
        co_return сделано("Запускается.");
    }
    if (что == "auto_on" || что == "auto_off") {
        const bool вкл = что == "auto_on";
        if (бот->АвтоИграЕсли() == вкл) co_return нечего(вкл ? "Автозапуск уже включён." : "Автозапуск уже выключен.");
        if (вкл) бот->АвтоИграУст();
        else бот->АвтоИграСброс();
        co_return сделано(вкл ? "Автозапуск включён." : "Автозапуск выключен.");
    }
    if (что == "relogin") {
        if (бот->Контекст().Завершён()) co_return нечего("Остановлен: сначала запустите его.");
        бот->ВойтиСейчас();
        co_return сделано("Входит в игру заново.");
    }
    if (что == "remove") {
        auto р = co_await серв.ServBots().Удалить(бот->Номер());
        if (!р) co_return неУдалось(р.error());
        co_return сделано("Удалён.");
    }
    co_return ИтогДействия{"failed", "Такого действия нет."};
}

void ПодключитьДействия(ИВебСервер* вс) {
    ИСервер* серв = &вс->Сервер();
    вс->Файбер().PostЖдать("/api/bots/action", СВходомЖдать([серв](Запрос з) { return действие(серв, std::move(з)); }));
}

}  // namespace zv
