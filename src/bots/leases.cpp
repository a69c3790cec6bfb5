#include "bots/leases.hpp"

#include "kernel/pg.hpp"
#include "kernel/store_pg.hpp"
#include "types/metrics.hpp"

#include <boost/asio/steady_timer.hpp>

#include <charconv>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace zv {

namespace {

using pg::Реально;
constexpr auto кЛимит = std::chrono::seconds(5);   // one exchange of a step
constexpr auto кПослеСвязи = std::chrono::seconds(3);  // a step renews its own before it claims
constexpr std::size_t кОтдатьЗаШаг = 2;  // bots given back for balance, once a renewal period: a few a minute

const char* кЗанятьИмя =
    "INSERT INTO zv_server (name, token, seen, max_bots) VALUES ($1, $2, now(), $3) "
    "ON CONFLICT (name) DO UPDATE SET token = EXCLUDED.token, seen = now(), max_bots = EXCLUDED.max_bots "
    "WHERE zv_server.token IS NULL OR zv_server.token = EXCLUDED.token "
    "OR zv_server.seen < now() - $4 * interval '1 millisecond' RETURNING name";
const char* кОтметка = "UPDATE zv_server SET seen = now(), max_bots = $3, bots = $4 WHERE name = $1 AND token = $2";
// Every lease of this server, expired or not: one that expired and that no one took is still
// its own, under the same epoch (its writes made before are still good).
const char* кПродлить =
    "UPDATE zv_lease SET expires = now() + $3 * interval '1 millisecond' WHERE owner = $1 "
    "AND EXISTS (SELECT 1 FROM zv_server WHERE name = $1 AND token = $2) RETURNING bot, epoch";
const char* кСерверы =
    "SELECT s.name, coalesce(s.max_bots, 0), (SELECT count(*) FROM zv_lease l WHERE l.owner = s.name) "
    "FROM zv_server s WHERE s.token IS NOT NULL AND s.seen > now() - $1 * interval '1 millisecond' ORDER BY s.name";
const char* кВсего = "SELECT count(*) FROM zv_lease";
// Leases this server finds its own without holding them: given by another server's add, or
// held before a restart. A new epoch fences whatever was written under the old one.
const char* кПринять =
    "UPDATE zv_lease SET epoch = epoch + 1, expires = now() + $3 * interval '1 millisecond' WHERE owner = $1 "
    "AND bot = ANY(string_to_array($2, ',')::bigint[]) RETURNING bot, epoch";
// Free and expired leases, the lowest numbers first; servers claiming at once skip each other's.
const char* кВзять =
    "WITH c AS (SELECT bot FROM zv_lease WHERE owner IS NULL OR expires <= now() ORDER BY bot LIMIT $2 "
    "FOR UPDATE SKIP LOCKED) UPDATE zv_lease l SET owner = $1, epoch = l.epoch + 1, "
    "expires = now() + $3 * interval '1 millisecond' FROM c WHERE l.bot = c.bot RETURNING l.bot, l.epoch";
const char* кВзятьОдин =
    "UPDATE zv_lease SET owner = $1, epoch = epoch + 1, expires = now() + $3 * interval '1 millisecond' "
    "WHERE bot = $2 AND (owner IS NULL OR owner = $1 OR expires <= now()) RETURNING bot, epoch";
const char* кОтдать =
    "UPDATE zv_lease SET owner = NULL, expires = now() WHERE owner = $1 "
    "AND bot = ANY(string_to_array($2, ',')::bigint[])";
const char* кУйти = "UPDATE zv_server SET token = NULL WHERE name = $1 AND token = $2";
// The bots of the stored list that have no lease row yet (a farm copied in).
const char* кСписокВАренды =
    "INSERT INTO zv_lease (bot) SELECT unnest(string_to_array($1, ',')::bigint[]) ON CONFLICT DO NOTHING";

std::string номераЧерезЗапятую(const std::vector<БотНомер>& н) {
    std::string т;
    for (auto б : н) т += (т.empty() ? "" : ",") + std::to_string(б);
    return т;
}

std::string случайныйТокен() {
    std::random_device рд;
    return fmt::format("{:016x}{:016x}", (std::uint64_t{рд()} << 32) | рд(), (std::uint64_t{рд()} << 32) | рд());
}

}  // namespace

