#include "bots/farm_pg.hpp"

#include "bots/farm_view.hpp"
#include "bots/leases.hpp"
#include "bots/proxy_pool.hpp"
#include "bots/zelbot.hpp"
#include "kernel/pg.hpp"
#include "kernel/store_pg.hpp"
#include "net/bot_net.hpp"
#include "runtime/sync.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <map>
#include <set>

namespace zv {
namespace {

using pg::Реально;
constexpr auto кЛимит = std::chrono::seconds(10);
constexpr const char* кБлокСписка = "SELECT pg_advisory_xact_lock(2029030)";  // adds and removals, one at a time

std::string списокБез(std::string_view в, БотНомер номер) {
    std::string т;
    for (auto н : НомераСписка(в))
        if (н != номер) т += (т.empty() ? "" : ";") + std::to_string(н);
    return т;
}

class ФермаPg final : public ИБотоФерма, public ИАрендатор, public ОбзорФермы::Ферма {
public:
    ФермаPg(ИСервер* серв, ХранилищеPg& хран)
        : серв_(серв), хран_(хран), обзор_(серв, хран, *this), аренды_(серв, хран, *this, Настр().ботовМакс) {
        хран_.Оградить([this](БотНомер б) { return аренды_.Эпоха(б); });
    }
    Задача<void> Пуск() {
        // A pool that cannot be read gives no proxy and takes no change; the bots keep theirs.
        if (auto р = пул_.Загрузить(); !р) лог_.Ошибка("ФермаPg.Пуск(): пул прокси, ош=\n\t{}\n", р.error().текст);
        co_await аренды_.Пуск();
        обзор_.Пуск();
    }

    // ---- the overview's side ----

    bool Своя(БотНомер н) override { return аренды_.Эпоха(н) > 0; }
    void ШагАренд() override { аренды_.ШагСейчас(); }

    // ---- the leases' side ----

    Задача<void> Взять(std::vector<ИАрендатор::Бот> боты) override {
        auto входы = std::make_shared<ВходыЗагрузки>();
        for (const auto& б : боты) {
            if (серв_->Контекст().Завершён()) break;
            if (б.новый) {
                // Another server may have played it since: its records as the table has them.
                if (auto р = co_await хран_.Перечитать(б.номер); !р) {
                    лог_.Ошибка("ФермаPg.Взять(): бот {} не загружен, ош=\n\t{}\n", б.номер, р.error().текст);
                    continue;
                }
            }
            auto бот = co_await ЗагрузитьЗелБот(серв_, б.номер, false, входы);
            if (!бот) {
                // A bot whose record is gone keeps its lease (no other server could play it
                // either) and is shown to the operator until removed.
                лог_.Ошибка("ФермаPg.Взять(): при загрузке бота, ош=\n\t{}\n", бот.error().текст);
                if (бот.error().Содержит("not found in store")) безЗаписи_.insert(б.номер);
                continue;
            }
            безЗаписи_.erase(б.номер);
            // The lease went while the bot was being made.
            if (!аренды_.Играет(б.номер)) {
                Отставить(*бот);
                continue;
            }
            if (!таймерРестарта_) {
                ТаймерРестарта(серв_, (*бот)->Имя());
                таймерРестарта_ = true;
            }
            Отставить(поставить(*бот));
        }
        входы->Загружены();
    }

    void Остановить(const std::vector<БотНомер>& боты) override {
        for (auto б : боты) {
            безЗаписи_.erase(б);
            Отставить(убрать(б));
        }
    }

    void Отданы() override { обзор_.ВсемШаг(); }

