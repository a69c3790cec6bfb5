#include "bots/farm_view.hpp"

#include "bots/zelbot.hpp"
#include "kernel/pg.hpp"
#include "kernel/store_pg.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>

namespace zv {

namespace {

using pg::Реально;
using namespace std::chrono_literals;

// The database's load is real whatever the game's time scale: these pace it in real time.
constexpr auto кСтрокиКаждые = 1s;       // one statement of rows a second
constexpr auto кСтрокаБотаНеЧаще = 5s;   // one row a bot every 5 s at most
constexpr auto кОбзорКаждые = 2s;        // the others' rows and the leases read
constexpr auto кОбзорЦеликом = 60s;      // every row read again (one written out of order)
constexpr auto кЖдатьОтвета = 30s;       // a control's answer from the bot's server
constexpr auto кСтароеУправление = "60 seconds";  // a control not taken by then is not done late
constexpr auto кЛимит = 5s;

// Rows of this server's bots; a bot whose lease it lost writes none.
const char* кПисатьСтроки =
    "INSERT INTO zv_status (bot, owner, ver, row) SELECT (e->>'bot')::bigint, $1, nextval('zv_status_ver'), e->>'row' "
    "FROM jsonb_array_elements($2::jsonb) e JOIN zv_lease l ON l.bot = (e->>'bot')::bigint AND l.owner = $1 "
    "ON CONFLICT (bot) DO UPDATE SET owner = EXCLUDED.owner, ver = EXCLUDED.ver, row = EXCLUDED.row";
const char* кАренды = "SELECT bot, coalesce(owner, ''), owner IS NOT NULL AND expires > now() FROM zv_lease";
const char* кСтроки = "SELECT bot, ver, row FROM zv_status WHERE ver > $1";
const char* кПоставить =
    "INSERT INTO zv_control (bot, owner, action, data) VALUES ($1, $2, $3, $4) RETURNING id";
const char* кЗвать = "SELECT pg_notify('zv_farm', $1)";
const char* кОтвет = "SELECT ok, coalesce(answer, '') FROM zv_control WHERE id = $1 AND ok IS NOT NULL";
const char* кОтменить =
    "UPDATE zv_control SET done = true, ok = false, answer = 'не дождались ответа', data = '' WHERE id = $1 AND NOT done";
const char* кВзятьУправление =
    "SELECT id, bot, action, data, created > now() - interval '60 seconds' FROM zv_control WHERE owner = $1 "
    "AND NOT done ORDER BY id FOR UPDATE SKIP LOCKED";
const char* кВзято = "UPDATE zv_control SET done = true, data = '' WHERE owner = $1 AND id = ANY(string_to_array($2, ',')::bigint[])";
const char* кОтветить = "UPDATE zv_control SET ok = $2::boolean, answer = $3 WHERE id = $1";
const char* кОтвечено = "SELECT pg_notify('zv_farm_done', $1)";
const char* кСтарые = "DELETE FROM zv_control WHERE done AND created < now() - interval '10 minutes'";

std::string имяИзЗаписи(ХранилищеPg& хран, БотНомер н) {
    auto з = хран.Получ(КлючБота(н));
    if (!з) return {};
    auto j = nlohmann::json::parse(*з, nullptr, false);
    return j.is_object() && j.contains("login") && j["login"].is_string() ? j["login"].get<std::string>() : "";
}

}  // namespace

struct ОбзорФермы::Данные : std::enable_shared_from_this<ОбзорФермы::Данные> {
    ИСервер* серв;
    ХранилищеPg& хран;
    Ферма& ферма;
    std::string имя = хран.Сервер();
    std::unique_ptr<pg::Соединение> связь;
    mutable std::mutex блок;  // чужие: the web reads them
    std::map<БотНомер, std::shared_ptr<БотУдалённый>> чужие;
    std::map<БотНомер, std::string> строки;  // the others' rows as last read
    std::map<БотНомер, std::string> написано;  // this server's rows as last written
    std::int64_t тик = 0;
    std::int64_t версия = 0;
    Реально::time_point целиком{};
    std::map<std::int64_t, zv::Контекст> ответы;  // controls waited for, woken by their notification
    ИБотоФерма::Исполнитель исполнитель;
    bool исполняю = false, ещё = false;
    Логгер лог{"ОбзорФермы"};

    Данные(ИСервер* с, ХранилищеPg& х, Ферма& ф) : серв(с), хран(х), ферма(ф) {}

