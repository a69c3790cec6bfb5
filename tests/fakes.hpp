// Fakes for scene tests: a server with an in-memory store, a bot, and a page fetcher that
// answers from a table, so a scene can be handed pages without a network.
#pragma once
#include "arena/arena.hpp"
#include "bots/tank_stat.hpp"
#include "test_support.hpp"
#include "types/types.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zv::фейк {

constexpr const char* кИгра = "https://game.test";
inline const std::string кТитулБазы = "<title>База</title>";

class Хранилище final : public ИХранилище {
public:
    std::map<std::string, std::string> данные;
    bool сломано = false;
    std::string сломанКлюч;  // writes of this key alone fail
    СостояниеХранилища состояние;  // as the store tells it; a full or read-only one takes no writes
    bool Открыто() override {
        return состояние.вид != СостояниеХранилища::Вид::full && состояние.вид != СостояниеХранилища::Вид::read_only;
    }
    СостояниеХранилища Состояние() override { return состояние; }
    Рез<std::vector<std::string>> Найти(const std::string& н) override {
        std::vector<std::string> к;
        for (auto it = данные.lower_bound(н); it != данные.end(); ++it) к.push_back(it->first);
        return к;
    }
    Рез<std::string> Получ(const std::string& к) override {
        if (сломано) return Ош("Хранилище.Get(): in get value, err=\n\tleveldb: closed");
        auto it = данные.find(к);
        if (it == данные.end()) return Ош("Хранилище.Get(): in get value, err=\n\tleveldb: not found");
        return it->second;
    }
    Рез<> Удалить(const std::string& к) override {
        данные.erase(к);
        return {};
    }
    Рез<> Уст(const std::string& к, std::optional<std::string> з) override {
        if (сломано || к == сломанКлюч) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\tleveldb: closed");
        if (к.empty()) return Ош("Хранилище.Уст(): ключ пустой");
        if (!з) return Ош("Хранилище.Уст(): знач == nil");
        данные[к] = *з;
        return {};
    }
};

class Сервер final : public ИСервер {
public:
    zv::Контекст кнт = zv::Контекст::Фон().Дочерний();
    фейк::Хранилище хран;
    WgName wg;
    Логгер лог{"Ядро"};
    int отмен = 0;
    ИБотоФерма* ферма = nullptr;
    ИСерверСтат* стат = nullptr;

    Задача<void> Done() override { co_await кнт.Done(); }
    IWgName& Wg() override { return wg; }
    zv::Контекст Контекст() override { return кнт; }
    void Отменить() override {
        ++отмен;
        кнт.Отменить();
    }
    const Логгер& Слог() override { return лог; }
    ИХранилище& Хранилище() override { return хран; }
    // The events written, in their order.
    struct Журнал final : ИСобытия {
        std::vector<Событие> все;
        void Записать(БотНомер б, std::string имя, std::string вид, std::string текст) override {
            Событие с;
            с.мс = Часы::СейчасМс();
            с.бот = б;
            с.имя = std::move(имя);
            с.вид = std::move(вид);
            с.текст = std::move(текст);
            все.push_back(std::move(с));
        }
        std::vector<Событие> Найти(БотНомер бот, std::string_view вид, std::size_t) override {
            std::vector<Событие> р;
            for (const auto& с : все)
                if ((!бот || с.бот == бот) && (вид.empty() || с.вид == вид)) р.push_back(с);
            return р;
        }
        std::size_t Сколько(std::string_view вид) const {
            return static_cast<std::size_t>(std::ranges::count(все, вид, &Событие::вид));
        }
    } журнал;
    ИСобытия* События() override { return &журнал; }
    ИЦифрыБотов* цифры = nullptr;
    ИЦифрыБотов* Цифры() override { return цифры; }
    ИОповещения* оповещения = nullptr;
    ИОповещения* СписокОповещений() override { return оповещения; }
    ИРазметка* разметка = nullptr;  // the farm's watch over layouts, when a test gives one
    ИРазметка* Разметка() override { return разметка; }
    ИБотоФерма& ServBots() override { return *ферма; }
    ИСерверСтат& Стат() override { return *стат; }
    Задача<Рез<>> Пуск() override { co_return Рез<>{}; }
};

