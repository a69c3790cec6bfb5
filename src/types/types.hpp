// The shared interfaces through which the components meet.
// Lifetimes: every object lives until the process ends; back references (a scene's bot, a
// bot's server) are plain pointers to objects that outlive them.
#pragma once
#include "kernel/errors.hpp"
#include "kernel/kernel.hpp"
#include "kernel/logger.hpp"
#include "kernel/safe.hpp"
#include "kernel/web_log.hpp"
#include "runtime/runtime.hpp"
#include "types/health.hpp"
#include "types/page.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv {

class ОчередьСиг;
class HttpКлиент;
class ИБот;
class ИБотоФерма;
class ИСерверСтат;
class ИАнгар;
class ИСражениеСцена;
class ИБаза;
class ИБазаШахта;
class ИАрсенал;
class ИБанк;
class ИБанкРежим;
class ИБазаПолигон;
class ИРынок;
class ИСкладТоплива;
class ИЛаборатория;
class ПулПрокси;
class ХранительСтраниц;

// ---- Server ----

class ИСерверСтат {
public:
    virtual ~ИСерверСтат() = default;
    virtual std::string ВремяВсего() = 0;
    virtual std::string ВремяСессия() = 0;
    virtual std::int64_t СчётСтарт() = 0;
};

// One event of the farm for the operator: a bot logged in, built, fought...; kept across
// restarts. мс is the clock's time; бот 0 is the server itself. A routine kind (collections,
// production, rewards, starts) is kept folded: one event "hour" a bot and hour with the counts
// of each kind (счёт), its мс the hour's start.
struct Событие {
    std::int64_t мс = 0;
    БотНомер бот = 0;
    std::string имя, вид, текст;
    std::uint64_t номер = 0;  // the journal's own order among events of the same мс
    std::vector<std::pair<std::string, std::int64_t>> счёт;
};

// Which events to give, newest first: before the event (доМс, доНомера), from сМс on, of one
// bot (0: every bot) or of the bots in боты (when not empty), of one kind ("" every kind; a
// routine kind also finds the hours that count it).
struct ОтборСобытий {
    std::int64_t доМс = INT64_MAX;
    std::uint64_t доНомера = UINT64_MAX;
    std::int64_t сМс = 0;
    БотНомер бот = 0;
    std::vector<БотНомер> боты;
    std::string вид;
    std::size_t сколько = 200;
};
struct СтраницаСобытий {
    std::vector<Событие> события;
    bool ещё = false;            // older events that match are left for the next page
    std::int64_t байт = 0;       // the journal's share of the store
    std::int64_t старейшееМс = 0;
};

class ИСобытия {
public:
    virtual ~ИСобытия() = default;
    virtual void Записать(БотНомер бот, std::string имя, std::string вид, std::string текст) = 0;
    // The newest first; бот 0 takes every bot, an empty вид every kind.
    virtual std::vector<Событие> Найти(БотНомер бот, std::string_view вид, std::size_t сколько) = 0;
    // One page of the events that match, newest first.
    virtual СтраницаСобытий Отобрать(const ОтборСобытий& о) {
        СтраницаСобытий с;
        for (auto& е : Найти(о.бот, о.вид, SIZE_MAX)) {
            if (е.мс > о.доМс || (е.мс == о.доМс && е.номер >= о.доНомера) || е.мс < о.сМс) continue;
            if (!о.боты.empty() && std::find(о.боты.begin(), о.боты.end(), е.бот) == о.боты.end()) continue;
            if (с.события.size() == о.сколько) {
                с.ещё = true;
                break;
            }
            с.события.push_back(std::move(е));
        }
        return с;
    }
};

// One minute of the farm for the operator's charts.
struct ТочкаГрафика {
    std::int64_t сек = 0;  // the clock's seconds since 1970
    std::int64_t золото = 0, серебро = 0;
    std::int64_t играют = 0, сбоят = 0, стоят = 0;  // bots by health: playing, in trouble, stopped
    std::int64_t запросов = 0, ошибок = 0;           // game requests and failures (fetches and logins) in the minute
    bool старт = false;                              // the first point after a server start
    std::int64_t известно = 0;                       // bots whose figures are known (gold and silver count them)
};

