#include "bots/zelbot.hpp"

#include "angar/angar.hpp"
#include "bots/proxy_pool.hpp"
#include "bots/tank_stat.hpp"
#include "net/bot_net.hpp"
#include "runtime/proxy.hpp"
#include "runtime/sync.hpp"
#include "types/active_hours.hpp"
#include "types/metrics.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

namespace zv {

std::string КлючБота(БотНомер номер) { return "/bots/" + std::to_string(номер); }
std::string КлючЧасов(БотНомер номер) { return "/hours/" + std::to_string(номер); }

std::string ЗелБотКонфиг::Логин() const {
    std::shared_lock з(блок_);
    return Логин_;
}
БотНомер ЗелБотКонфиг::Номер() const {
    std::shared_lock з(блок_);
    return Номер_;
}

std::string ЗелБотКонфиг::Marshall() const {
    std::shared_lock з(блок_);
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (ЕслиАвтозапуск_) j["is_auto_run"] = true;
    j["login"] = Логин_;
    j["password"] = Пароль_;
    j["number"] = Номер_;
    // Logins and passwords are checked to be UTF-8 before they get here; nothing may throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Рез<> ЗелБотКонфиг::Unmarshall(const std::string& json) {
    auto j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return Ош("ZelBotConfig.Unmarshall(): err=\n\t{}", "the record is not a JSON object");
    std::unique_lock з(блок_);
    try {
        ЕслиАвтозапуск_ = j.value("is_auto_run", false);
        Логин_ = j.value("login", std::string());
        Пароль_ = j.value("password", std::string());
        Номер_ = j.value("number", БотНомер{0});
    } catch (const std::exception& e) {
        return Ош("ZelBotConfig.Unmarshall(): err=\n\t{}", e.what());
    }
    return {};
}

namespace {

// The pause before a failed login is tried again: a minute while the site does not answer (so
// a farm is back soon after an outage), growing from a minute to an hour while the game
// refuses the account (a wrong password is not hammered).
Длит паузаВхода(ПричинаВхода п, int отказовПодряд) {
    if (п == ПричинаВхода::сайт || п == ПричинаВхода::прокси) return 60s;
    const int степень = std::min(std::max(отказовПодряд - 1, 0), 6);
    return std::min<Длит>(std::chrono::minutes(1 << степень), 60min);
}

class ЗелБот final : public ИБот, public std::enable_shared_from_this<ЗелБот> {
public:
    ЗелБот(ИСервер* серв, std::unique_ptr<ИТанкСтат> стата, const ЗелБотКонфиг& к, std::string прокси,
           std::string часы)
        : сервер_(серв), store_(&серв->Хранилище()), стата_(std::move(стата)),
          кнт_(серв->Контекст().Дочерний()), прокси_(std::move(прокси)), часыСвои_(std::move(часы)) {
        конфиг_.ЕслиАвтозапуск_ = к.ЕслиАвтозапуск_;
        конфиг_.Логин_ = к.Логин_;
        конфиг_.Пароль_ = к.Пароль_;
        конфиг_.Номер_ = к.Номер_;
        здоровье_.Наблюдать([this](std::string_view вид, std::string текст) { СобытиеБота(*this, вид, std::move(текст)); });
        if (auto* ц = серв->Цифры()) здоровье_.ОтказПароляУст(ц->ОтказПароляМс(к.Номер_));
    }

    // Builds the network side and the hangar; the login comes after, from войти or держать.
    Рез<> собрать() {
        сеть_ = НовЗелБотСеть(this);
        if (!сеть_) return Ош("NewZelBot(): in make IBotNet, err=\n\t{}", "НовЗелБотСеть(): IBot == nil");
        // Before the first request: a bot with a proxy never sends one directly.
        if (!прокси_.empty()) сеть_->Прокси(прокси_);
        применитьЧасы();
        auto ангар = НовАнгар(this);
        if (!ангар) return Ош("NewZelBot(): bot({}) in make IAngar, err=\n\t{}", Кав(Имя()), ангар.error().текст);
        ангар_ = std::move(*ангар);
        if (конфиг_.ЕслиАвтозапуск_) еслиАвтозапуск_.Уст();
        return {};
    }