// Answers each address from a handler (or a table of pages); records every address asked.
class ВебВоркер final : public ИВебВоркер {
public:
    std::vector<std::string> запросы;
    std::map<std::string, Страница> страницы;  // by full address
    std::function<Рез<Страница>(const std::string&)> обработчик;
    Задача<Рез<Страница>> Получ(std::string адрес) override {
        запросы.push_back(адрес);
        if (обработчик) co_return обработчик(адрес);
        auto it = страницы.find(адрес);
        if (it == страницы.end()) co_return Ош("ВебВоркер.Получ(): code=404, status=404 Not Found");
        co_return it->second;
    }
    std::size_t Сколько(const std::string& адрес) const {
        return static_cast<std::size_t>(std::count(запросы.begin(), запросы.end(), адрес));
    }
};

class Куки final : public ИБотКуки {
public:
    std::vector<Кука> Получ() override { return {}; }
    Рез<> Уст(const std::vector<Кука>*) override { return {}; }
};

class Бот;

class Сеть final : public ИБотСеть {
public:
    explicit Сеть(ИБот* б) : бот(б) {}
    ИБот* бот;
    фейк::ВебВоркер воркер;
    БезопБул онлайн;
    фейк::Куки куки;
    zv::Контекст кнт = zv::Контекст::Фон().Дочерний();
    ИБот& Бот() override { return *бот; }
    ИВебВоркер& ВебВоркер() override { return воркер; }
    БезопБул& ЕслиОнлайн() override { return онлайн; }
    zv::Контекст Контекст() override { return кнт; }
    ИБотКуки& Куки() override { return куки; }
    void Отмена() override { кнт.Отменить(); }
    int потерь = 0;
    void СессияПотеряна() override { ++потерь; }
};

class Бот final : public ИБот {
    std::string имя_;
    БотНомер номер_;

public:
    explicit Бот(std::string имя = "alpha", БотНомер номер = 1)
        : имя_(std::move(имя)), номер_(номер), сеть(this), стата(*НовТанкСтат()) {
        Настройки н;
        н.игра = кИгра;
        НастрУст(н);
        кнт = серв.кнт.Дочерний();
        сеть.кнт = кнт.Дочерний();
        сеть.онлайн.Уст();
    }
    фейк::Сервер серв;
    фейк::Сеть сеть;
    std::unique_ptr<ИТанкСтат> стата;
    ИАнгар* ангар = nullptr;
    zv::Контекст кнт;
    bool авто = false, пущен = false;

    bool АвтоИграЕсли() override { return авто; }
    void АвтоИграСброс() override { авто = false; }
    void АвтоИграУст() override { авто = true; }
    ИАнгар& Ангар() override { return *ангар; }
    bool ЕслиПуск() override { return пущен; }
    void Закончить() override {
        здоровье.Остановлен();
        кнт.Отменить();
    }
    std::string Имя() override { return имя_; }
    zv::Контекст Контекст() override { return кнт; }
    БотНомер Номер() override { return номер_; }
    std::string Пароль() override { return "secret"; }
    Задача<void> Пуск() override {
        пущен = true;
        co_return;
    }
    ИСервер& Сервер() override { return серв; }
    ИБотСеть& Сеть() override { return сеть; }
    ИТанкСтат& Стата() override { return *стата; }
    ЗдоровьеБота здоровье;
    ЗдоровьеБота& Здоровье() override { return здоровье; }
    std::function<bool(std::int64_t)> играет;  // the bot's hours; none: always
    bool ИграетВ(std::int64_t мс) override { return !играет || играет(мс); }
    std::string новыйПароль;
    int входовСейчас = 0;
    Задача<Рез<>> ПарольСменить(std::string п) override {
        новыйПароль = std::move(п);
        co_return Рез<>{};
    }
    void ВойтиСейчас() override { ++входовСейчас; }
    фейк::ВебВоркер& Воркер() { return сеть.воркер; }
};

// A page of n lines with the given lines at their indices, the rest empty.
inline Страница Стр(std::map<int, std::string> где, int n = 0) {
    int всего = n;
    for (auto& [i, с] : где) всего = std::max(всего, i + 1);
    std::vector<std::string> строки(static_cast<std::size_t>(всего));
    for (auto& [i, с] : где) строки[static_cast<std::size_t>(i)] = с;
    return Страница::ИзСтрок(строки);
}