std::vector<БотНомер> НомераСписка(std::string_view список) {
    std::vector<БотНомер> н;
    for (std::size_t нач = 0; нач <= список.size();) {
        auto кон = std::min(список.find(';', нач), список.size());
        auto кусок = список.substr(нач, кон - нач);
        БотНомер ч = 0;
        auto [п, e] = std::from_chars(кусок.data(), кусок.data() + кусок.size(), ч);
        if (e == std::errc() && п == кусок.data() + кусок.size() && ч > 0) н.push_back(ч);
        нач = кон + 1;
    }
    return н;
}

struct Аренды::Данные {
    struct Аренда {
        std::int64_t эпоха = 0;
        Реально::time_point срок{};  // the bot stops by then unless renewed
        bool играет = false;
        bool уходит = false;  // being removed from the farm
    };

    ИСервер* серв;
    ХранилищеPg& хран;
    ИАрендатор& арендатор;
    std::int64_t предел;
    ВремяАренды время;
    std::string имя = хран.Сервер(), токен = случайныйТокен();
    std::map<БотНомер, Аренда> мои;
    std::unique_ptr<pg::Соединение> связь;
    bool своёИмя = false, занятоСказано = false;
    int шаговНаСвязи = 0;
    std::vector<СерверФермы> серверы;
    std::int64_t всего = 0;
    boost::asio::steady_timer сроки{Цикл()};
    zv::Контекст сейчас = zv::Контекст::Фон().Дочерний();  // ends when a step is asked for now
    bool списокВАренде = false;
    Реально::time_point отдано{};  // the last give-back: steps a notification brings give none
    Логгер лог{"Аренды"};

    Данные(ИСервер* с, ХранилищеPg& х, ИАрендатор& а, std::int64_t п, ВремяАренды в)
        : серв(с), хран(х), арендатор(а), предел(п), время(в) {}

    pg::Арг срокМс() const { return pg::Число(время.срок.count()); }

    // One step: this server's name, its leases renewed, then (once the link has lasted a step)
    // claims up to its share or gives back beyond it. False while the database is out of reach.
    Задача<bool> шаг() {
        if (!связь || !связь->Годно()) {
            auto с = co_await pg::Соединение::Открыть(хран.Адрес(), кЛимит);
            if (!с) {
                if (шаговНаСвязи >= 0)
                    лог.Ошибка("Аренды.шаг(): БД {} недоступна, ош=\n\t{}\n", pg::БезПароля(хран.Адрес()), с.error().текст);
                шаговНаСвязи = -1;
                co_return false;
            }
            связь = std::move(*с);
            шаговНаСвязи = 0;
        }
        if (!своёИмя && !co_await занятьИмя()) co_return связь && связь->Годно();
        if (!списокВАренде) co_await внестиСписок();

        const auto отправлено = Реально::now();
        std::vector<pg::Запрос> з;
        з.push_back(pg::Запрос::Из(кОтметка, pg::Текст(имя), pg::Текст(токен), pg::Число(предел), pg::Число(static_cast<std::int64_t>(мои.size()))));
        з.push_back(pg::Запрос::Из(кПродлить, pg::Текст(имя), pg::Текст(токен), срокМс()));
        з.push_back(pg::Запрос::Из(кСерверы, срокМс()));
        з.push_back(pg::Запрос::Из(кВсего));
        auto р = co_await связь->Выполнить(std::move(з), false, кЛимит);
        if (!р) {
            лог.Ошибка("Аренды.шаг(): аренды не продлены, ош=\n\t{}\n", р.error().текст);
            co_return связь->Годно();
        }
        if ((*р)[0].затронуто == 0) {
            // Another process took this server's name while it was silent: its leases are that one's now.
            лог.Ошибка("Аренды.шаг(): имя сервера {} занято другим процессом: боты остановлены\n", Кав(имя));
            своёИмя = false;
            std::vector<БотНомер> все;
            for (auto& [б, а] : мои)
                if (а.играет) все.push_back(б);
            мои.clear();
            арендатор.Остановить(все);
            co_return true;
        }
        co_await продлены((*р)[1], отправлено);
        серверы.clear();
        for (std::size_t i = 0; i < (*р)[2].ряды.size(); ++i)
            серверы.push_back({(*р)[2].Поле(i, 0), (*р)[2].Целое(i, 2), (*р)[2].Целое(i, 1)});
        всего = (*р)[3].Целое(0, 0);
        // Claims wait one step after the link is made, so that after an outage every server
        // first takes back its own (with the epoch its waiting writes carry), and while this
        // server's writes of bots still wait (a claim would fence them).
        if (шаговНаСвязи++ >= 1 && !хран.ЖдутЗаписиБотов()) {
            const auto доля = этаДоля();
            const auto есть = static_cast<std::int64_t>(мои.size());
            if (доля > есть) co_await взять(доля - есть);
            else if (есть > доля && Реально::now() - отдано >= время.продление) {
                отдано = Реально::now();
                co_await отдать(static_cast<std::size_t>(std::min<std::int64_t>(есть - доля, кОтдатьЗаШаг)));
            }
        }
        // This server's own count as it is now; the others' as of the step.
        for (auto& с : серверы)
            if (с.имя == имя) с.ботов = static_cast<std::int64_t>(мои.size());
        метрики::Аренды(static_cast<std::int64_t>(мои.size()));
        завестиСроки();
        co_return true;
    }