// Five minutes of one bot for the chart on its page.
struct ТочкаБота {
    std::int64_t сек = 0;
    std::int64_t золото = 0, серебро = 0, топливо = 0, ошибок = 0;
};

class ИГрафики {
public:
    virtual ~ИГрафики() = default;
    // The points from сСек on, oldest first.
    virtual std::vector<ТочкаГрафика> Точки(std::int64_t сСек) = 0;
    // The bot's points from сСек on, oldest first (at most the last two days).
    virtual std::vector<ТочкаБота> ТочкиБота(ИБот& бот, std::int64_t сСек) { return {}; }
};

// A bot's last good figures as the operator sees them, and when they were read.
struct ЦифрыБота {
    std::int64_t золото = 0, серебро = 0, топливо = 0, уровень = 0;
    std::string занятие;
    std::int64_t мс = 0;       // clock ms of the page they came from; 0: none known
    bool прежние = false;      // kept from before this start: no page of this run yet
};

// The bots' last good figures, kept in the store (at most one write a minute a bot) so that a
// restart shows them, with their age, until each bot's first page.
class ИЦифрыБотов {
public:
    virtual ~ИЦифрыБотов() = default;
    // The figures to show for the bot now: this run's once its hangar has been read, else the
    // kept ones (прежние), else none (мс 0).
    virtual ЦифрыБота Показать(ИБот& бот) = 0;
    // When the game refused the bot's password, kept from before this start (0: it did not).
    virtual std::int64_t ОтказПароляМс(БотНомер н) = 0;
    // The bot's refusal mark changed: kept at once.
    virtual void Заметить(ИБот& бот) = 0;
    // The bot left the farm: its figures go.
    virtual void Забыть(БотНомер н) = 0;
};

// An alert for the operator: the game site down, too many bots in trouble, a bot's password
// refused; active while доМс is 0, kept after it ended.
struct Оповещение {
    std::int64_t номер = 0;
    std::string вид;       // "site_down", "bots_failing", "password_refused"
    БотНомер бот = 0;      // 0: the whole farm
    std::string имя;       // the bot's login
    std::string текст;
    std::int64_t сМс = 0, доМс = 0;
};

class ИОповещения {
public:
    virtual ~ИОповещения() = default;
    // The kept alerts, newest first.
    virtual std::vector<Оповещение> Список() = 0;
};

// A scene whose page the game seems to have changed: unreadable for many bots at once.
struct ОтметкаРазметки {
    std::string сцена;       // as the logs give it: "Ангар"
    int ботов = 0;           // bots the page did not read for when the mark began
    std::int64_t сМс = 0;    // since when, on the clock
};

// The farm's watch over the game's page layouts (one per server): the scenes the game seems to
// have changed, the back-off of their fetches while that lasts, the unreadable pages kept.
class ИРазметка {
public:
    virtual ~ИРазметка() = default;
    // The marked scenes, the oldest mark first.
    virtual std::vector<ОтметкаРазметки> Отметки() = 0;
    // A bot's reading of a scene's page: место names the scene (and after " (" a part of it),
    // что what was missing (empty: the page read); the page is kept when it did not read.
    virtual void Чтение(ИБот& бот, const std::string& место, const std::string& что, const Страница& стр) = 0;
    // Completes once the bot may fetch the scene's pages: at once while the scene is not marked;
    // while it is, when the bot's turn to try it comes (пробовать: one bot of the farm every ten
    // minutes) or when the mark ends. false: кнт ended first.
    [[nodiscard]] virtual Задача<bool> Очередь(ИБот& бот, const std::string& сцена, zv::Контекст кнт,
                                              bool пробовать) = 0;
    // The pages kept to look at; none in a watch that keeps none.
    virtual ХранительСтраниц* Страницы() { return nullptr; }
};

