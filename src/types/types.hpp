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
#include "types/page.hpp"

#include <memory>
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

// ---- Server ----

class ИСерверСтат {
public:
    virtual ~ИСерверСтат() = default;
    virtual std::string ВремяВсего() = 0;
    virtual std::string ВремяСессия() = 0;
    virtual std::int64_t СчётСтарт() = 0;
};

class ИСервер : public ИЯдро {
public:
    virtual ИБотоФерма& ServBots() = 0;
    virtual ИСерверСтат& Стат() = 0;
    // Starts the web server and completes when the application context ends.
    [[nodiscard]] virtual Задача<Рез<>> Пуск() = 0;
};

// ---- Bots ----

class ИБотоФерма {
public:
    virtual ~ИБотоФерма() = default;
    [[nodiscard]] virtual Задача<Рез<>> BotStart(БотНомер номер) = 0;
    virtual std::shared_ptr<ИБот> Get(БотНомер номер) = 0;
    virtual std::vector<std::shared_ptr<ИБот>> ListBot() = 0;
    [[nodiscard]] virtual Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто) = 0;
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

class ИАнгар : public virtual ИАрена {
public:
    virtual ИБаза* База() = 0;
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

class ИБаза : public virtual ИСценаСтр {
public:
    virtual ИБазаШахта* Шахта() = 0;
    [[nodiscard]] virtual Задача<Рез<>> Пуск() = 0;
};

// Deployment settings read once at start.
struct Настройки {
    std::string игра;             // game site HTTPS origin, without a trailing "/"
    std::string файлCA;
    std::string логинОператора, парольОператора, контрольноеСлово;
    std::string секретСессии;
    std::string адресПрофиля = "127.0.0.1";
    double масштабВремени = 1.0;
};
const Настройки& Настр();
void НастрУст(Настройки н);

}  // namespace zv
