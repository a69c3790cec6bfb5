// Fakes for the web tests: a bot farm of фейк::Бот objects, each with a small hangar whose base
// holds a mine, and the server statistics; every figure is set by hand.
#pragma once
#include "arena/arena.hpp"
#include "fakes.hpp"
#include "runtime/sync.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv::фейк {

// Stands in for the farm, its bots and the scenes of a hangar, so that web code can be tested with
// no game behind it. Ферма owns the bots, each paired with an Ангар; the hangar holds its base,
// convoy and battle by value, and the getters hand out pointers and references into that tree. A
// test adds bots with Добавить, sets the public fields, and the code under test reads them through
// the interfaces. Adding, restarting and deleting leave a record in the farm's vectors, and adding
// and deleting also change its bot list.
class ВремяОстат final : public ИВремяОстат {
public:
    std::string текст;
    // Kept apart from текст: Уст changes the text alone, so a test that needs both figures sets
    // both.
    std::int64_t мс = 0;
    ОчередьСиг канал{1};
    std::string String() override { return текст; }
    ОчередьСиг& КаналСиг() override { return канал; }
    std::int64_t ПолучМилСек() override { return мс; }
    void Сброс() override {}
    Рез<> Уст(const Время& т) override {
        текст = т;
        return {};
    }
};

// The scene operations every fake scene shares.
class Сцена : public virtual ИСценаСтр {
public:
    explicit Сцена(std::string имя) : имя_(std::move(имя)) {}
    ::zv::АренаСостояние сост;
    ИВебЛог лог = НовВебЛог(false);
    фейк::ВремяОстат время;
    // Not owned, and null until set. Ферма::Добавить sets it for the hangar but not for the scenes
    // inside it, so set it by hand before calling Бот() on one of those.
    ИБот* бот = nullptr;

    ИАренаСостояние& АренаСостояние() override { return сост; }
    ИБот& Бот() override { return *бот; }
    ИВебЛог ВебЛог() override { return лог; }
    ИВремяОстат& ВремяОстат() override { return время; }
    std::string Имя() override { return имя_; }
    // The method takes the name of its type, so inside this class and those derived from it the
    // type has to be written zv::Контекст.
    zv::Контекст Контекст() override { return кнт_; }
    void Отмена() override { кнт_.Отменить(); }
    Страница СписПолучить() override { return {}; }
    Рез<> СтрОбновить(Страница) override { return {}; }

private:
    std::string имя_;
    // Each scene makes its own child of the background context, so Отмена on a hangar does not
    // cancel its base or its mine.
    zv::Контекст кнт_ = zv::Контекст::Фон().Дочерний();
};

// The result is a shared pointer, so a figure set through a fake's field is also seen by code that
// took the parameter from the getter earlier.
inline ИСтатПарам Парам(const char* имя) { return std::make_shared<СтатПарам>(имя); }

// A battle scene whose figures are set by hand.
class Сражение final : public Сцена, public ИСражениеСцена {
public:
    Сражение() : Сцена("Группа сражения") {}
    ИСтатПарам тревога = Парам("alarm");
    СражениеСводка сводка;
    ИСтатПарам ЕслиНачало() override { return тревога; }
    СражениеСводка Сводка() override { return сводка; }
};

class Шахта final : public Сцена, public ИБазаШахта {
public:
    Шахта() : Сцена("Шахта") {}
    ИСтатПарам руда = Парам("ore"), железо = Парам("iron"), сталь = Парам("steel"), свинец = Парам("lead"),
               уровень = Парам("level_mine");
    std::string продуктИмя, продуктВремя;
    std::int64_t продуктКол = 0;
    ИСтатПарам Руда() override { return руда; }
    ИСтатПарам Железо() override { return железо; }
    ИСтатПарам Сталь() override { return сталь; }
    ИСтатПарам Свинец() override { return свинец; }
    ИСтатПарам Уровень() override { return уровень; }
    std::string ПродуктИмяСейчас() override { return продуктИмя; }
    std::int64_t ПродуктКолСейчас() override { return продуктКол; }
    std::string ПродуктВремяСейчас() override { return продуктВремя; }
};