    Задача<Рез<pg::Соединение*>> соединение() {
        if (связь && связь->Годно()) co_return связь.get();
        auto с = co_await pg::Соединение::Открыть(хран.Адрес(), кЛимит);
        if (!с) co_return std::unexpected(с.error());
        связь = std::move(*с);
        co_return связь.get();
    }

    // The rows of this server's bots that changed, in one statement a second: each second a
    // fifth of the bots is looked at, so a bot's row is written at most once in 5 s.
    Задача<void> писатьСтроки() {
        const auto доля = static_cast<БотНомер>(кСтрокаБотаНеЧаще / кСтрокиКаждые);
        const БотНомер эта = тик++ % доля;
        nlohmann::json пакет = nlohmann::json::array();
        std::map<БотНомер, std::string> новые;
        std::set<БотНомер> есть;
        for (auto& бот : ферма.Свои()) {
            const auto н = бот->Номер();
            есть.insert(н);
            if (н % доля != эта) continue;
            auto строка = СтрокаСостояния(*бот);
            if (auto it = написано.find(н); it != написано.end() && it->second == строка) continue;
            пакет.push_back({{"bot", н}, {"row", строка}});
            новые[н] = std::move(строка);
        }
        std::erase_if(написано, [&](auto& п) { return !есть.contains(п.first); });
        if (пакет.empty()) co_return;
        auto с = co_await соединение();
        if (!с) co_return;
        auto р = co_await (*с)->Один(pg::Запрос::Из(кПисатьСтроки, pg::Текст(имя), pg::Текст(пакет.dump())), кЛимит);
        if (!р) co_return;
        for (auto& [н, строка] : новые) написано[н] = std::move(строка);
    }

    // The leases and the rows written since the last look: the others' bots as proxies.
    Задача<void> читатьОбзор() {
        auto с = co_await соединение();
        if (!с) co_return;
        const bool всё = Реально::now() - целиком >= кОбзорЦеликом;
        std::vector<pg::Запрос> з;
        з.push_back(pg::Запрос::Из(кАренды));
        з.push_back(pg::Запрос::Из(кСтроки, pg::Число(всё ? 0 : версия)));
        auto р = co_await (*с)->Выполнить(std::move(з), false, кЛимит);
        if (!р) co_return;
        if (всё) {
            целиком = Реально::now();
            строки.clear();
        }
        const auto& строкиБД = (*р)[1];
        for (std::size_t i = 0; i < строкиБД.ряды.size(); ++i) {
            строки[строкиБД.Целое(i, 0)] = строкиБД.Поле(i, 2);
            версия = std::max(версия, строкиБД.Целое(i, 1));
        }
        const auto& аренды = (*р)[0];
        std::map<БотНомер, std::shared_ptr<БотУдалённый>> стало;
        for (std::size_t i = 0; i < аренды.ряды.size(); ++i) {
            const БотНомер н = аренды.Целое(i, 0);
            if (ферма.Своя(н)) continue;
            const auto& владелец = аренды.Поле(i, 1);
            const bool живой = аренды.Поле(i, 2) == "t";
            // This server's own lease of a bot it has not loaded (yet): nobody plays it here.
            std::shared_ptr<БотУдалённый> б;
            {
                std::lock_guard зм(блок);
                auto it = чужие.find(н);
                if (it != чужие.end()) б = it->second;
            }
            if (!б) б = НовБотУдалённый(серв, н, [сам = weak_from_this()](БотНомер бот, std::string д, std::string данные) {
                    return передатьСлабо(сам, бот, std::move(д), std::move(данные));
                });
            auto ст = строки.find(н);
            б->Принять(ст == строки.end() ? std::string() : ст->second, владелец == имя ? "" : владелец,
                       живой && владелец != имя, б->Имя().empty() ? имяИзЗаписи(хран, н) : std::string());
            стало[н] = std::move(б);
        }
        std::erase_if(строки, [&](auto& п) { return !стало.contains(п.first) && !ферма.Своя(п.first); });
        std::lock_guard зм(блок);
        чужие = std::move(стало);
    }

    static Задача<Рез<std::string>> передатьСлабо(std::weak_ptr<Данные> сам, БотНомер бот, std::string действие,
                                                 std::string данные) {
        auto д = сам.lock();
        if (!д) co_return Ош("сервер останавливается");
        co_return co_await д->передать(бот, std::move(действие), std::move(данные));
    }

