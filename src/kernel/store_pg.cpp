#include "kernel/store_pg.hpp"

#include "kernel/pg.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <map>

namespace zv {
namespace {

using pg::Реально;

// The farm's tables: the store's keys and values; the bots' leases; the servers; the bots'
// figures for the consoles of the other servers; controls queued for a bot's owner.
constexpr const char* кСхема[] = {
    "SELECT pg_advisory_xact_lock(2029029)",  // servers starting together make the tables once
    "CREATE TABLE IF NOT EXISTS zv_kv (k text COLLATE \"C\" PRIMARY KEY, v bytea NOT NULL)",
    "CREATE TABLE IF NOT EXISTS zv_lease (bot bigint PRIMARY KEY, owner text, epoch bigint NOT NULL DEFAULT 0, "
    "expires timestamptz NOT NULL DEFAULT '-infinity')",
    "CREATE INDEX IF NOT EXISTS zv_lease_owner ON zv_lease (owner)",
    "CREATE TABLE IF NOT EXISTS zv_server (name text PRIMARY KEY, token text, seen timestamptz NOT NULL, "
    "max_bots bigint, bots bigint NOT NULL DEFAULT 0)",
    "CREATE SEQUENCE IF NOT EXISTS zv_status_ver",
    "CREATE TABLE IF NOT EXISTS zv_status (bot bigint PRIMARY KEY, owner text NOT NULL, ver bigint NOT NULL, "
    "row text NOT NULL)",
    "CREATE INDEX IF NOT EXISTS zv_status_ver_i ON zv_status (ver)",
    "CREATE TABLE IF NOT EXISTS zv_control (id bigserial PRIMARY KEY, bot bigint NOT NULL, owner text NOT NULL, "
    "action text NOT NULL, data text NOT NULL DEFAULT '', created timestamptz NOT NULL DEFAULT now(), "
    "done boolean NOT NULL DEFAULT false, ok boolean, answer text)",
    "CREATE INDEX IF NOT EXISTS zv_control_owner ON zv_control (owner) WHERE NOT done",
};

// A bot's proxy and hours go with it to whichever server plays it: it never plays directly there.
constexpr std::string_view кПрефиксыБота[] = {"/bots/", "/sessions/", "/proxy/", "/hours/"};
constexpr std::string_view кСписок = "/bots/list";
constexpr std::string_view кПулПрокси = "/proxy_pool";  // the farm's, one for all its servers
constexpr std::string_view кСвоиСерверов = "/servers/";
constexpr std::string_view кВыходы = "/web/logout";

constexpr std::size_t кВПакете = 500;       // writes in one transaction
constexpr auto кЛимит = std::chrono::seconds(10);  // one exchange with the database
constexpr auto кЗакрытие = std::chrono::seconds(3);  // writes still waiting when the server stops

const char* кУст = "INSERT INTO zv_kv (k, v) VALUES ($1, $2) ON CONFLICT (k) DO UPDATE SET v = EXCLUDED.v";
const char* кУдал = "DELETE FROM zv_kv WHERE k = $1";
// A bot's record under its lease: the row is locked, so no claim can pass it on before commit.
const char* кУстПодАрендой =
    "INSERT INTO zv_kv (k, v) SELECT $1, $2 WHERE EXISTS (SELECT 1 FROM zv_lease WHERE bot = $3 AND owner = $4 "
    "AND epoch = $5 FOR SHARE) ON CONFLICT (k) DO UPDATE SET v = EXCLUDED.v";
const char* кУдалПодАрендой =
    "DELETE FROM zv_kv WHERE k = $1 AND EXISTS (SELECT 1 FROM zv_lease WHERE bot = $2 AND owner = $3 AND "
    "epoch = $4 FOR SHARE)";
// A new bot's records, before it has a lease.
const char* кУстБезАренды =
    "INSERT INTO zv_kv (k, v) SELECT $1, $2 WHERE NOT EXISTS (SELECT 1 FROM zv_lease WHERE bot = $3) "
    "ON CONFLICT (k) DO UPDATE SET v = EXCLUDED.v";
const char* кУдалБезАренды = "DELETE FROM zv_kv WHERE k = $1 AND NOT EXISTS (SELECT 1 FROM zv_lease WHERE bot = $2)";

struct Запись {
    std::optional<std::string> знач;  // none: the key goes
    БотНомер бот = 0;
    std::int64_t эпоха = -1;  // -1: written without a lease (a tool, a key that is not a bot's)
    std::uint64_t номер = 0;  // the order of the write
};

// The store's state, shared with its tasks: each task holds it, so that it outlives the store
// handle while a task still winds down (an exchange in flight when the process stops).
class Данные {
public:
    Данные(ИЯдро* ядро, std::string адрес, std::string сервер)
        : ядро_(ядро), адрес_(std::move(адрес)), сервер_(std::move(сервер)),
          свои_(сервер_.empty() ? std::string() : std::string(кСвоиСерверов) + сервер_ + "/") {}