    void ПриЗагрузке(std::shared_ptr<ВходыЗагрузки> входы) { сеть_->ПриЗагрузке(std::move(входы)); }

    // One login walk in the caller's task.
    Задача<Рез<>> войти() {
        auto р = co_await сеть_->Войти();
        if (!р) co_return Ош("NewZelBot(): in make IBotNet, err=\n\t{}", р.error().текст);
        co_return Рез<>{};
    }

    // Keeps the bot logged in until its context ends: logs in (again after a failure, after
    // the game dropped the session, or when the operator asks), and starts the hangar after
    // the first good login when auto-run or a start asks for it.
    static Задача<void> держать(std::shared_ptr<ЗелБот> сам, bool вошёл, bool пуск) {
        int отказов = 0;
        while (!сам->кнт_.Завершён()) {
            if (!вошёл) {
                // Outside its hours the bot does not log in either.
                const bool вЧасах = co_await сам->сеть_->ЖдатьЧасов();
                if (!вЧасах) break;
                auto р = co_await сам->войти();
                if (сам->кнт_.Завершён()) break;
                if (!р) {
                    const auto причина = сам->сеть_->Причина();
                    отказов = причина == ПричинаВхода::сайт || причина == ПричинаВхода::прокси ? 0 : отказов + 1;
                    const Длит пауза = паузаВхода(причина, отказов);
                    метрики::ОтказВхода(причина);
                    сам->здоровье_.ВходНеУдался(причина, р.error().текст, Часы::СейчасМс() + пауза.count());
                    Плог("ЗелБот.держать(): бот {} не вошёл в игру ({}), следующая попытка через {}, err=\n\t{}\n",
                         Кав(сам->Имя()), СнимокЗдоровья::Слова(причина), ДлитТекст(пауза), р.error().текст);
                    // Ends early when the operator asks for a login now.
                    auto к = сам->кнт_.СЛимитом(пауза);
                    (void)co_await сам->сеть_->ЖдатьВхода(к);
                    к.Отменить();
                    continue;
                }
                отказов = 0;
            }
            if (пуск || сам->АвтоИграЕсли()) co_await сам->Пуск();
            if (сам->кнт_.Завершён()) break;
            // Logged in: the next login asked for starts the keeper again, which meanwhile
            // holds no task.
            ждатьВхода(std::move(сам));
            co_return;
        }
        сам->сеть_->ПриЗагрузке(nullptr);  // a loaded bot that ends before its first walk
    }
    static void ждатьВхода(std::shared_ptr<ЗелБот> сам) {
        auto* с = сам.get();
        с->сеть_->ПриВходе([сам = std::move(сам)] { Запустить(держать(сам, false, false)); });
        // The end of the bot drops the wait (the bot is held through the call).
        с->ждётВхода_ = с->кнт_.ПриОтмене([с] {
            auto живой = с->shared_from_this();
            с->сеть_->ПриВходе(nullptr);
        });
    }