    Задача<Рез<std::string>> передать(БотНомер бот, std::string действие, std::string данные) {
        std::shared_ptr<БотУдалённый> б;
        {
            std::lock_guard зм(блок);
            if (auto it = чужие.find(бот); it != чужие.end()) б = it->second;
        }
        if (!б) co_return Ош("бот {} не найден в ферме", бот);
        if (!б->Живой()) co_return Ош("ни один сервер фермы не играет этого бота сейчас");
        const std::string кому = б->Владелец();
        auto с = co_await соединение();
        if (!с) co_return Ош("база данных недоступна: {}", с.error().текст);
        std::vector<pg::Запрос> з;
        з.push_back(pg::Запрос::Из(кПоставить, pg::Число(бот), pg::Текст(кому), pg::Текст(действие), pg::Текст(std::move(данные))));
        з.push_back(pg::Запрос::Из(кЗвать, pg::Текст(кому)));
        auto р = co_await (*с)->Выполнить(std::move(з), true, кЛимит);
        if (!р) co_return Ош("база данных недоступна: {}", р.error().текст);
        const std::int64_t ид = (*р)[0].Целое(0, 0);
        лог.Инфо("ОбзорФермы.передать(): {} бота {} передано серверу {}\n", действие, бот, Кав(кому));
        const auto до = Реально::now() + кЖдатьОтвета;
        while (Реально::now() < до) {
            auto событие = zv::Контекст::Фон().Дочерний();
            ответы[ид] = событие;
            // The notification wakes it; a look every two seconds in case one is lost.
            (void)co_await pg::Ждать(событие, 2s);
            ответы.erase(ид);
            auto с2 = co_await соединение();
            if (!с2) continue;
            auto о = co_await (*с2)->Один(pg::Запрос::Из(кОтвет, pg::Число(ид)), кЛимит);
            if (!о || о->ряды.empty()) continue;
            if (о->Поле(0, 0) == "t") co_return о->Поле(0, 1);
            co_return std::unexpected(Ошибка{fmt::format("на сервере {}: {}", кому, о->Поле(0, 1))});
        }
        if (auto с3 = co_await соединение()) (void)co_await (*с3)->Один(pg::Запрос::Из(кОтменить, pg::Число(ид)), кЛимит);
        co_return Ош("сервер {} не ответил за {}", кому, ДлитТекст(кЖдатьОтвета));
    }

    // The controls queued for this server, each done once, the answer told to the one waiting.
    Задача<void> исполнить() {
        if (исполняю) {
            ещё = true;
            co_return;
        }
        исполняю = true;
        do {
            ещё = false;
            auto с = co_await соединение();
            if (!с) break;
            std::vector<pg::Запрос> з;
            з.push_back(pg::Запрос::Из(кВзятьУправление, pg::Текст(имя)));
            auto взято = co_await (*с)->Выполнить(std::move(з), true, кЛимит);
            if (!взято || (*взято)[0].ряды.empty()) break;
            const auto& ряды = (*взято)[0];
            std::string иды;
            for (std::size_t i = 0; i < ряды.ряды.size(); ++i) иды += (иды.empty() ? "" : ",") + ряды.Поле(i, 0);
            (void)co_await (*с)->Один(pg::Запрос::Из(кВзято, pg::Текст(имя), pg::Текст(иды)), кЛимит);
            for (std::size_t i = 0; i < ряды.ряды.size(); ++i) {
                const auto ид = ряды.Целое(i, 0);
                const БотНомер бот = ряды.Целое(i, 1);
                const auto действие = ряды.Поле(i, 2);
                Рез<std::string> итог = Ош("опоздало: пролежало дольше {}", кСтароеУправление);
                if (ряды.Поле(i, 4) != "t") {
                } else if (!ферма.Своя(бот)) {
                    итог = Ош("бот {} уже играет на другом сервере", бот);
                } else if (!исполнитель) {
                    итог = Ош("управление не подключено");
                } else {
                    лог.Инфо("ОбзорФермы.исполнить(): {} бота {} по просьбе другого сервера\n", действие, бот);
                    итог = co_await исполнитель(бот, действие, ряды.Поле(i, 3));
                }
                std::vector<pg::Запрос> о;
                о.push_back(pg::Запрос::Из(кОтветить, pg::Число(ид), pg::Текст(итог ? "true" : "false"),
                                            pg::Текст(итог ? *итог : итог.error().текст)));
                о.push_back(pg::Запрос::Из(кОтвечено, pg::Текст(std::to_string(ид))));
                Рез<std::vector<pg::Итог>> отвечено = Ош("нет соединения");
                if (auto с2 = co_await соединение()) отвечено = co_await (*с2)->Выполнить(std::move(о), true, кЛимит);
                if (!отвечено)
                    лог.Ошибка("ОбзорФермы.исполнить(): ответ на {} бота {} не записан, ош=\n\t{}\n", действие, бот,
                               отвечено.error().текст);
            }
        } while (ещё);
        исполняю = false;
    }