class ИСервер : public ИЯдро {
public:
    virtual ИБотоФерма& ServBots() = 0;
    virtual ИСерверСтат& Стат() = 0;
    // Starts the web server and completes when the application context ends.
    [[nodiscard]] virtual Задача<Рез<>> Пуск() = 0;
    // The events journal; none in a server that keeps none.
    virtual ИСобытия* События() { return nullptr; }
    // The charts' points; none in a server that keeps none.
    virtual ИГрафики* Графики() { return nullptr; }
    // The bots' last good figures; none in a server that keeps none.
    virtual ИЦифрыБотов* Цифры() { return nullptr; }
    // The alerts kept for the console; none in a server that keeps none.
    virtual ИОповещения* СписокОповещений() { return nullptr; }
    // The watch over the game's layouts; none in a server that keeps none.
    virtual ИРазметка* Разметка() { return nullptr; }
};

// ---- Bots ----

// What a new bot may have beside its account: a proxy (a URL; кИзПула: the pool's least-used
// one; empty: direct).
struct ДопБота {
    std::string прокси;
    std::string часы;  // its hours of play ("08:30-23:45,01:00-02:00"); empty: the farm's
};
// The operator's word for a proxy taken from the pool ("пул" is the short form of bulk lines).
inline constexpr std::string_view кИзПула = "из пула";
inline bool ИзПула(std::string_view т) { return т == кИзПула || т == "пул"; }
// Whether a field of a bulk line is meant as a proxy: an address or the pool.
inline bool ПохожеНаПрокси(std::string_view т) { return ИзПула(т) || т.find("://") != std::string_view::npos; }
// One live server of a farm of several: its name, the bots it holds and its limit (0: none).
struct СерверФермы {
    std::string имя;
    std::int64_t ботов = 0, предел = 0;
};

class ИБотоФерма {
public:
    virtual ~ИБотоФерма() = default;
    [[nodiscard]] virtual Задача<Рез<>> BotStart(БотНомер номер) = 0;
    virtual std::shared_ptr<ИБот> Get(БотНомер номер) = 0;
    virtual std::vector<std::shared_ptr<ИБот>> ListBot() = 0;
    // How many bots ListBot would give, without making the list.
    virtual std::size_t Сколько() { return ListBot().size(); }
    // The bots this server plays: in a farm of several servers ListBot also gives the others'.
    virtual std::vector<std::shared_ptr<ИБот>> Свои() { return ListBot(); }
    // The live servers of a farm of several (none for a farm of one).
    virtual std::vector<СерверФермы> Серверы() { return {}; }
    // A farm of several: an operator's control (a bot page's action, "stop", "start"...,
    // with the form's value it needs) on a bot another server plays is queued for that server
    // and answered once done there; none when this server plays the bot (the caller acts).
    [[nodiscard]] virtual Задача<std::optional<Рез<std::string>>> Передать(БотНомер номер, std::string действие,
                                                                         std::string данные) {
        co_return std::nullopt;
    }
    // How this server carries out the controls another server queued for it.
    using Исполнитель = std::function<Задача<Рез<std::string>>(БотНомер, std::string действие, std::string данные)>;
    virtual void Исполнять(Исполнитель исполнитель) {}
    [[nodiscard]] virtual Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто) = 0;
    // A new bot with a proxy of its own: its login is checked through it.
    [[nodiscard]] virtual Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто, ДопБота доп) {
        if (!доп.прокси.empty() || !доп.часы.empty()) co_return Ош("БотоФерма.НовБот(): прокси и часы не поддерживаются");
        co_return co_await НовБот(std::move(логин), std::move(пароль), авто);
    }
    // Gives a bot another proxy (a URL, кИзПула, or empty: direct): stored, its connections
    // closed, and it logs in again through it. The answer is the proxy as shown.
    [[nodiscard]] virtual Задача<Рез<std::string>> ПроксиБота(БотНомер номер, std::string прокси) {
        co_return Ош("БотоФерма.ПроксиБота(): прокси не поддерживается");
    }
    // The farm's proxy pool; none in a farm that keeps none.
    virtual ПулПрокси* Пул() { return nullptr; }

    // Operator controls. Whether a bot of that login is in the farm.
    virtual bool ЕстьЛогин(const std::string& логин) = 0;
    // A stopped bot made anew from its stored record: it logs in and starts.
    [[nodiscard]] virtual Задача<Рез<>> Перезапустить(БотНомер номер) = 0;
    // The bot ends; its record and its number leave the store.
    [[nodiscard]] virtual Задача<Рез<>> Удалить(БотНомер номер) = 0;
    // The numbers of the bot list whose record is gone or cannot be read: kept in the list,
    // shown to the operator, not played.
    virtual std::vector<БотНомер> БезЗаписи() { return {}; }
};