    static void Пуск(const std::shared_ptr<Данные>& д) {
        Запустить(д->загружать(д));
        Запустить(д->закрывать(д));
    }

    // ---- reads, from memory ----

    Рез<std::vector<std::string>> Найти(const std::string& начало) {
        std::lock_guard з(блок_);
        if (!загружено_) return Ош("Хранилище.Find(): in find keys, err=\n\t{}", неЗагружено);
        std::vector<std::string> ключи;
        for (auto it = данные_.lower_bound(начало); it != данные_.end(); ++it) ключи.push_back(it->first);
        return ключи;
    }

    Рез<std::string> Получ(const std::string& ключ) {
        std::lock_guard з(блок_);
        if (!загружено_) return Ош("Хранилище.Get(): in get value, err=\n\t{}", неЗагружено);
        auto it = данные_.find(ключ);
        if (it == данные_.end()) return Ош("Хранилище.Get(): in get value, err=\n\t{}", "postgresql: not found");
        return it->second;
    }

    // ---- writes: to memory at once, to the table behind ----

    Рез<> Удалить(const std::string& ключ) {
        std::lock_guard з(блок_);
        if (auto р = можноПисать(); !р) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", р.error().текст);
        данные_.erase(ключ);
        вОчередь(ключ, std::nullopt);
        return {};
    }

    Рез<> Уст(const std::string& ключ, std::optional<std::string> знач) {
        std::lock_guard з(блок_);
        if (ключ.empty()) return Ош("Хранилище.Уст(): ключ пустой");
        if (!знач) return Ош("Хранилище.Уст(): знач == nil");
        if (auto р = можноПисать(); !р)
            return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", р.error().текст);
        данные_[ключ] = *знач;
        вОчередь(ключ, std::move(знач));
        return {};
    }

    bool Открыто() {
        std::lock_guard з(блок_);
        return загружено_ && !закрыто_ && доступна_;
    }

    // Out of reach, writes wait in memory and are written once it answers again.
    СостояниеХранилища Состояние() {
        std::lock_guard з(блок_);
        СостояниеХранилища с;
        с.ждутЗаписи = ждут_.size() + вПути_.size();
        if (доступна_) return с;
        с.вид = СостояниеХранилища::Вид::unreachable;
        с.причина = "база данных недоступна: " + причина_;
        с.сМс = сМс_;
        return с;
    }

    // ---- the farm's part ----

    void Оградить(ХранилищеPg::Эпоха эпоха) { эпоха_ = std::move(эпоха); }

    Задача<Рез<>> Записано(Длит лимит) {
        std::uint64_t цель;
        zv::Контекст готово = zv::Контекст::Фон().Дочерний();
        {
            std::lock_guard з(блок_);
            цель = последний_;
            if (записаноДо() >= цель) co_return Рез<>{};
            ждущие_.emplace_back(цель, готово);
        }
        // The close of the store ends the wait as well.
        auto подписка = ядро_->Контекст().ПриОтмене([готово] { готово.Отменить(); });
        (void)co_await pg::Ждать(готово, лимит);
        std::lock_guard з(блок_);
        if (записаноДо() >= цель) co_return Рез<>{};
        co_return Ош("Хранилище.Записано(): запись в БД не подтверждена за {}: {}", ДлитТекст(лимит),
                     доступна_ ? "БД не ответила" : "БД недоступна");
    }