// The purchase walk of a building on "/building-upgrade/КОД" as the game offers it: the page,
// its buy link and line, the confirmation link and line.
struct Покупка {
    explicit Покупка(const std::string& код)
        : страница(std::string(кИгра) + "/building-upgrade/" + код),
          купить(код + "?0-1.ILinkListener-upgradeLink-link"),
          подтв("/building-upgrade/" + код + "?0-2.ILinkListener-confirmLink"),
          стрКупить("<a class=\"simple-but border mb5\" href=\"" + купить + "\">"),
          стрПодтв("<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" href=\".." + подтв +
                   "\"><span><span>да, подтверждаю</span></span></a>") {}
    std::string страница, купить, подтв, стрКупить, стрПодтв;
    std::string АдресКупить() const { return std::string(кИгра) + "/building-upgrade/" + купить; }
    std::string АдресПодтв() const { return std::string(кИгра) + подтв; }
};

// How many times что stands in текст.
inline std::size_t Сколько(const std::string& текст, const std::string& что) {
    std::size_t n = 0;
    for (auto p = текст.find(что); p != std::string::npos; p = текст.find(что, p + что.size())) ++n;
    return n;
}

// A base with no buildings: a bare scene of "/buildings", for the buildings' own tests.
class ПустаяБаза final : public Арена, public ИБаза {
public:
    explicit ПустаяБаза(ИБот* бот) : Арена(бот, "База", кТитулБазы) {}
    ИАрсенал* Арсенал() override { return nullptr; }
    ИБанк* Банк() override { return nullptr; }
    ИБазаПолигон* Полигон() override { return nullptr; }
    ИБазаШахта* Шахта() override { return nullptr; }
    ИРынок* Рынок() override { return nullptr; }
    ИСкладТоплива* СкладТоплива() override { return nullptr; }
    ИЛаборатория* Лаборатория() override { return nullptr; }
    Задача<Рез<>> Пуск() override { co_return Рез<>{}; }
};

// A bot with a bare base on the virtual clock, for the buildings' tests; Стоп ends the bot and
// lets its tasks see that.
struct БотСБазой {
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    фейк::ПустаяБаза база{&бот};
    фейк::ВебВоркер& в = бот.Воркер();
    void Стоп() {
        бот.кнт.Отменить();
        Часы::Вперёд(2s);
    }
};

// A hangar with no parts of its own: its lines, a fuel figure and a count of resource refreshes.
class ГолыйАнгар final : public Арена, public ИАнгар {
public:
    explicit ГолыйАнгар(ИБот* бот) : Арена(бот, "Ангар", "<title>Ангар</title>") {}
    ИСтатПарам топливо = std::make_shared<СтатПарам>("fuel");
    int ресурсов = 0;
    ИБаза* База() override { return nullptr; }
    ИСтатПарам Золото() override { return {}; }
    ИСтатПарам ИгрокиОнлайн() override { return {}; }
    Задача<void> Обновить() override { co_return; }
    ИСтатПарам Прогресс() override { return {}; }
    Задача<Рез<>> Пуск() override { co_return Рез<>{}; }
    Задача<void> РесурсыОбновить() override {
        ++ресурсов;
        co_return;
    }
    ИСтатПарам СереброВсего() override { return {}; }
    ИСтатПарам СереброЗаработаноСессия() override { return {}; }
    void СереброОбновить(std::int64_t) override {}
    ИСтатПарам Топливо() override { return топливо; }
    ИСтатПарам Уровень() override { return {}; }
};

// A scene test: a fake bot on the virtual clock; the bot ends after each test and its tasks
// see the end before the test's objects go.
class СБотомТест : public ::testing::Test {
protected:
    void TearDown() override {
        бот.Закончить();
        Часы::Вперёд(2s);
    }
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    фейк::ВебВоркер& в = бот.Воркер();
};

// Runs an awaitable to its end on the virtual clock (advancing time as needed, up to limit).
template <class T>
T Выполнить(Задача<T> задача, Длит limit = 24h) {
    std::optional<T> итог;
    Запустить([](Задача<T> з, std::optional<T>& и) -> Задача<void> { и.emplace(co_await std::move(з)); }(
        std::move(задача), итог));
    for (Длит прошло{0}; !итог && прошло < limit; прошло += 100ms) Часы::Вперёд(100ms);
    return std::move(*итог);
}
inline void Выполнить(Задача<void> задача, Длит limit = 24h) {
    bool готово = false;
    Запустить([](Задача<void> з, bool& г) -> Задача<void> {
        co_await std::move(з);
        г = true;
    }(std::move(задача), готово));
    for (Длит прошло{0}; !готово && прошло < limit; прошло += 100ms) Часы::Вперёд(100ms);
}

}  // namespace zv::фейк