class ИТанкСтат {
public:
    virtual ~ИТанкСтат() = default;
    virtual ИСтатПарам Атака() = 0;
    virtual ИСтатПарам Броня() = 0;
    virtual ИСтатПарам Мощь() = 0;
    virtual ИСтатПарам Прочность() = 0;
    virtual ИСтатПарам Точность() = 0;
    virtual ИСтатПарам Форсаж() = 0;
    virtual void ФорсажОбнов(const std::string& имя, std::int64_t знач) = 0;
};

// ---- Network ----

class ИВебВоркер {
public:
    virtual ~ИВебВоркер() = default;
    // GET of a full address; the page as lines, one fetch at a time per bot.
    [[nodiscard]] virtual Задача<Рез<Страница>> Получ(std::string адрес) = 0;
};

class ИБотКуки {
public:
    virtual ~ИБотКуки() = default;
    struct Кука {
        std::string имя, знач;
    };
    virtual std::vector<Кука> Получ() = 0;
    virtual Рез<> Уст(const std::vector<Кука>* куки) = 0;
};

class ИБотСеть {
public:
    virtual ~ИБотСеть() = default;
    virtual ИБот& Бот() = 0;
    virtual ИВебВоркер& ВебВоркер() = 0;
    virtual БезопБул& ЕслиОнлайн() = 0;
    virtual zv::Контекст Контекст() = 0;
    virtual ИБотКуки& Куки() = 0;
    virtual void Отмена() = 0;
    // The game dropped the session: the bot logs in again (a fresh cookie jar and the walk).
    virtual void СессияПотеряна() = 0;
    // One request of the bot's client has ended: answered (whatever its status), or failed at
    // the bot's proxy (бедаПрокси) or elsewhere; время is the real time it took.
    virtual void ПослеЗапроса(bool ответил, bool бедаПрокси, std::chrono::microseconds время) {}
    // Completes once the bot is logged in (true) or its network has ended (false).
    [[nodiscard]] virtual Задача<bool> ЖдатьВСети() { co_return ЕслиОнлайн().Получ(); }
};

class ИБот {
public:
    virtual ~ИБот() = default;
    virtual bool АвтоИграЕсли() = 0;
    virtual void АвтоИграСброс() = 0;
    virtual void АвтоИграУст() = 0;
    virtual ИАнгар& Ангар() = 0;
    virtual bool ЕслиПуск() = 0;
    virtual void Закончить() = 0;
    virtual std::string Имя() = 0;
    virtual zv::Контекст Контекст() = 0;
    virtual БотНомер Номер() = 0;
    virtual std::string Пароль() = 0;
    [[nodiscard]] virtual Задача<void> Пуск() = 0;
    virtual ИСервер& Сервер() = 0;
    virtual ИБотСеть& Сеть() = 0;
    virtual ИТанкСтат& Стата() = 0;
    virtual ЗдоровьеБота& Здоровье() = 0;
    // Stores the new password and logs in again with it.
    [[nodiscard]] virtual Задача<Рез<>> ПарольСменить(std::string пароль) = 0;
    // Logs in again now, whatever pause a failed login left.
    virtual void ВойтиСейчас() = 0;
    // The bot's proxy as the operator sees it (scheme://host:port); empty: it connects directly.
    virtual std::string Прокси() { return {}; }
    // Warning: the proxy's whole address, credentials included; for the farm's pool only,
    // never to be shown.
    virtual std::string ПроксиАдрес() { return {}; }
    // Stores the new proxy (as РазобратьПрокси gives it; empty: direct), closes the bot's
    // connections and logs in again through it.
    [[nodiscard]] virtual Рез<> ПроксиСменить(std::string адрес) { return Ош("ЗелБот.ПроксиСменить(): не поддерживается"); }
    // The bot's own hours of play as written ("08:30-23:45"); empty: the farm's.
    virtual std::string ЧасыСвои() { return {}; }
    // Stores new hours of its own (empty: the farm's again); a malformed text changes nothing.
    [[nodiscard]] virtual Рез<> ЧасыСменить(std::string часы) { return Ош("ЗелБот.ЧасыСменить(): не поддерживается"); }
    // Whether the bot plays at the clock's moment мс: inside its hours (or the farm's).
    virtual bool ИграетВ(std::int64_t мс) { return true; }
};