    Задача<Рез<>> перечитать(std::shared_ptr<Данные>, БотНомер бот) {
        auto ключи = ХранилищеPg::КлючиБота(бот);
        pg::Запрос з{"SELECT k, v FROM zv_kv WHERE k = ANY(string_to_array($1, ' '))", {}};
        std::string список;
        for (auto& к : ключи) список += (список.empty() ? "" : " ") + к;
        з.арг.push_back(pg::Текст(список));
        auto связь = co_await соединение(читающее_);
        if (!связь) co_return Ош("Хранилище.Перечитать(): бот {}, ош=\n\t{}", бот, связь.error().текст);
        auto р = co_await (*связь)->Один(std::move(з), кЛимит);
        if (!р) co_return Ош("Хранилище.Перечитать(): бот {}, ош=\n\t{}", бот, р.error().текст);
        std::lock_guard зм(блок_);
        for (auto& к : ключи) {
            данные_.erase(к);
            ждут_.erase(к);
        }
        for (std::size_t i = 0; i < р->ряды.size(); ++i) данные_[р->Поле(i, 0)] = pg::ИзBytea(р->Поле(i, 1));
        будить();
        co_return Рез<>{};
    }

    bool ЖдутЗаписиБотов() const {
        std::lock_guard з(блок_);
        for (auto* очередь : {&ждут_, &вПути_})
            for (auto& [к, з] : *очередь)
                if (з.бот) return true;
        return false;
    }

    bool БазаДоступна() const {
        std::lock_guard з(блок_);
        return доступна_;
    }

    Задача<void> Загружено() { co_await готово_.Done(); }
    const std::string& Адрес() const { return адрес_; }
    const std::string& Сервер() const { return сервер_; }

private:
    static constexpr const char* неЗагружено = "postgresql: the table is not read yet";

    Рез<> можноПисать() const {
        if (закрыто_) return Ош("postgresql: closed");
        if (!загружено_) return Ош("{}", неЗагружено);
        return {};
    }

    // The key in the table: the farm's keys as they are, the server's own after its prefix
    // ("server_stat" is "/servers/NAME/server_stat", "/events/1" is "/servers/NAME//events/1").
    std::string вТаблице(const std::string& ключ) const {
        if (свои_.empty() || общий(ключ)) return ключ;
        return свои_ + ключ;
    }
    std::optional<std::string> изТаблицы(const std::string& к) const {
        if (свои_.empty() || общий(к)) return к;
        if (!к.starts_with(свои_)) return std::nullopt;  // another server's
        return к.substr(свои_.size());
    }
    static bool общий(std::string_view ключ) {
        // A log-out ends the login on every server of the farm (they share its secret).
        if (ключ == кСписок || ключ == кВыходы || ключ == кПулПрокси) return true;
        for (auto п : кПрефиксыБота)
            if (ключ.starts_with(п)) return true;
        return false;
    }

    void вОчередь(const std::string& ключ, std::optional<std::string> знач) {
        Запись з{std::move(знач), 0, -1, ++последний_};
        if (!свои_.empty()) {
            з.бот = ХранилищеPg::БотКлюча(ключ);
            if (з.бот && эпоха_) з.эпоха = эпоха_(з.бот);
        }
        ждут_[вТаблице(ключ)] = std::move(з);
        if (!есть_.Завершён()) есть_.Отменить();
    }

    // Every write numbered up to this is in the table.
    std::uint64_t записаноДо() const {
        std::uint64_t мин = последний_ + 1;
        for (auto* очередь : {&ждут_, &вПути_})
            for (auto& [к, з] : *очередь) мин = std::min(мин, з.номер);
        return мин - 1;
    }
    void будить() {
        const auto до = записаноДо();
        std::erase_if(ждущие_, [до](auto& ж) {
            if (ж.first > до) return false;
            ж.second.Отменить();
            return true;
        });
    }

