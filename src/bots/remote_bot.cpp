#include "bots/remote_bot.hpp"

#include "arena/arena.hpp"
#include "bots/tank_stat.hpp"
#include "runtime/sync.hpp"

#include <nlohmann/json.hpp>

namespace zv {
namespace {

constexpr std::int64_t кТочностьВозрастаМс = 30'000;

// The figures of a bot's row, in the order they are written.
struct Цифра {
    const char* ключ;
    ИСтатПарам (*взять)(ИБот&);
};
const Цифра кЦифры[] = {
    {"gold", [](ИБот& б) { return б.Ангар().Золото(); }},
    {"silver", [](ИБот& б) { return б.Ангар().СереброВсего(); }},
    {"fuel", [](ИБот& б) { return б.Ангар().Топливо(); }},
    {"level", [](ИБот& б) { return б.Ангар().Уровень(); }},
    {"progress", [](ИБот& б) { return б.Ангар().Прогресс(); }},
    {"players", [](ИБот& б) { return б.Ангар().ИгрокиОнлайн(); }},
    {"attack", [](ИБот& б) { return б.Стата().Атака(); }},
    {"armor", [](ИБот& б) { return б.Стата().Броня(); }},
    {"accuracy", [](ИБот& б) { return б.Стата().Точность(); }},
    {"durability", [](ИБот& б) { return б.Стата().Прочность(); }},
    {"power", [](ИБот& б) { return б.Стата().Мощь(); }},
};

std::int64_t значение(const ИСтатПарам& п) { return п ? п->Получ() : 0; }

ВидЗдоровья видПоКоду(std::string_view код) {
    for (auto в : {ВидЗдоровья::вход, ВидЗдоровья::играет, ВидЗдоровья::входНеУдался, ВидЗдоровья::сессияПотеряна,
                   ВидЗдоровья::страницаНечитаема, ВидЗдоровья::остановлен})
        if (СнимокЗдоровья::Код(в) == код) return в;
    return ВидЗдоровья::остановлен;
}

// A countdown that never runs: the remote bot's scenes are its server's.
class ВремяНет final : public ИВремяОстат {
public:
    std::string String() override { return {}; }
    ОчередьСиг& КаналСиг() override { return очередь_; }
    std::int64_t ПолучМилСек() override { return 0; }
    void Сброс() override {}
    Рез<> Уст(const Время&) override { return {}; }

private:
    ОчередьСиг очередь_{1};
};

// The hangar's figures as the row gave them; no scenes.
class АнгарУдалённый final : public ИАнгар {
public:
    explicit АнгарУдалённый(ИБот* бот) : бот_(бот), кнт_(бот->Контекст()) {}
    ИСтатПарам золото = п("gold"), серебро = п("silver"), топливо = п("fuel"), уровень = п("level"),
               прогресс = п("progress"), игроки = п("players");

    ИАренаСостояние& АренаСостояние() override { return состояние_; }
    ИБот& Бот() override { return *бот_; }
    ИВебЛог ВебЛог() override { return nullptr; }
    ИВремяОстат& ВремяОстат() override { return время_; }
    std::string Имя() override { return "Ангар"; }
    zv::Контекст Контекст() override { return кнт_; }
    void Отмена() override {}
    Страница СписПолучить() override { return {}; }
    Рез<> СтрОбновить(Страница) override { return {}; }
    Рез<> ОбратВремяУст(const Время&) override { return {}; }
    ИБаза* База() override { return nullptr; }
    ИСтатПарам Золото() override { return золото; }
    ИСтатПарам ИгрокиОнлайн() override { return игроки; }
    Задача<void> Обновить() override { co_return; }
    ИСтатПарам Прогресс() override { return прогресс; }
    Задача<Рез<>> Пуск() override { co_return Рез<>{}; }
    Задача<void> РесурсыОбновить() override { co_return; }
    ИСтатПарам СереброВсего() override { return серебро; }
    ИСтатПарам СереброЗаработаноСессия() override { return {}; }
    void СереброОбновить(std::int64_t) override {}
    ИСтатПарам Топливо() override { return топливо; }
    ИСтатПарам Уровень() override { return уровень; }

private:
    static ИСтатПарам п(const char* имя) { return std::make_shared<СтатПарам>(имя); }
    ИБот* бот_;
    zv::Контекст кнт_;
    zv::АренаСостояние состояние_;
    ВремяНет время_;
};

// The network side of a bot this server does not play: nothing to fetch.
class СетьНет final : public ИБотСеть, public ИВебВоркер, public ИБотКуки {
public:
    explicit СетьНет(ИБот* бот) : бот_(бот), кнт_(бот->Контекст()) {}
    ИБот& Бот() override { return *бот_; }
    ИВебВоркер& ВебВоркер() override { return *this; }
    БезопБул& ЕслиОнлайн() override { return онлайн_; }
    zv::Контекст Контекст() override { return кнт_; }
    ИБотКуки& Куки() override { return *this; }
    void Отмена() override {}
    void СессияПотеряна() override {}
    Задача<Рез<Страница>> Получ(std::string) override { co_return Ош("бот играет на другом сервере"); }
    std::vector<Кука> Получ() override { return {}; }
    Рез<> Уст(const std::vector<Кука>*) override { return {}; }

private:
    ИБот* бот_;
    zv::Контекст кнт_;
    БезопБул онлайн_;
};

class БотУдалённыйРеал final : public БотУдалённый {
public:
    БотУдалённыйРеал(ИСервер* серв, БотНомер номер, ОтправкаУправления отправка)
        : серв_(серв), номер_(номер), отправка_(std::move(отправка)), кнт_(серв->Контекст().Дочерний()),
          стата_(std::move(*НовТанкСтат())), ангар_(this), сеть_(this) {}