// ---- Scenes ----

class АренаСостояние;
using ИАренаСостояние = АренаСостояние;

class ИВремяОстат {
public:
    virtual ~ИВремяОстат() = default;
    virtual std::string String() = 0;
    virtual ОчередьСиг& КаналСиг() = 0;
    virtual std::int64_t ПолучМилСек() = 0;
    virtual void Сброс() = 0;
    virtual Рез<> Уст(const Время& т) = 0;
};

// What a scene's network accessor needs of its scene.
class ИСценаСтр {
public:
    virtual ~ИСценаСтр() = default;
    virtual ИАренаСостояние& АренаСостояние() = 0;
    virtual ИБот& Бот() = 0;
    virtual ИВебЛог ВебЛог() = 0;
    virtual ИВремяОстат& ВремяОстат() = 0;
    virtual std::string Имя() = 0;
    virtual zv::Контекст Контекст() = 0;
    virtual void Отмена() = 0;
    virtual Страница СписПолучить() = 0;
    virtual Рез<> СтрОбновить(Страница строки) = 0;
};

class ИАрена : public virtual ИСценаСтр {
public:
    virtual Рез<> ОбратВремяУст(const Время& т) = 0;
    // At the end of a pass: the scene keeps only the lines of its page it has read (the same
    // reads give the same lines) and lets the body go.
    virtual void СтрОставить() {}
    // At the end of a pass whose next may read other lines of the same page (should its fetch
    // fail): the scene keeps the whole page compressed until it is read again.
    virtual void СтрСжать() {}
};

class ИАренаСеть {
public:
    virtual ~ИАренаСеть() = default;
    // Fetches a link of this scene; refuses addresses outside it without a request.
    [[nodiscard]] virtual Задача<Рез<Страница>> Get(std::string адрес) = 0;
    virtual ИБот& Бот() = 0;
    virtual ИВебВоркер& ВебВоркер() = 0;
    virtual zv::Контекст Контекст() = 0;
    // Reloads the scene's own page into its lines; failures are logged, lines kept.
    [[nodiscard]] virtual Задача<void> Обновить() = 0;
};

// The convoy scene as the hangar and the web pages see it.
class Конвой : public virtual ИСценаСтр {
public:
    // Starts the convoy's task; it ends with the bot.
    virtual Рез<> Пуск() = 0;
    // The glory figure ("glory"), 0 until first read.
    virtual ИСтатПарам Слава() = 0;
    // Reads the glory from the scene's current lines.
    virtual void Обновить() = 0;
    // Reloads "/convoy" into the scene's lines.
    [[nodiscard]] virtual Задача<void> UpdateLst() = 0;
};

// The missions scene: claims the rewards the game offers on "/missions/".
class ИМиссии : public virtual ИСценаСтр {
public:
    virtual void Пуск() = 0;
};