    // The connection in слот, made anew when there is none or it broke.
    Задача<Рез<pg::Соединение*>> соединение(std::unique_ptr<pg::Соединение>& слот) {
        if (слот && слот->Годно()) co_return слот.get();
        слот.reset();
        auto с = co_await pg::Соединение::Открыть(адрес_, кЛимит);
        if (!с) co_return std::unexpected(с.error());
        слот = std::move(*с);
        co_return слот.get();
    }

    void доступность(bool да, const std::string& ош = {}) {
        {
            std::lock_guard з(блок_);
            if (!да) причина_ = ош;
            if (доступна_ == да) return;
            доступна_ = да;
            if (!да) сМс_ = Часы::СейчасМс();
        }
        if (да) лог_.Инфо("Хранилище.писать(): БД {} снова отвечает\n", pg::БезПароля(адрес_));
        else лог_.Ошибка("Хранилище.писать(): БД {} недоступна, записи ждут в памяти, ош=\n\t{}\n", pg::БезПароля(адрес_), ош);
    }

    // Makes the tables and reads the table whole, again while the database is out of reach.
    Задача<void> загружать(std::shared_ptr<Данные> держать) {
        auto к = ядро_->Контекст();
        лог_.Инфо("Хранилище.загрузить(): БД {}{}\n", pg::БезПароля(адрес_), сервер_.empty() ? "" : ", сервер " + Кав(сервер_));
        while (!к.Завершён()) {
            auto р = co_await загрузить();
            if (р) break;
            доступность(false, р.error().текст);
            (void)co_await pg::Ждать(к, std::chrono::seconds(1));
        }
        if (к.Завершён()) co_return;
        доступность(true);
        {
            std::lock_guard з(блок_);
            загружено_ = true;
        }
        лог_.Инфо("Хранилище.загрузить(): прочитано ключей: {}\n", данные_.size());
        вернутьОтложенные();
        готово_.Отменить();
        Запустить(писать(std::move(держать)));
    }

    Задача<Рез<>> загрузить() {
        auto связь = co_await соединение(пишущее_);
        if (!связь) co_return std::unexpected(связь.error());
        std::vector<pg::Запрос> схема;
        for (auto* sql : кСхема) схема.push_back({sql, {}});
        if (auto р = co_await (*связь)->Выполнить(std::move(схема), true, кЛимит); !р)
            co_return Ош("при создании таблиц: {}", р.error().текст);
        pg::Запрос з{"SELECT k, v FROM zv_kv", {}};
        if (!свои_.empty()) {
            з.sql += " WHERE NOT starts_with(k, $1) OR starts_with(k, $2)";
            з.арг = {pg::Текст(std::string(кСвоиСерверов)), pg::Текст(свои_)};
        }
        auto р = co_await (*связь)->Один(std::move(з), std::chrono::seconds(60));
        if (!р) co_return Ош("при чтении таблицы: {}", р.error().текст);
        std::lock_guard зм(блок_);
        for (std::size_t i = 0; i < р->ряды.size(); ++i)
            if (auto к = изТаблицы(р->Поле(i, 0))) данные_[*к] = pg::ИзBytea(р->Поле(i, 1));
        co_return Рез<>{};
    }