    void Принять(const std::string& строка, const std::string& сервер, bool живой, const std::string& имя) override {
        if (!имя.empty()) имя_.Уст(имя);
        // Read again only when something changed: a console sees thousands of these.
        if (принято_ && строка == строка_ && сервер == владелец_ && живой == живой_) return;
        принято_ = true;
        строка_ = строка;
        владелец_ = сервер;
        живой_ = живой;
        auto j = строка.empty() ? nlohmann::json() : nlohmann::json::parse(строка, nullptr, false);
        if (!j.is_object()) j = nlohmann::json::object();
        try {
            if (j.contains("name")) имя_.Уст(j.value("name", ""));
            флаг(авто_, j.value("auto", false));
            флаг(работает_, живой && j.value("work", false));
            for (const Цифра& ц : кЦифры)
                if (auto п = ц.взять(*this)) п->Уст(j.value(ц.ключ, std::int64_t{0}));
            СнимокЗдоровья с;
            const auto сейчас = Часы::СейчасМс();
            с.здоровье = видПоКоду(j.value("health", "stopped"));
            с.причина = j.value("reason", "");
            с.последняяОшибка = j.value("lastError", "");
            с.сайтНеОтвечает = j.value("siteDown", false);
            if (j.contains("pageAgoMs")) с.последняяСтраницаМс = сейчас - j.value("pageAgoMs", std::int64_t{0});
            if (j.contains("nextLoginInMs")) с.следующийВходМс = сейчас + j.value("nextLoginInMs", std::int64_t{0});
            if (!живой) {
                // Its server went silent, or no server has it: nobody plays it now.
                с.здоровье = ВидЗдоровья::остановлен;
                с.причина = сервер.empty() ? "ни один сервер фермы не играет этого бота"
                                           : fmt::format("сервер {} не продлил аренду бота", сервер);
                с.сайтНеОтвечает = false;
            } else {
                с.причина += fmt::format("{}на сервере {}", с.причина.empty() ? "" : "; ", сервер);
            }
            здоровье_.Принять(std::move(с));
        } catch (const std::exception&) {
            // A row this version cannot read: the figures stay as they were.
        }
    }
    const std::string& Владелец() const override { return владелец_; }
    bool Живой() const override { return живой_; }

    bool АвтоИграЕсли() override { return авто_.Получ(); }
    void АвтоИграСброс() override { послать("auto_off"); }
    void АвтоИграУст() override { послать("auto_on"); }
    ИАнгар& Ангар() override { return ангар_; }
    bool ЕслиПуск() override { return работает_.Получ(); }
    void Закончить() override { послать("stop"); }
    std::string Имя() override { return имя_.Получ(); }
    zv::Контекст Контекст() override { return кнт_; }
    БотНомер Номер() override { return номер_; }
    std::string Пароль() override { return {}; }
    Задача<void> Пуск() override {
        (void)co_await отправка_(номер_, "start", "");
    }
    ИСервер& Сервер() override { return *серв_; }
    ИБотСеть& Сеть() override { return сеть_; }
    ИТанкСтат& Стата() override { return *стата_; }
    ЗдоровьеБота& Здоровье() override { return здоровье_; }
    Задача<Рез<>> ПарольСменить(std::string пароль) override {
        auto р = co_await отправка_(номер_, "password", std::move(пароль));
        if (!р) co_return std::unexpected(р.error());
        co_return Рез<>{};
    }
    void ВойтиСейчас() override { послать("relogin"); }

private:
    static void флаг(БезопБул& ф, bool да) { да ? ф.Уст() : ф.Сброс(); }
    void послать(const char* действие) {
        Запустить([](ОтправкаУправления о, БотНомер н, std::string д) -> Задача<void> {
            if (auto р = co_await о(н, д, ""); !р)
                Плог("БотУдалённый: {} бота {} не сделано, ош=\n\t{}\n", д, н, р.error().текст);
        }(отправка_, номер_, действие));
    }

    ИСервер* серв_;
    БотНомер номер_;
    ОтправкаУправления отправка_;
    zv::Контекст кнт_;
    std::unique_ptr<ИТанкСтат> стата_;
    БезопСтрока имя_;
    БезопБул авто_, работает_;
    std::string владелец_, строка_;
    bool живой_ = false, принято_ = false;
    ЗдоровьеБота здоровье_;
    АнгарУдалённый ангар_;
    СетьНет сеть_;
};

}  // namespace

std::string СтрокаСостояния(ИБот& бот) {
    const auto с = бот.Здоровье().Снимок();
    const auto сейчас = Часы::СейчасМс();
    nlohmann::json j;
    j["name"] = бот.Имя();
    j["auto"] = бот.АвтоИграЕсли();
    j["work"] = бот.ЕслиПуск();
    for (const Цифра& ц : кЦифры) j[ц.ключ] = значение(ц.взять(бот));
    j["health"] = std::string(СнимокЗдоровья::Код(с.здоровье));
    j["reason"] = с.причина;
    j["lastError"] = с.последняяОшибка;
    j["siteDown"] = с.сайтНеОтвечает;
    if (с.последняяСтраницаМс)
        j["pageAgoMs"] = (сейчас - с.последняяСтраницаМс) / кТочностьВозрастаМс * кТочностьВозрастаМс;
    if (с.следующийВходМс > сейчас)
        j["nextLoginInMs"] = (с.следующийВходМс - сейчас + кТочностьВозрастаМс - 1) / кТочностьВозрастаМс * кТочностьВозрастаМс;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::shared_ptr<БотУдалённый> НовБотУдалённый(ИСервер* серв, БотНомер номер, ОтправкаУправления отправка) {
    return std::make_shared<БотУдалённыйРеал>(серв, номер, std::move(отправка));
}

}  // namespace zv