    bool АвтоИграЕсли() override { return еслиАвтозапуск_.Получ(); }
    void АвтоИграСброс() override {
        Плог("ZelBot.ResetAutoGame()");
        еслиАвтозапуск_.Сброс();
        уст(false);
        сохрКонфиг();
    }
    void АвтоИграУст() override {
        Плог("ZelBot.SetAutoGame()");
        еслиАвтозапуск_.Уст();
        уст(true);
        сохрКонфиг();
    }
    ИАнгар& Ангар() override { return *ангар_; }
    bool ЕслиПуск() override { return еслиРаботает_.Получ(); }
    void Закончить() override {
        здоровье_.Остановлен();
        кнт_.Отменить();
    }
    std::string Имя() override { return конфиг_.Логин(); }
    zv::Контекст Контекст() override { return кнт_; }
    БотНомер Номер() override { return конфиг_.Номер(); }
    std::string Пароль() override {
        std::lock_guard з(блокПароля_);
        return конфиг_.Пароль_;
    }
    // Starts the hangar once; starts racing from several tasks wait for each other.
    Задача<void> Пуск() override {
        auto замок = co_await блокПуск_.Захватить();
        if (еслиРаботает_.Получ() || кнт_.Завершён()) co_return;
        if (auto р = co_await ангар_->Пуск(); !р) {
            Плог("ZelBot.Run(): bot({}) in run angar, err=\n\t{}\n", Кав(Имя()), р.error().текст);
            co_return;
        }
        еслиРаботает_.Уст();
        здоровье_.Запущен(true);
    }
    ИСервер& Сервер() override { return *сервер_; }
    ИБотСеть& Сеть() override { return *сеть_; }
    ИТанкСтат& Стата() override { return *стата_; }
    ЗдоровьеБота& Здоровье() override { return здоровье_; }

    Задача<Рез<>> ПарольСменить(std::string пароль) override {
        if (пароль.empty()) co_return Ош("ЗелБот.ПарольСменить(): пароль пустой");
        if (!ТекстДопустим(пароль))
            co_return Ош("ЗелБот.ПарольСменить(): пароль не UTF-8 или содержит управляющие символы");
        if (СлишкомДлинные({пароль})) co_return Ош("ЗелБот.ПарольСменить(): пароль длиннее {} байт", кМаксДлинаУчётки);
        std::string прежний;
        {
            std::lock_guard з(блокПароля_);
            прежний = std::exchange(конфиг_.Пароль_, std::move(пароль));
        }
        if (auto р = сохр(); !р) {
            std::lock_guard з(блокПароля_);
            конфиг_.Пароль_ = std::move(прежний);
            co_return Ош("ЗелБот.ПарольСменить(): err=\n\t{}", р.error().текст);
        }
        Плог("ЗелБот.ПарольСменить(): бот {} войдёт с новым паролем\n", Кав(Имя()));
        ВойтиСейчас();
        co_return Рез<>{};
    }
    void ВойтиСейчас() override { сеть_->ВойтиСейчас(); }

    std::string Прокси() override { return ПоказПрокси(ПроксиАдрес()); }
    std::string ПроксиАдрес() override {
        std::lock_guard з(блокПароля_);
        return прокси_;
    }
    Рез<> ПроксиСменить(std::string адрес) override {
        auto р = адрес.empty() ? store_->Удалить(КлючПрокси(Номер())) : store_->Уст(КлючПрокси(Номер()), адрес);
        if (!р) return Ош("ЗелБот.ПроксиСменить(): err=\n\t{}", р.error().текст);
        const std::string показ = адрес.empty() ? "напрямую" : "через " + ПоказПрокси(адрес);
        {
            std::lock_guard з(блокПароля_);
            прокси_ = адрес;
        }
        сеть_->Прокси(std::move(адрес));
        Плог("ЗелБот.ПроксиСменить(): бот {} войдёт в игру {}\n", Кав(Имя()), показ);
        ВойтиСейчас();
        return {};
    }
    std::string ЧасыСвои() override {
        std::lock_guard з(блокПароля_);
        return часыСвои_;
    }
    Рез<> ЧасыСменить(std::string текст) override {
        auto ч = ЧасыИгры::Разобрать(текст);
        if (!ч) return Ош("ЗелБот.ЧасыСменить(): {}", ч.error().текст);
        const std::string часы = ч->Текст();
        auto р = часы.empty() ? store_->Удалить(КлючЧасов(Номер())) : store_->Уст(КлючЧасов(Номер()), часы);
        if (!р) return Ош("ЗелБот.ЧасыСменить(): err=\n\t{}", р.error().текст);
        {
            std::lock_guard з(блокПароля_);
            часыСвои_ = часы;
        }
        Плог("ЗелБот.ЧасыСменить(): бот {} играет {}\n", Кав(Имя()), часы.empty() ? "в часы фермы" : "в " + часы);
        применитьЧасы();
        return {};
    }
    bool ИграетВ(std::int64_t мс) override {
        auto ч = действующиеЧасы();
        return !ч || ч->Включают(мс);
    }
    // Stores the proxy and the hours beside the record (a new bot's, before its record).
    Рез<> сохрДоп() {
        const auto адрес = ПроксиАдрес();
        if (!адрес.empty())
            if (auto р = store_->Уст(КлючПрокси(Номер()), адрес); !р)
                return Ош("ZelBot.save(): in self save proxy of bot({}), err=\n\t{}", Кав(Имя()), р.error().текст);
        const auto часы = ЧасыСвои();
        if (!часы.empty())
            if (auto р = store_->Уст(КлючЧасов(Номер()), часы); !р)
                return Ош("ZelBot.save(): in self save hours of bot({}), err=\n\t{}", Кав(Имя()), р.error().текст);
        return {};
    }