    std::vector<БотНомер> КОтдаче(std::size_t n) override {
        // Bots that do not play first, then those outside a battle; the highest numbers first.
        std::vector<std::pair<int, БотНомер>> ряд;
        for (auto& бот : Свои()) {
            const auto режим = бот->Ангар().Сражение() ? бот->Ангар().Сражение()->Сводка().режим : std::string();
            const int вес = !бот->ЕслиПуск() ? 0 : режим == "бой" || режим == "ожидание" ? 2 : 1;
            ряд.push_back({вес, -бот->Номер()});
        }
        std::sort(ряд.begin(), ряд.end());
        std::vector<БотНомер> р;
        for (std::size_t i = 0; i < ряд.size() && р.size() < n; ++i) р.push_back(-ряд[i].second);
        return р;
    }

    // ---- the farm ----

    Задача<Рез<>> BotStart(БотНомер н) override {
        if (auto там = co_await Передать(н, "start", "")) {
            if (!*там) co_return std::unexpected(там->error());
            co_return Рез<>{};
        }
        auto бот = свой(н);
        if (!бот) co_return Ош("ServBots.BotStart(): bot({}) not found", н);
        co_await бот->Пуск();
        co_return Рез<>{};
    }
    // This server's bot, or the one another server plays as this one's console sees it.
    std::shared_ptr<ИБот> Get(БотНомер н) override {
        if (auto б = свой(н)) return б;
        return обзор_.Чужой(н);
    }
    // Every bot of the farm by number: this server's and the others'.
    std::vector<std::shared_ptr<ИБот>> ListBot() override {
        auto все = Свои();
        auto чужие = обзор_.Чужие();
        все.insert(все.end(), чужие.begin(), чужие.end());
        std::sort(все.begin(), все.end(), [](const auto& а, const auto& б) { return а->Номер() < б->Номер(); });
        все.erase(std::unique(все.begin(), все.end(), [](const auto& а, const auto& б) { return а->Номер() == б->Номер(); }),
                  все.end());
        return все;
    }
    std::vector<std::shared_ptr<ИБот>> Свои() override {
        std::shared_lock з(блок_);
        std::vector<std::shared_ptr<ИБот>> все;
        все.reserve(свои_.size());
        for (auto& [н, б] : свои_) все.push_back(б);
        return все;
    }
    std::size_t Сколько() override {
        std::shared_lock з(блок_);
        return свои_.size() + обзор_.СколькоЧужих();
    }
    std::vector<СерверФермы> Серверы() override { return аренды_.Серверы(); }
    std::vector<БотНомер> БезЗаписи() override { return {безЗаписи_.begin(), безЗаписи_.end()}; }

    bool ЕстьЛогин(const std::string& логин) override {
        for (auto& б : ListBot())
            if (б->Имя() == логин) return true;
        return false;
    }

    // A control on a bot another server plays goes there; on one that no server plays, a start
    // or a removal takes its lease here first.
    Задача<std::optional<Рез<std::string>>> Передать(БотНомер н, std::string действие, std::string данные) override {
        if (Своя(н) || свой(н)) co_return std::nullopt;
        auto чужой = обзор_.Чужой(н);
        if (!чужой) co_return std::nullopt;
        if (чужой->Живой()) co_return co_await обзор_.Передать(н, std::move(действие), std::move(данные));
        if (действие != "start" && действие != "remove")
            co_return Рез<std::string>(Ош("ни один сервер фермы не играет этого бота сейчас"));
        if (auto р = co_await аренды_.Занять(н); !р) co_return Рез<std::string>(std::unexpected(р.error()));
        if (действие == "remove") {
            безЗаписи_.insert(н);  // leased here, not loaded: the removal takes it as such
            auto р = co_await Удалить(н);
            if (!р) co_return Рез<std::string>(std::unexpected(р.error()));
            co_return Рез<std::string>(fmt::format("Бот {} удалён.", Кав(чужой->Имя())));
        }
        std::vector<ИАрендатор::Бот> взять{{н, true}};
        co_await Взять(std::move(взять));
        if (!свой(н)) co_return Рез<std::string>(Ош("бот {} не загружен здесь", н));
        co_return Рез<std::string>("Бот запущен.");
    }
    void Исполнять(Исполнитель исполнитель) override { обзор_.Исполнять(std::move(исполнитель)); }