    Задача<bool> занятьИмя() {
        auto р = co_await связь->Один(pg::Запрос::Из(кЗанятьИмя, pg::Текст(имя), pg::Текст(токен), pg::Число(предел), срокМс()), кЛимит);
        if (!р) {
            лог.Ошибка("Аренды.шаг(): имя сервера не записано, ош=\n\t{}\n", р.error().текст);
            co_return false;
        }
        if (р->ряды.empty()) {
            if (!занятоСказано)
                лог.Ошибка("Аренды.шаг(): сервер с именем {} уже работает (ZELVARK_INSTANCE): этот ждёт, пока имя "
                           "освободится, и ботов не берёт\n", Кав(имя));
            занятоСказано = true;
            co_return false;
        }
        своёИмя = true;
        занятоСказано = false;
        лог.Инфо("Аренды.шаг(): сервер {} в ферме\n", Кав(имя));
        co_return true;
    }

    // The stored list's bots get lease rows: a farm copied in from LevelDB has none.
    Задача<void> внестиСписок() {
        auto список = хран.Получ("/bots/list");
        const auto номера = список ? НомераСписка(*список) : std::vector<БотНомер>{};
        std::vector<pg::Запрос> з;
        з.push_back(pg::Запрос::Из("SELECT pg_advisory_xact_lock(2029030)"));
        з.push_back(pg::Запрос::Из(кСписокВАренды, pg::Текст(номераЧерезЗапятую(номера))));
        auto р = co_await связь->Выполнить(std::move(з), true, кЛимит);
        if (!р) лог.Ошибка("Аренды.шаг(): боты списка не внесены в аренды, ош=\n\t{}\n", р.error().текст);
        else списокВАренде = true;
    }

    // The renewal's answer: every lease the database holds as this server's.
    Задача<void> продлены(const pg::Итог& итог, Реально::time_point отправлено) {
        std::map<БотНомер, std::int64_t> есть;
        for (std::size_t i = 0; i < итог.ряды.size(); ++i) есть[итог.Целое(i, 0)] = итог.Целое(i, 1);
        std::vector<БотНомер> потеряны, принять;
        std::vector<ИАрендатор::Бот> снова;
        for (auto it = мои.begin(); it != мои.end();) {
            auto& [б, а] = *it;
            auto е = есть.find(б);
            if (е == есть.end() || е->second != а.эпоха) {
                // Passed to another server (or removed).
                if (а.играет) потеряны.push_back(б);
                if (!а.уходит && а.играет) лог.Ошибка("Аренды.шаг(): аренда бота {} у другого сервера: бот остановлен\n", б);
                it = мои.erase(it);
                continue;
            }
            а.срок = отправлено + время.стоп;
            if (!а.играет && !а.уходит) {
                // Renewed again after a silence: the same epoch, so its own writes still hold.
                а.играет = true;
                снова.push_back({б, false});
            }
            есть.erase(е);
            ++it;
        }
        for (auto& [б, э] : есть) принять.push_back(б);
        if (!потеряны.empty()) {
            метрики::АрендыПотеряны(static_cast<std::int64_t>(потеряны.size()));
            арендатор.Остановить(потеряны);
        }
        // Writes the last run of this server could not make go first, under their old epochs.
        if (!принять.empty() && !хран.ЖдутЗаписиБотов()) {
            const auto когда = Реально::now();
            auto р = co_await связь->Один(pg::Запрос::Из(кПринять, pg::Текст(имя), pg::Текст(номераЧерезЗапятую(принять)), срокМс()), кЛимит);
            if (!р) лог.Ошибка("Аренды.шаг(): аренды не приняты, ош=\n\t{}\n", р.error().текст);
            else co_await получены(*р, когда, "принято");
        }
        if (!снова.empty()) {
            лог.Инфо("Аренды.шаг(): аренды снова продлены, боты играют: {}\n", снова.size());
            co_await арендатор.Взять(std::move(снова));
        }
    }