class Арсенал final : public Сцена, public ИАрсенал {
public:
    Арсенал() : Сцена("Арсенал") {}
    ИСтатПарам фугас = Парам("he"), бронебойка = Парам("ap"), кумулятив = Парам("hc"), ремка = Парам("rk"),
               уровень = Парам("level_arsenal");
    std::string продуктИмя;
    std::int64_t продуктКол = 0;
    ИСтатПарам Фугасы() override { return фугас; }
    ИСтатПарам Бронебойки() override { return бронебойка; }
    ИСтатПарам Кумулятивы() override { return кумулятив; }
    ИСтатПарам Ремки() override { return ремка; }
    ИСтатПарам Уровень() override { return уровень; }
    std::string ПродуктИмяСейчас() override { return продуктИмя; }
    std::int64_t ПродуктКолСейчас() override { return продуктКол; }
    // The arsenal has no field for this text, unlike the mine; it stays empty whatever product is
    // set.
    std::string ПродуктВремяСейчас() override { return ""; }
};

class Полигон final : public Сцена, public ИБазаПолигон {
public:
    Полигон() : Сцена("Полигон") {}
    ИСтатПарам уровень = Парам("level_polygon");
    std::string продуктИмя;
    std::int64_t продуктКол = 0;
    // The polygon has no product time of its own: set время.текст, and both this getter and
    // ВремяОстат() show it.
    std::string ПродуктВремяСейчас() override { return время.текст; }
    std::string ПродуктИмяСейчас() override { return продуктИмя; }
    std::int64_t ПродуктКолСейчас() override { return продуктКол; }
    ИСтатПарам Уровень() override { return уровень; }
};

class БанкРежим final : public ИБанкРежим {
public:
    std::string время;
    ИСтатПарам серебро = Парам("silver");
    std::string ВремяСделать() override { return время; }
    // Writes the same field that ВремяСделать reads, so a test can look at время to see what the
    // code under test stored.
    void ВремяСделатьУст(std::string в) override { время = std::move(в); }
    ИСтатПарам Серебро() override { return серебро; }
};

class Банк final : public Сцена, public ИБанк {
public:
    Банк() : Сцена("Банк") {}
    БанкРежим режим1, режим2;
    ИСтатПарам сереброБот = Парам("silver_bot");
    ИБанкРежим& РежимРаботы1() override { return режим1; }
    ИБанкРежим& РежимРаботы2() override { return режим2; }
    ИСтатПарам СереброБот() override { return сереброБот; }
};
// What the bot page reads of the market, the fuel store and the laboratory.
struct Сводка : public virtual ИЗданиеСводка {
    ИСтатПарам уровень = Парам("уровень");
    std::string последнее;
    ИСтатПарам Уровень() override { return уровень; }
    std::string Последнее() override { return последнее; }
};
// The body needs no overrides because the two sibling bases supply them: Сцена the scene part,
// Сводка the level and the last message. This works through virtual inheritance of the shared
// interfaces; with separate copies of them the functions inherited through ИРынок would stay pure
// and the class could not be created.
class Рынок final : public Сцена, public Сводка, public ИРынок {
public:
    Рынок() : Сцена("Рынок") {}
};
class СкладТоплива final : public Сцена, public Сводка, public ИСкладТоплива {
public:
    СкладТоплива() : Сцена("Склад_топлива") {}
    ИСтатПарам топливо = Парам("топливо");
    ИСтатПарам Топливо() override { return топливо; }
    // Reads the fuel parameter itself, so setting топливо moves the product quantity with it.
    std::int64_t ПродуктКолСейчас() override { return топливо->Получ(); }
    std::string ПродуктИмяСейчас() override { return "топливо"; }
    std::string ПродуктВремяСейчас() override { return ""; }
};
// Not built on Сцена, so it has no name, state or context to set, just the level and the last
// message.
class Лаборатория final : public Сводка, public ИЛаборатория {};