    // Stores the bot once for the whole farm and leases it to the server with the most room;
    // answered once its records, the list and the lease are in the database.
    Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто) override {
        ДопБота доп;  // not a braced list inside co_await: g++ 12 mishandles those
        co_return co_await НовБот(std::move(логин), std::move(пароль), авто, std::move(доп));
    }
    Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто, ДопБота доп) override {
        if (auto у = ПроверитьУчётку(логин, пароль); !у) co_return у;
        auto замок = co_await блокНов_.Захватить();
        if (ЕстьЛогин(логин)) co_return Рез<>{};
        auto проверено = ПроверитьДоп(логин, доп, пул_);
        if (!проверено) co_return std::unexpected(проверено.error());
        if (!хран_.БазаДоступна()) co_return ошибкаБД(логин, хран_.Состояние().причина);
        auto связь = co_await pg::Соединение::Открыть(хран_.Адрес(), кЛимит);
        if (!связь) co_return ошибкаБД(логин, связь.error().текст);
        std::vector<pg::Запрос> чтение;
        чтение.push_back(pg::Запрос::Из("SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '/bots/list'"));
        чтение.push_back(pg::Запрос::Из("SELECT bot FROM zv_lease"));
        чтение.push_back(pg::Запрос::Из("SELECT count(*) FROM zv_kv WHERE starts_with(k, '/bots/') AND k <> '/bots/list' "
                          "AND position($1 in v) > 0", pg::Байты(меткаЛогина(логин))));
        auto занятые = co_await (*связь)->Выполнить(std::move(чтение), false, кЛимит);
        if (!занятые) co_return ошибкаБД(логин, занятые.error().текст);
        if ((*занятые)[2].Целое(0, 0) > 0) co_return Рез<>{};  // the farm has that login already
        std::set<БотНомер> номера;
        if (!(*занятые)[0].ряды.empty())
            for (auto н : НомераСписка((*занятые)[0].Поле(0, 0))) номера.insert(н);
        for (std::size_t i = 0; i < (*занятые)[1].ряды.size(); ++i) номера.insert((*занятые)[1].Целое(i, 0));
        БотНомер н = static_cast<БотНомер>(номера.size()) + 1;
        while (номера.contains(н)) ++н;

        // The account is checked before anything is stored: the walk must reach the hangar.
        // It starts wherever its lease goes, so it is made without auto-run here.
        auto бот = co_await НовЗелБот(серв_, н, логин, пароль, false, std::move(проверено->прокси), std::move(проверено->часы));
        if (!бот) co_return Ош("БотоФерма.НовБот(): in create bot {}, err=\n\t{}", Кав(логин), бот.error().текст);
        if (авто) {
            ЗелБотКонфиг к;
            к.ЕслиАвтозапуск_ = true;
            к.Логин_ = логин;
            к.Пароль_ = std::move(пароль);
            к.Номер_ = н;
            (void)хран_.Уст(КлючБота(н), к.Marshall());
        }
        auto итог = co_await вписать(**связь, н, логин);
        if (!итог) {
            // Nothing half-made stays: the records of a bot that has no lease go.
            Отставить(*бот);
            for (auto& к : ХранилищеPg::КлючиБота(н)) (void)хран_.Удалить(к);
            if (итог.error().текст.empty()) co_return Рез<>{};  // another server added that login meanwhile
            co_return Ош("БотоФерма.НовБот(): in create bot {}, err=\n\t{}", Кав(логин), итог.error().текст);
        }
        if (*итог != хран_.Сервер()) {
            Отставить(*бот);
        } else {
            Отставить(поставить(*бот));
            if (авто) {
                (*бот)->АвтоИграУст();
                co_await (*бот)->Пуск();
            }
        }
        лог_.Инфо("ФермаPg.НовБот(): бот {} ({}) добавлен, играет на {}\n", н, Внеш(логин, 64),
                  итог->empty() ? "— (нет места ни на одном сервере)" : Кав(*итог));
        if (auto* с = серв_->События()) с->Записать(н, логин, "added", "");
        co_return Рез<>{};
    }