    // Leases the database has just made this server's (a new epoch each).
    Задача<void> получены(const pg::Итог& итог, Реально::time_point отправлено, std::string_view как) {
        std::vector<ИАрендатор::Бот> боты;
        for (std::size_t i = 0; i < итог.ряды.size(); ++i) {
            const БотНомер б = итог.Целое(i, 0);
            мои[б] = {итог.Целое(i, 1), отправлено + время.стоп, true, false};
            боты.push_back({б, true});
        }
        if (боты.empty()) co_return;
        метрики::АрендыВзяты(static_cast<std::int64_t>(боты.size()));
        лог.Инфо("Аренды.шаг(): {} аренд: {} (боты {}…{})\n", как, боты.size(), боты.front().номер, боты.back().номер);
        co_await арендатор.Взять(std::move(боты));
    }

    // This server's share of the farm's bots: by the limits of the live servers (a server
    // without one weighs as the whole farm), at most its own limit.
    std::int64_t этаДоля() const {
        if (всего == 0) return 0;
        double весь = 0, свой = 0;
        bool себя = false;
        for (auto& с : серверы) {
            const double в = с.предел > 0 ? static_cast<double>(с.предел) : static_cast<double>(всего);
            весь += в;
            if (с.имя == имя) свой = в, себя = true;
        }
        if (!себя) return 0;
        auto доля = static_cast<std::int64_t>(std::ceil(static_cast<double>(всего) * свой / весь));
        return предел > 0 ? std::min(доля, предел) : доля;
    }

    Задача<void> взять(std::int64_t сколько) {
        const auto отправлено = Реально::now();
        auto р = co_await связь->Один(pg::Запрос::Из(кВзять, pg::Текст(имя), pg::Число(сколько), срокМс()), кЛимит);
        if (!р) {
            лог.Ошибка("Аренды.шаг(): аренды не взяты, ош=\n\t{}\n", р.error().текст);
            co_return;
        }
        co_await получены(*р, отправлено, "взято");
    }

    // Gives back bots beyond the share: stopped first, their writes in, then the leases free.
    Задача<void> отдать(std::size_t сколько) {
        auto боты = арендатор.КОтдаче(сколько);
        std::erase_if(боты, [&](БотНомер б) { return !мои.contains(б) || мои[б].уходит; });
        if (боты.empty()) co_return;
        for (auto б : боты) мои[б].играет = false;
        арендатор.Остановить(боты);
        if (auto з = co_await хран.Записано(кЛимит); !з) {
            лог.Внимание("Аренды.отдать(): записи ботов не подтверждены, аренды пока не отданы, ош=\n\t{}\n", з.error().текст);
            co_return;
        }
        auto р = co_await связь->Один(pg::Запрос::Из(кОтдать, pg::Текст(имя), pg::Текст(номераЧерезЗапятую(боты))), кЛимит);
        if (!р) {
            лог.Ошибка("Аренды.отдать(): ош=\n\t{}\n", р.error().текст);
            co_return;
        }
        for (auto б : боты) мои.erase(б);
        арендатор.Отданы();
        лог.Инфо("Аренды.отдать(): отдано другим серверам: {} (боты {})\n", боты.size(), номераЧерезЗапятую(боты));
    }

    // Stops the bots whose leases were not renewed in time; the timer waits for the next.
    void завестиСроки() {
        const auto сейчас = Реально::now();
        std::vector<БотНомер> просрочены;
        auto ближайший = Реально::time_point::max();
        for (auto& [б, а] : мои) {
            if (!а.играет) continue;
            if (а.срок <= сейчас) {
                а.играет = false;
                просрочены.push_back(б);
            } else {
                ближайший = std::min(ближайший, а.срок);
            }
        }
        if (!просрочены.empty()) {
            лог.Ошибка("Аренды: аренды не продлены {}, боты остановлены: {}\n", ДлитТекст(время.стоп), просрочены.size());
            метрики::АрендыПотеряны(static_cast<std::int64_t>(просрочены.size()));
            арендатор.Остановить(просрочены);
        }
        сроки.cancel();
        if (ближайший == Реально::time_point::max()) return;
        сроки.expires_at(ближайший);
        сроки.async_wait([this](const boost::system::error_code& e) {
            if (!e) завестиСроки();
        });
    }