    Рез<> сохр() {
        if (auto р = store_->Уст(КлючБота(Номер()), marshall()); !р)
            return Ош("ZelBot.save(): in self save to store bot({}), err=\n\t{}", Кав(Имя()), р.error().текст);
        return {};
    }

private:
    // The bot's own hours, else the farm's; null: always.
    std::shared_ptr<const ЧасыИгры> действующиеЧасы() {
        std::lock_guard з(блокПароля_);
        return часы_;
    }
    void применитьЧасы() {
        const auto свои = ЧасыСвои();
        auto ч = ЧасыИгры::Разобрать(свои.empty() ? Настр().часыИгры : свои);
        if (!ч) {
            // Checked when written and at start: only a damaged store gets here.
            Плог("ЗелБот.применитьЧасы(): часы бота {} не читаются, он играет в часы фермы, ош=\n\t{}\n", Кав(Имя()),
                 ч.error().текст);
            ч = ЧасыИгры::Разобрать(Настр().часыИгры);
        }
        std::shared_ptr<const ЧасыИгры> часы;
        if (ч && !ч->Всегда()) часы = std::make_shared<const ЧасыИгры>(std::move(*ч));
        {
            std::lock_guard з(блокПароля_);
            часы_ = часы;
        }
        сеть_->ЧасыУст(std::move(часы));
    }
    std::string marshall() {
        std::lock_guard з(блокПароля_);
        return конфиг_.Marshall();
    }
    void уст(bool авто) {
        std::lock_guard з(блокПароля_);
        конфиг_.ЕслиАвтозапуск_ = авто;
    }
    // Kept by the store while it takes no writes, and written once it does.
    void сохрКонфиг() {
        Плог("ЗелБот.сохрКонфиг()");
        store_->УстПозже(КлючБота(Номер()), marshall());
    }