class База final : public Сцена, public ИБаза {
public:
    База() : Сцена("База") {}
    // The getters here bear the names of these classes, so the member types must be qualified with
    // фейк::.
    фейк::Шахта шахта;
    фейк::Арсенал арсенал;
    фейк::Банк банк;
    фейк::Полигон полигон;
    // This and the other building getters point at members, so they do not return null, and the
    // pointers are good for as long as the base lives.
    ИАрсенал* Арсенал() override { return &арсенал; }
    ИБанк* Банк() override { return &банк; }
    ИБазаПолигон* Полигон() override { return &полигон; }
    фейк::Рынок рынок;
    фейк::СкладТоплива склад;
    фейк::Лаборатория лаборатория;
    ИБазаШахта* Шахта() override { return &шахта; }
    ИРынок* Рынок() override { return &рынок; }
    ИСкладТоплива* СкладТоплива() override { return &склад; }
    ИЛаборатория* Лаборатория() override { return &лаборатория; }
    // Finishes at once with success; a test cannot use it to see whether the base was started.
    Задача<Рез<>> Пуск() override { co_return Рез<>{}; }
};

class Конвой final : public Сцена, public zv::Конвой {
public:
    Конвой() : Сцена("Конвой") {}
    ИСтатПарам слава = Парам("glory");
    Рез<> Пуск() override { return {}; }
    ИСтатПарам Слава() override { return слава; }
    void Обновить() override {}
    Задача<void> UpdateLst() override { co_return; }
};

class Ангар final : public Сцена, public ИАнгар {
public:
    Ангар() : Сцена("Ангар") {}
    фейк::База база;
    фейк::Конвой конвой;
    ИСтатПарам золото = Парам("gold"), онлайн = Парам("online"), прогресс = Парам("progress"),
               серебро = Парам("silver_all"), сереброСессия = Парам("silver_online"), топливо = Парам("fuel"),
               уровень = Парам("level");
    int обновлений = 0;
    std::optional<std::int64_t> топливоПослеОбновления, славаПослеОбновления;  // what a refresh reads

    Рез<> ОбратВремяУст(const Время&) override { return {}; }
    ИБаза* База() override { return &база; }
    zv::Конвой* Конвой() override { return &конвой; }
    ИСтатПарам Золото() override { return золото; }
    ИСтатПарам ИгрокиОнлайн() override { return онлайн; }
    std::optional<zv::Контекст> держать;  // a refresh waits for its end
    Задача<void> Обновить() override {
        // Counted before the wait, so a test can see that a refresh has begun while it is still
        // held, and can tell one shared refresh from several.
        ++обновлений;
        if (держать) co_await держать->Done();
        // Written after the wait, so a held refresh still shows the old figures. An empty optional
        // leaves its figure as it was.
        if (топливоПослеОбновления) топливо->Уст(*топливоПослеОбновления);
        if (славаПослеОбновления) конвой.слава->Уст(*славаПослеОбновления);
        co_return;
    }
    ИСтатПарам Прогресс() override { return прогресс; }
    Задача<Рез<>> Пуск() override { co_return Рез<>{}; }
    Задача<void> РесурсыОбновить() override { co_return; }
    ИСтатПарам СереброВсего() override { return серебро; }
    ИСтатПарам СереброЗаработаноСессия() override { return сереброСессия; }
    void СереброОбновить(std::int64_t) override {}
    ИСтатПарам Топливо() override { return топливо; }
    ИСтатПарам Уровень() override { return уровень; }
    фейк::Сражение сражение;
    ИСражениеСцена* Сражение() override { return &сражение; }
};

// A bot with its own hangar.
struct ВебБот {
    std::shared_ptr<фейк::Бот> бот;
    // On the heap, because bot and hangar hold raw pointers to each other: when the farm's vector
    // grows, the smart pointers move and the objects stay where they are.
    std::unique_ptr<фейк::Ангар> ангар;
};

class Ферма final : public ИБотоФерма {
public:
    struct Вызов {
        std::string логин, пароль;
        bool авто;
    };
    std::vector<ВебБот> боты;              // in the farm's order
    std::vector<Вызов> вызовы;             // every НовБот
    std::optional<std::string> ошибкаНовБот;  // НовБот fails with this text
    std::map<std::string, std::string> ошибкаДля;  // НовБот of this login fails with this text