    // The steps until the server stops; then this server's name is let go once its writes are
    // in, so that it started again takes its leases back at once.
    static Задача<void> идти(std::shared_ptr<Данные> д) {
        auto к = д->серв->Контекст();
        while (!к.Завершён()) {
            const auto пауза = д->шаговНаСвязи < 0 ? std::chrono::seconds(1)
                             : д->шаговНаСвязи == 1 ? std::min<Реально::duration>(кПослеСвязи, д->время.продление)
                                                     : д->время.продление;
            д->сейчас = к.Дочерний();
            (void)co_await pg::Ждать(д->сейчас, пауза);
            if (к.Завершён()) break;
            (void)co_await д->шаг();
        }
        д->сроки.cancel();
        if (д->своёИмя && д->связь && д->связь->Годно()) {
            (void)co_await д->хран.Записано(std::chrono::seconds(3));
            (void)co_await д->связь->Один(pg::Запрос::Из(кУйти, pg::Текст(д->имя), pg::Текст(д->токен)), std::chrono::seconds(1));
        }
        if (auto р = д->серв->Wg().Done("Аренды"); !р) д->лог.Ошибка("Аренды: {}\n", р.error().текст);
    }
};

Аренды::Аренды(ИСервер* серв, ХранилищеPg& хран, ИАрендатор& арендатор, std::int64_t предел, ВремяАренды время)
    : д_(std::make_shared<Данные>(серв, хран, арендатор, предел, время)) {}

const ВремяАренды& Аренды::Время() const { return д_->время; }

Аренды::~Аренды() { д_->сроки.cancel(); }

Задача<void> Аренды::Пуск() {
    if (auto р = д_->серв->Wg().Add("Аренды"); !р) д_->лог.Ошибка("Аренды.Пуск(): {}\n", р.error().текст);
    (void)co_await д_->шаг();
    Запустить(Данные::идти(д_));
}

std::int64_t Аренды::Эпоха(БотНомер бот) const {
    auto it = д_->мои.find(бот);
    return it == д_->мои.end() ? 0 : it->second.эпоха;
}

bool Аренды::Играет(БотНомер бот) const {
    auto it = д_->мои.find(бот);
    return it != д_->мои.end() && it->second.играет && Реально::now() < it->second.срок;
}

void Аренды::Принять(БотНомер бот, std::int64_t эпоха, Реально::time_point отправлено) {
    д_->мои[бот] = {эпоха, отправлено + д_->время.стоп, true, false};
    метрики::АрендыВзяты(1);
    метрики::Аренды(static_cast<std::int64_t>(д_->мои.size()));
    д_->завестиСроки();
}

void Аренды::Забыть(БотНомер бот) {
    if (auto it = д_->мои.find(бот); it != д_->мои.end()) {
        it->second.уходит = true;
        it->second.играет = false;
    }
}

Задача<Рез<>> Аренды::Занять(БотНомер бот) {
    auto& д = *д_;
    if (!д.связь || !д.связь->Годно() || !д.своёИмя) co_return Ош("Аренды.Занять(): БД недоступна");
    const auto отправлено = Реально::now();
    auto р = co_await д.связь->Один(pg::Запрос::Из(кВзятьОдин, pg::Текст(д.имя), pg::Число(бот), д.срокМс()), кЛимит);
    if (!р) co_return Ош("Аренды.Занять(): ош=\n\t{}", р.error().текст);
    if (р->ряды.empty()) co_return Ош("Аренды.Занять(): бот {} в аренде у другого сервера", бот);
    д.мои[бот] = {р->Целое(0, 1), отправлено + д.время.стоп, true, false};
    метрики::АрендыВзяты(1);
    д.завестиСроки();
    co_return Рез<>{};
}

void Аренды::ШагСейчас() { д_->сейчас.Отменить(); }

std::vector<СерверФермы> Аренды::Серверы() const { return д_->серверы; }
std::size_t Аренды::Держит() const { return д_->мои.size(); }

}  // namespace zv