    Задача<Рез<>> Перезапустить(БотНомер н) override {
        if (auto там = co_await Передать(н, "start", "")) {
            if (!*там) co_return std::unexpected(там->error());
            co_return Рез<>{};
        }
        auto замок = co_await блокНов_.Захватить();
        auto старый = свой(н);
        if (!старый) co_return Ош("БотоФерма.Перезапустить(): бот({}) не найден", н);
        auto бот = co_await ЗапуститьСнова(серв_, старый);
        if (!бот) co_return Ош("БотоФерма.Перезапустить(): err=\n\t{}", бот.error().текст);
        if (!*бот) co_return Рез<>{};
        if (!аренды_.Играет(н)) {
            Отставить(*бот);
            co_return Ош("БотоФерма.Перезапустить(): бот {} в аренде у другого сервера", н);
        }
        Отставить(поставить(*бот));
        co_return Рез<>{};
    }

    Задача<Рез<>> Удалить(БотНомер н) override {
        if (auto там = co_await Передать(н, "remove", "")) {
            if (!*там) co_return std::unexpected(там->error());
            co_return Рез<>{};
        }
        auto замок = co_await блокНов_.Захватить();
        if (!хран_.БазаДоступна())
            co_return Ош("БотоФерма.Удалить(): бот {}, ош=\n\t{}", н, хран_.Состояние().причина);
        auto бот = убрать(н);
        const bool безЗаписи = безЗаписи_.erase(н) > 0;
        if (!бот && !безЗаписи) co_return Ош("БотоФерма.Удалить(): err=\n\tСловарьБотов.Убрать(): бот({}) не найден", н);
        if (auto* с = серв_->События()) с->Записать(н, бот ? бот->Имя() : std::string(), "removed", "");
        Отставить(бот);
        // Its records go under its lease, then the list, the lease and its figures in one transaction.
        аренды_.Забыть(н);
        for (auto& к : ХранилищеPg::КлючиБота(н)) (void)хран_.Удалить(к);
        if (auto р = co_await хран_.Записано(кЛимит); !р)
            co_return Ош("БотоФерма.Удалить(): при удалении записи бота {}, err=\n\t{}", н, р.error().текст);
        auto связь = co_await pg::Соединение::Открыть(хран_.Адрес(), кЛимит);
        if (!связь) co_return Ош("БотоФерма.Удалить(): бот {}, ош=\n\t{}", н, связь.error().текст);
        std::vector<pg::Запрос> начало;
        начало.push_back(pg::Запрос::Из("BEGIN"));
        начало.push_back(pg::Запрос::Из(кБлокСписка));
        начало.push_back(pg::Запрос::Из("SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '/bots/list'"));
        auto список = co_await (*связь)->Выполнить(std::move(начало), false, кЛимит);
        if (!список) co_return Ош("БотоФерма.Удалить(): бот {}, ош=\n\t{}", н, список.error().текст);
        const std::string новый = (*список)[2].ряды.empty() ? "" : списокБез((*список)[2].Поле(0, 0), н);
        std::vector<pg::Запрос> з;
        if (новый.empty()) з.push_back(pg::Запрос::Из("DELETE FROM zv_kv WHERE k = '/bots/list'"));
        else
            з.push_back(pg::Запрос::Из("INSERT INTO zv_kv (k, v) VALUES ('/bots/list', $1) ON CONFLICT (k) DO UPDATE SET v = EXCLUDED.v", pg::Байты(новый)));
        з.push_back(pg::Запрос::Из("DELETE FROM zv_lease WHERE bot = $1", pg::Число(н)));
        з.push_back(pg::Запрос::Из("DELETE FROM zv_status WHERE bot = $1", pg::Число(н)));
        з.push_back(pg::Запрос::Из("COMMIT"));
        if (auto р = co_await (*связь)->Выполнить(std::move(з), false, кЛимит); !р)
            co_return Ош("БотоФерма.Удалить(): бот {}, ош=\n\t{}", н, р.error().текст);
        Плог("БотоФерма.Удалить(): бот {} удалён\n", н);
        co_return Рез<>{};
    }