    // The one writer: takes what waits, writes it in one transaction, and again; while the
    // database is out of reach the writes wait (new ones of the same key replace old ones).
    Задача<void> писать(std::shared_ptr<Данные>) {
        for (;;) {
            {
                std::unique_lock з(блок_);
                if (ждут_.empty()) {
                    if (закрыто_) break;
                    есть_ = zv::Контекст::Фон().Дочерний();
                    з.unlock();
                    co_await есть_.Done();
                    continue;
                }
                for (auto it = ждут_.begin(); it != ждут_.end() && вПути_.size() < кВПакете;)
                    вПути_.insert(ждут_.extract(it++));
            }
            auto р = co_await записать(вПути_);
            std::unique_lock з(блок_);
            if (!р) {
                // Back in line, behind any newer write of the same key.
                for (auto& [к, зап] : вПути_) ждут_.try_emplace(к, std::move(зап));
                вПути_.clear();
                з.unlock();
                доступность(false, р.error().текст);
                if (закрыто_ && pg::Реально::now() >= конецЗакрытия_) break;
                (void)co_await pg::Ждать(zv::Контекст::Фон(), std::chrono::seconds(1));
                continue;
            }
            вПути_.clear();
            будить();
            if (отложеноДо_ && записаноДо() >= отложеноДо_) {
                std::remove(файлОтложенных().c_str());
                отложеноДо_ = 0;
            }
            з.unlock();
            доступность(true);
        }
        std::lock_guard з(блок_);
        будить();
        написано_.Отменить();
    }

    // Writes one batch; a statement the database refuses (not a lost link) is found alone and
    // dropped with a message, so that one bad write never holds up the rest.
    Задача<Рез<>> записать(const std::map<std::string, Запись>& пакет) {
        auto связь = co_await соединение(пишущее_);
        if (!связь) co_return std::unexpected(связь.error());
        std::vector<pg::Запрос> з;
        std::vector<const std::string*> ключи;
        for (auto& [к, зап] : пакет) {
            з.push_back(запрос(к, зап));
            ключи.push_back(&к);
        }
        auto р = co_await (*связь)->Выполнить(з, true, кЛимит);
        if (!р && (*связь)->Годно() && (*связь)->ОтказЗапроса()) {
            for (std::size_t i = 0; i < з.size(); ++i) {
                std::vector<pg::Запрос> отдельно(1, з[i]);
                auto один = co_await (*связь)->Выполнить(std::move(отдельно), true, кЛимит);
                if (!один && !(*связь)->Годно()) co_return std::unexpected(один.error());
                if (!один)
                    лог_.Ошибка("Хранилище.писать(): БД не приняла запись {}, она пропущена, ош=\n\t{}\n", Кав(*ключи[i]),
                                один.error().текст);
                else отказы(*ключи[i], пакет.at(*ключи[i]), (*один)[0]);
            }
            co_return Рез<>{};
        }
        if (!р) co_return std::unexpected(р.error());
        for (std::size_t i = 0; i < з.size(); ++i) отказы(*ключи[i], пакет.at(*ключи[i]), (*р)[i]);
        co_return Рез<>{};
    }

    // A bot's write that its lease no longer allows: another server has the bot now.
    void отказы(const std::string& ключ, const Запись& зап, const pg::Итог& итог) {
        if (зап.эпоха < 0 || !зап.знач || итог.затронуто > 0) return;
        лог_.Внимание("Хранилище.писать(): запись {} не сделана: бот {} уже не в аренде у этого сервера\n", Кав(ключ), зап.бот);
    }

    pg::Запрос запрос(const std::string& ключ, const Запись& з) const {
        pg::Запрос q;
        q.арг.push_back(pg::Текст(ключ));
        if (з.знач) q.арг.push_back(pg::Байты(*з.знач));
        if (з.эпоха < 0) {
            q.sql = з.знач ? кУст : кУдал;
        } else if (з.эпоха == 0) {
            q.sql = з.знач ? кУстБезАренды : кУдалБезАренды;
            q.арг.push_back(pg::Число(з.бот));
        } else {
            q.sql = з.знач ? кУстПодАрендой : кУдалПодАрендой;
            q.арг.push_back(pg::Число(з.бот));
            q.арг.push_back(pg::Текст(сервер_));
            q.арг.push_back(pg::Число(з.эпоха));
        }
        return q;
    }