class ИАнгар : public virtual ИАрена {
public:
    virtual ИБаза* База() = 0;
    // The convoy and the missions; a hangar without them (a test's) answers null.
    virtual zv::Конвой* Конвой() { return nullptr; }
    virtual ИМиссии* Миссии() { return nullptr; }
    virtual ИСтатПарам Золото() = 0;
    virtual ИСтатПарам ИгрокиОнлайн() = 0;
    [[nodiscard]] virtual Задача<void> Обновить() = 0;
    virtual ИСтатПарам Прогресс() = 0;
    [[nodiscard]] virtual Задача<Рез<>> Пуск() = 0;
    [[nodiscard]] virtual Задача<void> РесурсыОбновить() = 0;
    virtual ИСтатПарам СереброВсего() = 0;
    virtual ИСтатПарам СереброЗаработаноСессия() = 0;
    virtual void СереброОбновить(std::int64_t серебро) = 0;
    // The battle scene; a hangar without one (a test's) answers null.
    virtual ИСражениеСцена* Сражение() { return nullptr; }
    virtual ИСтатПарам Топливо() = 0;
    virtual ИСтатПарам Уровень() = 0;
    // The player's own number in the game, empty until read.
    virtual std::string НомерИгрока() { return {}; }
};

// ---- Battle ----

// What one fight sent to the game: successful shots, repairs and maneuver presses.
struct СчётБоя {
    БезопЦелое выстрелов, ремонтов, манёвров;
};

// The operator's view of a bot's battles.
struct СражениеСводка {
    std::string режим;     // "регистрация", "ожидание", "бой", "пауза" ("старт" before the first)
    std::string доНачала;  // while waiting: the time left to the start, as a duration text
    std::int64_t выстрелов = 0, ремонтов = 0, манёвров = 0;  // of the current or the last fight
    std::int64_t доНачалаМс = 0;  // while waiting: the time left to the start in ms (0: not waiting)
};

class ИСражениеСцена : public virtual ИСценаСтр {
public:
    virtual ИСтатПарам ЕслиНачало() = 0;
    virtual СражениеСводка Сводка() = 0;
};

// The action's shot flag as its components see it: nothing to call.
class ИЕслиВыстрел {
public:
    virtual ~ИЕслиВыстрел() = default;
};

// One fight as its shooting, repair and maneuver see it. Контекст is the fight's own context
// (the bot's, limited in time); Отменить ends it, Отмена only the scene's.
class ИСражениеДействие : public virtual ИСценаСтр {
public:
    virtual ИЕслиВыстрел& ВыстрелБлок() = 0;
    virtual void МанёврНадоУст() = 0;
    virtual void Отменить() = 0;
    virtual ИАренаСеть& Сеть() = 0;
    virtual СчётБоя& Счёт() = 0;
};

// ---- Base ----

class ИБазаШахта : public virtual ИСценаСтр {
public:
    virtual ИСтатПарам Руда() = 0;
    virtual ИСтатПарам Железо() = 0;
    virtual ИСтатПарам Сталь() = 0;
    virtual ИСтатПарам Свинец() = 0;
    virtual ИСтатПарам Уровень() = 0;
    virtual std::string ПродуктИмяСейчас() = 0;
    virtual std::int64_t ПродуктКолСейчас() = 0;
    virtual std::string ПродуктВремяСейчас() = 0;
};

class ИАрсенал : public virtual ИСценаСтр {
public:
    virtual ИСтатПарам Фугасы() = 0;
    virtual ИСтатПарам Бронебойки() = 0;
    virtual ИСтатПарам Кумулятивы() = 0;
    virtual ИСтатПарам Ремки() = 0;
    virtual ИСтатПарам Уровень() = 0;
    virtual std::string ПродуктИмяСейчас() = 0;
    virtual std::int64_t ПродуктКолСейчас() = 0;
    virtual std::string ПродуктВремяСейчас() = 0;
};

// One production mode of the bank: the silver it makes and its duration as the page shows it.
class ИБанкРежим {
public:
    virtual ~ИБанкРежим() = default;
    virtual std::string ВремяСделать() = 0;
    virtual void ВремяСделатьУст(std::string время) = 0;
    virtual ИСтатПарам Серебро() = 0;
};