    static Задача<void> писать(std::shared_ptr<Данные> д) {
        auto к = д->серв->Контекст();
        while (co_await pg::Ждать(к, кСтрокиКаждые)) co_await д->писатьСтроки();
    }
    static Задача<void> смотреть(std::shared_ptr<Данные> д) {
        auto к = д->серв->Контекст();
        int раз = 0;
        while (co_await pg::Ждать(к, кОбзорКаждые)) {
            co_await д->читатьОбзор();
            if (++раз % 300 == 0)
                if (auto с = co_await д->соединение()) (void)co_await (*с)->Один(pg::Запрос::Из(кСтарые), кЛимит);
        }
    }
    // LISTEN on a connection of its own: zv_farm names the server asked to act now ("*" every
    // one), zv_farm_done the control that has its answer.
    static Задача<void> слушать(std::shared_ptr<Данные> д) {
        auto к = д->серв->Контекст();
        std::unique_ptr<pg::Соединение> уши;
        while (!к.Завершён()) {
            if (!уши || !уши->Годно()) {
                уши.reset();
                auto с = co_await pg::Соединение::Открыть(д->хран.Адрес(), кЛимит);
                if (с) {
                    std::vector<pg::Запрос> з;
                    з.push_back(pg::Запрос::Из("LISTEN zv_farm"));
                    з.push_back(pg::Запрос::Из("LISTEN zv_farm_done"));
                    if (co_await (*с)->Выполнить(std::move(з), false, кЛимит)) уши = std::move(*с);
                }
                if (!уши) {
                    (void)co_await pg::Ждать(к, 1s);
                    continue;
                }
            }
            auto у = co_await уши->Уведомления(к, 5s);
            bool мне = !у;  // after a lost link, look at what waits
            for (const auto& н : у ? *у : std::vector<pg::Уведомление>{}) {
                if (н.канал == "zv_farm_done") {
                    if (auto it = д->ответы.find(std::atoll(н.данные.c_str())); it != д->ответы.end()) it->second.Отменить();
                } else if (н.данные == д->имя || н.данные == "*") {
                    д->ферма.ШагАренд();
                    мне = мне || н.данные == д->имя;
                }
            }
            // A look every 5 s as well, in case a notification was lost.
            if (мне || (у && у->empty())) Запустить(исполнитьФон(д));
        }
    }
    static Задача<void> исполнитьФон(std::shared_ptr<Данные> д) { co_await д->исполнить(); }
};

ОбзорФермы::ОбзорФермы(ИСервер* серв, ХранилищеPg& хран, Ферма& ферма)
    : д_(std::make_shared<Данные>(серв, хран, ферма)) {}
ОбзорФермы::~ОбзорФермы() = default;

void ОбзорФермы::Пуск() {
    Запустить(Данные::писать(д_));
    Запустить(Данные::смотреть(д_));
    Запустить(Данные::слушать(д_));
}

std::vector<std::shared_ptr<ИБот>> ОбзорФермы::Чужие() const {
    std::lock_guard з(д_->блок);
    std::vector<std::shared_ptr<ИБот>> р;
    р.reserve(д_->чужие.size());
    for (auto& [н, б] : д_->чужие) р.push_back(б);
    return р;
}

std::shared_ptr<БотУдалённый> ОбзорФермы::Чужой(БотНомер бот) const {
    std::lock_guard з(д_->блок);
    auto it = д_->чужие.find(бот);
    return it == д_->чужие.end() ? nullptr : it->second;
}

std::size_t ОбзорФермы::СколькоЧужих() const {
    std::lock_guard з(д_->блок);
    return д_->чужие.size();
}

Задача<Рез<std::string>> ОбзорФермы::Передать(БотНомер бот, std::string действие, std::string данные) {
    return д_->передать(бот, std::move(действие), std::move(данные));
}

void ОбзорФермы::Исполнять(ИБотоФерма::Исполнитель исполнитель) { д_->исполнитель = std::move(исполнитель); }

void ОбзорФермы::ВсемШаг() {
    Запустить([](std::shared_ptr<Данные> д) -> Задача<void> {
        if (auto с = co_await д->соединение()) (void)co_await (*с)->Один(pg::Запрос::Из(кЗвать, pg::Текст("*")), кЛимит);
    }(д_));
}

}  // namespace zv