    // When the application ends: no more writes; those waiting get a few seconds.
    Задача<void> закрывать(std::shared_ptr<Данные>) {
        co_await ядро_->Контекст().Done();
        {
            std::lock_guard з(блок_);
            закрыто_ = true;
            конецЗакрытия_ = pg::Реально::now() + кЗакрытие;
            if (!есть_.Завершён()) есть_.Отменить();
        }
        if (загружено_) {
            // The writer ends once all is written or the time is up.
            (void)co_await pg::Ждать(написано_, кЗакрытие + кЛимит);
            if (!пусто()) отложить();
        }
        лог_.Инфо("Хранилище.закрыть(): БД закрыта\n");
        if (auto р = ядро_->Wg().Done("Хранилище"); !р)
            лог_.паника(fmt::format("Хранилище.закрыть(): при удалении группы ожидания, ош=\n\t{}\n", р.error().текст));
    }
    bool пусто() const {
        std::lock_guard з(блок_);
        return ждут_.empty() && вПути_.empty();
    }

    // Writes the database did not take before the server stopped (it was out of reach) wait in
    // a file of the working directory (0600: records hold passwords) for the next start.
    std::string файлОтложенных() const {
        std::string имя;
        for (unsigned char c : сервер_) имя += std::isalnum(c) ? static_cast<char>(c) : '_';
        return "./store-pending-" + имя + ".jsonl";
    }
    static std::string вHex(const std::string& б) {
        std::string т;
        т.reserve(б.size() * 2);
        for (unsigned char c : б) т += fmt::format("{:02x}", c);
        return т;
    }
    void отложить() {
        std::lock_guard з(блок_);
        std::map<std::string, Запись> все = вПути_;
        for (auto& [к, зап] : ждут_) все[к] = зап;
        if (сервер_.empty()) {
            лог_.Ошибка("Хранилище.закрыть(): в БД не записано ключей: {}\n", все.size());
            return;
        }
        const std::string файл = файлОтложенных(), врем = файл + ".tmp";
        std::string текст;
        for (auto& [к, зап] : все) {
            nlohmann::json j = {{"k", к}, {"bot", зап.бот}, {"epoch", зап.эпоха}};
            j["v"] = зап.знач ? nlohmann::json(вHex(*зап.знач)) : nlohmann::json();
            текст += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        }
        const int fd = ::open(врем.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool ок = fd >= 0 && ::write(fd, текст.data(), текст.size()) == static_cast<ssize_t>(текст.size()) &&
                        ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (ок && std::rename(врем.c_str(), файл.c_str()) == 0)
            лог_.Ошибка("Хранилище.закрыть(): БД недоступна, записи ({}) сохранены в {} и будут сделаны при следующем старте\n",
                        все.size(), файл);
        else
            лог_.Ошибка("Хранилище.закрыть(): в БД не записано ключей: {}, файл {} не записан\n", все.size(), файл);
    }
    // The writes the last run could not make, in line before any new one (under the epochs they
    // were made with: nobody took those bots while the database was out of reach, or they go nowhere).
    void вернутьОтложенные() {
        if (сервер_.empty()) return;
        std::ifstream ф(файлОтложенных());
        if (!ф) return;
        std::lock_guard з(блок_);
        std::size_t n = 0;
        for (std::string строка; std::getline(ф, строка);) {
            auto j = nlohmann::json::parse(строка, nullptr, false);
            if (!j.is_object() || !j.contains("k") || !j["k"].is_string()) continue;
            const std::string к = j["k"].get<std::string>();
            Запись зап{std::nullopt, j.value("bot", БотНомер{0}), j.value("epoch", std::int64_t{-1}), ++последний_};
            if (j.contains("v") && j["v"].is_string()) зап.знач = pg::ИзBytea(j["v"].get<std::string>());
            if (auto внеш = изТаблицы(к)) {
                if (зап.знач) данные_[*внеш] = *зап.знач;
                else данные_.erase(*внеш);
            }
            ждут_[к] = std::move(зап);
            ++n;
        }
        отложеноДо_ = последний_;
        лог_.Инфо("Хранилище.загрузить(): записи прошлого запуска, не сделанные в БД, встали в очередь: {}\n", n);
    }

    ИЯдро* ядро_;
    std::string адрес_, сервер_;
    std::string свои_;  // "/servers/NAME/": the prefix of this server's own keys in the table
    ХранилищеPg::Эпоха эпоха_;
    std::map<std::string, std::string> данные_;  // keys as the server names them, in byte order
    std::map<std::string, Запись> ждут_, вПути_;  // by the key in the table
    std::uint64_t последний_ = 0;
    std::vector<std::pair<std::uint64_t, zv::Контекст>> ждущие_;  // Записано's waits
    zv::Контекст есть_ = zv::Контекст::Фон().Дочерний();           // ends when a write waits
    zv::Контекст готово_ = zv::Контекст::Фон().Дочерний();         // ends once the table is read
    zv::Контекст написано_ = zv::Контекст::Фон().Дочерний();       // ends with the writer
    bool загружено_ = false, закрыто_ = false, доступна_ = true;
    std::string причина_;   // the last failure to reach the database
    std::int64_t сМс_ = 0;  // the clock's ms since it is out of reach
    pg::Реально::time_point конецЗакрытия_{};
    std::uint64_t отложеноДо_ = 0;  // the writes of the last run's file: once written, the file goes
    std::unique_ptr<pg::Соединение> пишущее_, читающее_;
    mutable std::mutex блок_;
    Логгер лог_{"Хранилище"};
};

// The store as the kernel holds it: a handle on the shared state.
class ХранилищеPgРеал final : public ХранилищеPg {
public:
    explicit ХранилищеPgРеал(std::shared_ptr<Данные> д) : д_(std::move(д)) {}
    Рез<std::vector<std::string>> Найти(const std::string& начало) override { return д_->Найти(начало); }
    Рез<std::string> Получ(const std::string& ключ) override { return д_->Получ(ключ); }
    Рез<> Удалить(const std::string& ключ) override { return д_->Удалить(ключ); }
    Рез<> Уст(const std::string& ключ, std::optional<std::string> знач) override { return д_->Уст(ключ, std::move(знач)); }
    bool Открыто() override { return д_->Открыто(); }
    СостояниеХранилища Состояние() override { return д_->Состояние(); }
    void Оградить(Эпоха эпоха) override { д_->Оградить(std::move(эпоха)); }
    Задача<Рез<>> Записано(Длит лимит) override { return д_->Записано(лимит); }
    Задача<Рез<>> Перечитать(БотНомер бот) override { return д_->перечитать(д_, бот); }
    bool ЖдутЗаписиБотов() const override { return д_->ЖдутЗаписиБотов(); }
    bool БазаДоступна() const override { return д_->БазаДоступна(); }
    Задача<void> Загружено() override { return д_->Загружено(); }
    const std::string& Адрес() const override { return д_->Адрес(); }
    const std::string& Сервер() const override { return д_->Сервер(); }

private:
    std::shared_ptr<Данные> д_;
};

}  // namespace

БотНомер ХранилищеPg::БотКлюча(std::string_view ключ) {
    for (auto п : кПрефиксыБота) {
        if (!ключ.starts_with(п)) continue;
        auto ч = ключ.substr(п.size());
        БотНомер н = 0;
        auto [к, e] = std::from_chars(ч.data(), ч.data() + ч.size(), н);
        if (e == std::errc() && к == ч.data() + ч.size() && н > 0 && !ч.starts_with('0')) return н;
    }
    return 0;
}

std::vector<std::string> ХранилищеPg::КлючиБота(БотНомер бот) {
    std::vector<std::string> к;
    for (auto п : кПрефиксыБота) к.push_back(std::string(п) + std::to_string(бот));
    return к;
}

Рез<std::unique_ptr<ИХранилище>> НовХранилищеPg(ИЯдро* ядро, std::string адрес, std::string сервер) {
    auto д = std::make_shared<Данные>(ядро, std::move(адрес), std::move(сервер));
    if (auto р = ядро->Wg().Add("Хранилище"); !р)
        return Ош("НовХранилище: при добавлении группы ожидания, ош=\n\t{}", р.error().текст);
    Данные::Пуск(д);
    return std::unique_ptr<ИХранилище>(std::make_unique<ХранилищеPgРеал>(std::move(д)));
}

}  // namespace zv