class ИБанк : public virtual ИСценаСтр {
public:
    virtual ИБанкРежим& РежимРаботы1() = 0;
    virtual ИБанкРежим& РежимРаботы2() = 0;
    virtual ИСтатПарам СереброБот() = 0;
};

class ИБазаПолигон : public virtual ИСценаСтр {
public:
    virtual std::string ПродуктВремяСейчас() = 0;
    virtual std::string ПродуктИмяСейчас() = 0;
    virtual std::int64_t ПродуктКолСейчас() = 0;
    virtual ИСтатПарам Уровень() = 0;
};
// What the operator's bot page shows of a building beside the mine: its level and what it
// last did (a short text with the time, empty until its first pass).
class ИЗданиеСводка {
public:
    virtual ~ИЗданиеСводка() = default;
    virtual ИСтатПарам Уровень() = 0;
    virtual std::string Последнее() = 0;
};

class ИРынок : public virtual ИСценаСтр, public virtual ИЗданиеСводка {};

class ИСкладТоплива : public virtual ИСценаСтр, public virtual ИЗданиеСводка {
public:
    virtual ИСтатПарам Топливо() = 0;
    virtual std::int64_t ПродуктКолСейчас() = 0;
    virtual std::string ПродуктИмяСейчас() = 0;
    virtual std::string ПродуктВремяСейчас() = 0;
};

class ИЛаборатория : public virtual ИЗданиеСводка {};

class ИБаза : public virtual ИСценаСтр {
public:
    // Each building is absent (null) only while the base is being made.
    virtual ИАрсенал* Арсенал() = 0;
    virtual ИБанк* Банк() = 0;
    virtual ИБазаПолигон* Полигон() = 0;
    virtual ИБазаШахта* Шахта() = 0;
    virtual ИРынок* Рынок() = 0;
    // For the operator's bot page only; the buildings do not reach each other through these.
    virtual ИСкладТоплива* СкладТоплива() = 0;
    virtual ИЛаборатория* Лаборатория() = 0;
    [[nodiscard]] virtual Задача<Рез<>> Пуск() = 0;
};

// A random part of период, so that the bots' cycles spread over it instead of all starting at
// once; 0 while switched off (the unit tests switch it off).
Длит СлучайноеСмещение(Длит период);
void СлучайныеСмещенияВкл(bool вкл);
// A repeating pause of период, drawn at random within the share Настр().разброс around it, so
// that a farm's beats are not identical; период itself without one (or with the offsets off).
Длит Разброс(Длит период);

// Writes an event of бот to its server's journal, when there is one.
void СобытиеБота(ИБот& бот, std::string_view вид, std::string текст);

// Deployment settings read once at start.
struct Настройки {
    std::string игра;             // game site HTTPS origin, without a trailing "/"
    std::string файлCA;
    std::string логинОператора, парольОператора, контрольноеСлово;
    std::string секретСессии;
    std::string адресПрофиля = "127.0.0.1";
    std::string адресВеба;  // the web listener's IPv4 address; empty: every address
    std::string вебСертTLS, вебКлючTLS;  // PEM files: the web listener speaks TLS when both are set
    std::string вебхук;         // HTTPS address told of outages and recoveries; empty: none
    std::string файлCAвебхука;  // optional CA bundle for the webhook's certificate
    double доляСбоев = 0.25;    // more than this share of bots in trouble is worth an alert
    double масштабВремени = 1.0;
    int ботовНаПрокси = 1;      // the most bots one proxy of the pool is given to
    std::string часыИгры;       // the farm's hours of play for bots without their own; empty: always
    double разброс = 0;         // the share by which the repeating page reads' pauses vary; 0: none
    // Several servers, one farm: the store (a LevelDB directory or a postgresql:// address),
    // this server's name among the farm's servers, the ports overriding STAGE's (0: STAGE's),
    // and the most bots this server plays (0: no limit).
    std::string хранилище = "./store";
    std::string сервер;
    int портВеба = 0, портПрофиля = 0;
    std::int64_t ботовМакс = 0;
};
const Настройки& Настр();
void НастрУст(Настройки н);

}  // namespace zv