    фейк::Бот& Добавить(std::string имя, БотНомер номер) {
        // фейк::Бот resets the settings; the test's operator settings must survive it.
        const Настройки н = Настр();
        ВебБот в{std::make_shared<фейк::Бот>(std::move(имя), номер), std::make_unique<фейк::Ангар>()};
        НастрУст(н);
        // Both links must be made before в is moved into the list, since the move leaves its
        // pointers null.
        в.бот->ангар = в.ангар.get();
        в.ангар->бот = в.бот.get();
        боты.push_back(std::move(в));
        // The reference stays good when more bots are added, because the vector holds a pointer to
        // the bot and not the bot itself.
        return *боты.back().бот;
    }
    фейк::Ангар& АнгарБота(БотНомер номер) {
        for (auto& в : боты)
            if (в.бот->Номер() == номер) return *в.ангар;
        // A wrong number stops the test here, while Get answers null for it, as the code under
        // test may ask for a bot that is gone.
        throw std::out_of_range("нет бота");
    }

    Задача<Рез<>> BotStart(БотНомер) override { co_return Рез<>{}; }
    std::shared_ptr<ИБот> Get(БотНомер номер) override {
        for (auto& в : боты)
            if (в.бот->Номер() == номер) return в.бот;
        return nullptr;
    }
    std::vector<std::shared_ptr<ИБот>> ListBot() override {
        std::vector<std::shared_ptr<ИБот>> в;
        for (auto& б : боты) в.push_back(б.бот);
        return в;
    }
    Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто) override {
        // Recorded before the failures below, so вызовы also counts the attempts that were
        // refused.
        вызовы.push_back({логин, пароль, авто});
        // The general failure is looked at first and wins over one set for the login; either way
        // no bot is added.
        if (ошибкаНовБот) co_return Рез<>(std::unexpected(Ошибка{*ошибкаНовБот}));
        if (auto it = ошибкаДля.find(логин); it != ошибкаДля.end()) co_return Рез<>(std::unexpected(Ошибка{it->second}));
        // The number follows the length of the list: into a farm of two bots goes number 3.
        Добавить(логин, static_cast<БотНомер>(боты.size() + 1)).авто = авто;
        co_return Рез<>{};
    }
    // Filled by the four-argument НовБот alone, while вызовы gets an entry from both. The indexes
    // of the three lists match as long as a test uses no three-argument call.
    std::vector<std::string> прокси, часы;  // the proxy and the hours of every НовБот
    Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто, ДопБота доп) override {
        прокси.push_back(доп.прокси);
        часы.push_back(доп.часы);
        co_return co_await НовБот(std::move(логин), std::move(пароль), авто);
    }
    // Compares with the bot's name, which is the login for bots made by НовБот; one put in by
    // Добавить answers to the name given there.
    bool ЕстьЛогин(const std::string& логин) override {
        for (auto& в : боты)
            if (в.бот->Имя() == логин) return true;
        return false;
    }
    std::vector<БотНомер> безЗаписи;  // numbers of the list whose records are gone
    std::vector<БотНомер> БезЗаписи() override { return безЗаписи; }
    std::vector<БотНомер> перезапуски, удалённые;
    Задача<Рез<>> Перезапустить(БотНомер н) override {
        // Noted without checking that the bot exists, and the bot itself is left untouched.
        перезапуски.push_back(н);
        co_return Рез<>{};
    }
    Задача<Рез<>> Удалить(БотНомер н) override {
        // Noted even when no bot has this number; the erase below then removes nothing.
        удалённые.push_back(н);
        std::erase_if(боты, [н](const ВебБот& в) { return в.бот->Номер() == н; });
        co_return Рез<>{};
    }
};

class СерверСтат final : public ИСерверСтат {
public:
    // Ready texts handed out as they stand; moving the clock does not change them.
    std::string всего = "0s", сессия = "0s";
    std::int64_t стартов = 0;
    std::string ВремяВсего() override { return всего; }
    std::string ВремяСессия() override { return сессия; }
    std::int64_t СчётСтарт() override { return стартов; }
};

}  // namespace zv::фейк