    ИСервер* сервер_;
    ИХранилище* store_;
    std::unique_ptr<ИТанкСтат> стата_;
    std::unique_ptr<БотСетьВход> сеть_;
    БезопБул еслиРаботает_;
    БезопБул еслиАвтозапуск_;
    ЗелБотКонфиг конфиг_;
    std::mutex блокПароля_;  // the record's password and auto-run flag and the proxy, changed by the operator
    zv::Контекст кнт_;
    std::string прокси_;     // the proxy's address (a secret); empty: direct
    std::string часыСвои_;   // the bot's own hours as written; empty: the farm's
    std::shared_ptr<const ЧасыИгры> часы_;  // the hours it plays in; null: always
    АсинхМьютекс блокПуск_;
    ЗдоровьеБота здоровье_;
    Контекст::Подписка ждётВхода_;  // the keeper's wait for the next login asked for
    // Declared last: the hangar's tasks refer to everything above.
    std::shared_ptr<ИАнгар> ангар_;
};

Рез<std::shared_ptr<ЗелБот>> создатьЯдроЗелБот(ИСервер* серв, const ЗелБотКонфиг* к, std::string прокси,
                                               std::string часы) {
    if (!серв) return Ош("NewZelBot(): IServer==nil");
    if (!к) return Ош("NewZelBot(): ZelBotConfig==nil");
    auto стата = НовТанкСтат();
    if (!стата) return Ош("NewZelBot(): при создании параметров танка, ош=\n\t{}", стата.error().текст);
    auto бот = std::make_shared<ЗелБот>(серв, std::move(*стата), *к, std::move(прокси), std::move(часы));
    if (auto р = бот->собрать(); !р) {
        Отставить(бот);
        return std::unexpected(р.error());
    }
    return бот;
}

}  // namespace

Задача<Рез<std::shared_ptr<ИБот>>> НовЗелБот(ИСервер* серв, БотНомер номер, std::string логин,
                                               std::string пароль, bool авто, std::string прокси,
                                               std::string часы) {
    if (!серв) co_return Ош("НовЗелБот(): IApp is nil");
    if (логин.empty()) co_return Ош("НовЗелБот(): login is empty");
    if (пароль.empty()) co_return Ош("НовЗелБот(): pass is empty");
    Плог("НовЗелБот(): name={}\n", Кав(логин));
    ЗелБотКонфиг к;
    к.ЕслиАвтозапуск_ = авто;
    к.Логин_ = логин;
    к.Пароль_ = std::move(пароль);
    к.Номер_ = номер;
    auto бот = создатьЯдроЗелБот(серв, &к, std::move(прокси), std::move(часы));
    if (!бот) co_return Ош("НовЗелБот(): in make core bot {}, err=\n\t{}", Кав(логин), бот.error().текст);
    // The account is checked before anything is stored: the walk must reach the hangar.
    auto вход = co_await (*бот)->войти();
    if (!вход) {
        Отставить(*бот);
        co_return Ош("НовЗелБот(): in make core bot {}, err=\n\t{}", Кав(логин), вход.error().текст);
    }
    // The proxy first: a stored record without it would play directly after a restart.
    auto р = (*бот)->сохрДоп();
    if (р) р = (*бот)->сохр();
    if (!р) {
        (void)серв->Хранилище().Удалить(КлючПрокси(номер));
        (void)серв->Хранилище().Удалить(КлючЧасов(номер));
        Отставить(*бот);
        co_return Ош("НовЗелБот(): in self save to store, err=\n\t{}", р.error().текст);
    }
    if (авто) co_await (*бот)->Пуск();
    Запустить(ЗелБот::держать(*бот, true, false));
    co_return std::shared_ptr<ИБот>(*бот);
}

Задача<Рез<std::shared_ptr<ИБот>>> ЗагрузитьЗелБот(ИСервер* серв, БотНомер номер, bool пуск,
                                                   std::shared_ptr<ВходыЗагрузки> входы) {
    if (!серв) co_return Ош("ЗагрузитьЗелБот(): IApp is nil");
    if (номер == 0) co_return Ош("ЗагрузитьЗелБот(): номер пустой");
    Плог("ЗагрузитьЗелБот(): номер={}\n", Кав(std::to_string(номер)));
    auto запись = серв->Хранилище().Получ(КлючБота(номер));
    if (!запись) {
        if (запись.error().Содержит("not found"))
            co_return Ош("ЗагрузитьЗелБот(): bot '{}' not found in store", номер);
        co_return Ош("ЗагрузитьЗелБот(): in load bot '{}' from store, err=\n\t{}", номер, запись.error().текст);
    }
    ЗелБотКонфиг к;
    if (auto р = к.Unmarshall(*запись); !р)
        co_return Ош("ЗагрузитьЗелБот(): in unmarshall ZelBotConfig({}) from store, err=\n\t{}", номер,
                     р.error().текст);
    // A proxy that cannot be read leaves the bot unloaded: it never plays directly instead.
    std::string прокси;
    if (auto п = серв->Хранилище().Получ(КлючПрокси(номер)); п) {
        auto а = РазобратьПрокси(*п);
        if (!а) co_return Ош("ЗагрузитьЗелБот(): the proxy of bot '{}' in store, err=\n\t{}", номер, а.error().текст);
        прокси = std::move(а->адрес);
    } else if (!п.error().Содержит("not found")) {
        co_return Ош("ЗагрузитьЗелБот(): in load the proxy of bot '{}' from store, err=\n\t{}", номер, п.error().текст);
    }
    auto часы = серв->Хранилище().Получ(КлючЧасов(номер));
    auto бот = создатьЯдроЗелБот(серв, &к, std::move(прокси), часы ? std::move(*часы) : std::string());
    if (!бот) co_return Ош("ЗагрузитьЗелБот(): in make core for bot '{}', err=\n\t{}", номер, бот.error().текст);
    // The login runs in the bot's own task, so a slow or failing account holds up no other.
    if (входы) {
        входы->Ждёт();
        (*бот)->ПриЗагрузке(std::move(входы));
    }
    Запустить(ЗелБот::держать(*бот, false, пуск));
    co_return std::shared_ptr<ИБот>(*бот);
}

Задача<Рез<std::shared_ptr<ИБот>>> ЗапуститьСнова(ИСервер* серв, std::shared_ptr<ИБот> старый) {
    if (!старый->Контекст().Завершён()) {
        co_await старый->Пуск();
        co_return std::shared_ptr<ИБот>();
    }
    co_return co_await ЗагрузитьЗелБот(серв, старый->Номер(), true);
}

void Отставить(std::shared_ptr<ИБот> бот) {
    if (!бот) return;
    бот->Закончить();
    static std::vector<std::shared_ptr<ИБот>> отставные;
    отставные.push_back(std::move(бот));
}

// A loaded bot restarts the whole process after two hours: a lapsed game session is only
// restored by a fresh login. A server that stops earlier ends the timer.
void ТаймерРестарта(ИСервер* серв, std::string имя) {
    Запустить([](ИСервер* с, std::string имя) -> Задача<void> {
        bool проспал = co_await Ждать(с->Контекст(), 7200s);
        if (!проспал) co_return;
        с->Отменить();
        Плог("ЗелБот.рестарт(): бот {} перезагружен\n", Кав(имя));
    }(серв, std::move(имя)));
}

Рез<> ПроверитьУчётку(std::string_view логин, std::string_view пароль) {
    if (!ТекстДопустим(логин) || !ТекстДопустим(пароль))
        return Ош("БотоФерма.НовБот(): логин или пароль не UTF-8 или содержит управляющие символы");
    if (СлишкомДлинные({логин, пароль})) return Ош("БотоФерма.НовБот(): логин или пароль длиннее {} байт", кМаксДлинаУчётки);
    return {};
}

Рез<ДопПроверено> ПроверитьДоп(const std::string& логин, const ДопБота& доп, ПулПрокси& пул) {
    auto часы = ЧасыИгры::Разобрать(доп.часы);
    if (!часы) return Ош("БотоФерма.НовБот(): in create bot {}, err=\n\t{}", Кав(логин), часы.error().текст);
    auto прокси = пул.Адрес(доп.прокси, 0);
    if (!прокси) return Ош("БотоФерма.НовБот(): in create bot {}, err=\n\t{}", Кав(логин), прокси.error().текст);
    return ДопПроверено{std::move(*прокси), часы->Текст()};
}

}  // namespace zv