    ПулПрокси* Пул() override { return &пул_; }
    // A bot another server plays has its proxy changed there (the control goes to it).
    Задача<Рез<std::string>> ПроксиБота(БотНомер н, std::string прокси) override {
        auto замок = co_await блокНов_.Захватить();
        auto бот = свой(н);
        if (!бот) co_return Ош("БотоФерма.ПроксиБота(): бот({}) не найден", н);
        auto адрес = пул_.Адрес(прокси, н);
        if (!адрес) co_return Ош("БотоФерма.ПроксиБота(): err=\n\t{}", адрес.error().текст);
        if (auto р = бот->ПроксиСменить(*адрес); !р) co_return std::unexpected(р.error());
        co_return бот->Прокси();
    }

private:
    // The bytes that stand in a bot's record for this login ("login":"…" as the record writes it).
    static std::string меткаЛогина(const std::string& логин) {
        return "\"login\":" + nlohmann::json(логин).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::unexpected<Ошибка> ошибкаБД(const std::string& логин, const std::string& т) {
        return std::unexpected(Ошибка{fmt::format("БотоФерма.НовБот(): in create bot {}, err=\n\tбаза данных недоступна: {}",
                                                  Кав(логин), т)});
    }

    // In one transaction: the number still free and the login still new (other servers add too),
    // the lease to the server with the most room, the list. The server's name, "" for none with
    // room; an empty error text: the farm got that login meanwhile.
    Задача<Рез<std::string>> вписать(pg::Соединение& связь, БотНомер н, const std::string& логин) {
        if (auto р = co_await хран_.Записано(кЛимит); !р) co_return Ош("база данных недоступна: {}", р.error().текст);
        std::vector<pg::Запрос> чтение;
        чтение.push_back(pg::Запрос::Из("BEGIN"));
        чтение.push_back(pg::Запрос::Из(кБлокСписка));
        чтение.push_back(pg::Запрос::Из("SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '/bots/list'"));
        чтение.push_back(pg::Запрос::Из("SELECT count(*) FROM zv_lease WHERE bot = $1", pg::Число(н)));
        чтение.push_back(pg::Запрос::Из("SELECT count(*) FROM zv_kv WHERE starts_with(k, '/bots/') AND k <> '/bots/list' AND k <> $2 "
                          "AND position($1 in v) > 0", pg::Байты(меткаЛогина(логин)), pg::Текст(КлючБота(н))));
        чтение.push_back(pg::Запрос::Из("SELECT s.name, coalesce(s.max_bots, 0), (SELECT count(*) FROM zv_lease l WHERE l.owner = s.name) "
                          "FROM zv_server s WHERE s.token IS NOT NULL AND s.seen > now() - $1 * interval '1 millisecond'",
                                        pg::Число(аренды_.Время().срок.count())));
        auto ч = co_await связь.Выполнить(std::move(чтение), false, кЛимит);
        if (!ч) co_return Ош("база данных недоступна: {}", ч.error().текст);
        const std::string список = (*ч)[2].ряды.empty() ? "" : (*ч)[2].Поле(0, 0);
        const auto номера = НомераСписка(список);
        const bool занят = (*ч)[3].Целое(0, 0) > 0 || std::find(номера.begin(), номера.end(), н) != номера.end();
        if (занят || (*ч)[4].Целое(0, 0) > 0) {
            (void)co_await связь.Один(pg::Запрос::Из("ROLLBACK"), кЛимит);
            if (занят) co_return Ош("номер {} занят: другой сервер добавил бота в то же время, добавьте снова", н);
            co_return Ош("{}", "");
        }
        // The most room: a server without a limit before any with one, then the fewest bots;
        // this server on a tie.
        std::string кому;
        std::int64_t лучше = 0;
        const auto& с = (*ч)[5];
        for (std::size_t i = 0; i < с.ряды.size(); ++i) {
            const auto предел = с.Целое(i, 1), ботов = с.Целое(i, 2);
            const std::int64_t место = предел > 0 ? предел - ботов : INT64_MAX / 2 - ботов;
            if (место <= 0) continue;
            if (место > лучше || (место == лучше && с.Поле(i, 0) == хран_.Сервер())) лучше = место, кому = с.Поле(i, 0);
        }
        const std::string новый = список.empty() ? std::to_string(н) : список + ";" + std::to_string(н);
        const auto отправлено = Реально::now();
        std::vector<pg::Запрос> запись;
        запись.push_back(pg::Запрос::Из("INSERT INTO zv_lease (bot, owner, epoch, expires) VALUES ($1, $2, 1, now() + $3 * interval '1 millisecond')",
                                        pg::Число(н), кому.empty() ? pg::Пусто() : pg::Текст(кому), pg::Число(аренды_.Время().срок.count())));
        запись.push_back(pg::Запрос::Из("INSERT INTO zv_kv (k, v) VALUES ('/bots/list', $1) ON CONFLICT (k) DO UPDATE SET v = EXCLUDED.v", pg::Байты(новый)));
        запись.push_back(pg::Запрос::Из("SELECT pg_notify('zv_farm', $1)", pg::Текст(кому)));
        запись.push_back(pg::Запрос::Из("COMMIT"));
        auto р = co_await связь.Выполнить(std::move(запись), false, кЛимит);
        if (!р) co_return Ош("база данных недоступна: {}", р.error().текст);
        if (кому == хран_.Сервер()) аренды_.Принять(н, 1, отправлено);
        co_return кому;
    }

    std::shared_ptr<ИБот> свой(БотНомер н) {
        std::shared_lock з(блок_);
        auto it = свои_.find(н);
        return it == свои_.end() ? nullptr : it->second;
    }
    // Puts the bot in under its number; the one it replaces (if any) is returned.
    std::shared_ptr<ИБот> поставить(std::shared_ptr<ИБот> бот) {
        std::unique_lock з(блок_);
        auto& место = свои_[бот->Номер()];
        return std::exchange(место, std::move(бот));
    }
    std::shared_ptr<ИБот> убрать(БотНомер н) {
        std::unique_lock з(блок_);
        auto it = свои_.find(н);
        if (it == свои_.end()) return nullptr;
        auto бот = std::move(it->second);
        свои_.erase(it);
        return бот;
    }

    ИСервер* серв_;
    ХранилищеPg& хран_;
    std::map<БотНомер, std::shared_ptr<ИБот>> свои_;
    ЛёгкийЗамок блок_;  // held for a look-up or a copy only, never across a wait
    АсинхМьютекс блокНов_;
    ПулПрокси пул_{хран_, Настр().ботовНаПрокси};
    bool таймерРестарта_ = false;
    std::set<БотНомер> безЗаписи_;  // leased here, its record gone
    Логгер лог_{"ФермаPg"};
    // Last: their tasks call back into the farm.
    ОбзорФермы обзор_;
    Аренды аренды_;
};

}  // namespace

Задача<std::unique_ptr<ИБотоФерма>> НовФермаPg(ИСервер* серв, ХранилищеPg& хран) {
    серв->Слог().Инфо("НовБотоФерма()\n");
    auto ф = std::make_unique<ФермаPg>(серв, хран);
    co_await ф->Пуск();
    co_return std::unique_ptr<ИБотоФерма>(std::move(ф));
}

}  // namespace zv
