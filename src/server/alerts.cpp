/*
 * Turns the state of the farm into alerts, kept in a list and, with a webhook, also sent out. A
 * background task takes a look each minute: it counts the bots' health snapshots, reads the state
 * of the store and of the page layouts, and makes one yes-or-no condition of each subject. Each
 * condition goes through перемена, which updates the kept list and sends a message only when the
 * answer differs from the remembered one. Refused passwords go to the list alone. The remembered
 * answers, the times of the last messages and the list are saved in the store and loaded by the
 * constructor, so a restart doesn't announce a lasting trouble again.
 */
#include "server/alerts.hpp"

#include "runtime/http.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace zv {
namespace {

constexpr const char* кКлюч = "/alerts/state";
constexpr const char* кКлючСписка = "/alerts/kept";
constexpr const char* кПароль = "password_refused";

// The two message kinds of one condition. плохо is also the key in идёт and the kind in the kept
// list; хорошо is used for the closing message alone, so the pause between messages runs
// separately for the beginning and the end.
struct Вид {
    const char* плохо;
    const char* хорошо;
};
constexpr Вид кСайт{"site_down", "site_up"};
constexpr Вид кБоты{"bots_failing", "bots_recovered"};
constexpr Вид кРазметка{"layout", "layout_ok"};
constexpr Вид кХранилище{"store_no_writes", "store_writes"};
constexpr Вид кПочинка{"store_repaired", "store_repair_read"};

}  // namespace

struct Оповещения::Данные {
    ИСервер* серв;
    // Share of the active bots, used as доля * всего in Шаг.
    double доля;
    Отправка отправка;
    std::map<std::string, bool> идёт;                // an alert sent and not yet over, by its bad kind
    std::map<std::string, std::int64_t> последнее;  // clock ms of the last message of each kind
    std::deque<Оповещение> список;                  // the kept alerts, oldest first
    std::int64_t номер = 0;
    // Guards список and номер; the other members are used without it.
    std::mutex блокСписка;
    Логгер лог{"Оповещения"};

    void загрузитьСписок() {
        auto з = серв->Хранилище().Получ(кКлючСписка);
        if (!з) return;
        // With exceptions off, broken JSON gives a discarded value that is not an array, so the
        // list just starts empty.
        auto j = nlohmann::json::parse(*з, nullptr, false);
        if (!j.is_array()) return;
        for (const auto& э : j) {
            if (!э.is_object()) continue;
            try {
                // A missing field takes its default, but one of the wrong type throws; the catch
                // then drops this entry and keeps the rest.
                Оповещение о{э.value("id", std::int64_t{0}), э.value("kind", ""), э.value("bot", БотНомер{0}),
                             э.value("name", ""), э.value("text", ""), э.value("from", std::int64_t{0}),
                             э.value("to", std::int64_t{0})};
                // Numbering goes on from the highest id loaded, so new alerts don't repeat an old
                // id.
                номер = std::max(номер, о.номер);
                список.push_back(std::move(о));
            } catch (const std::exception&) {
            }
        }
    }
    // Call with блокСписка held, as отметить does: it walks the list.
    void сохранитьСписок() {
        nlohmann::json j = nlohmann::json::array();
        for (const auto& о : список)
            j.push_back({{"id", о.номер}, {"kind", о.вид}, {"bot", о.бот}, {"name", о.имя}, {"text", о.текст},
                         {"from", о.сМс}, {"to", о.доМс}});
        // Invalid UTF-8 in a name or text is replaced; the default handler would throw.
        серв->Хранилище().УстПозже(кКлючСписка, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // An alert begins (when none of its kind and bot is active) or the active one ends.
    void отметить(std::string_view вид, БотНомер бот, std::string имя, std::string текст, bool идёт) {
        std::lock_guard з(блокСписка);
        auto it = std::find_if(список.begin(), список.end(),
                               [&](const Оповещение& о) { return о.вид == вид && о.бот == бот && о.доМс == 0; });
        // Nothing to do when the state is already as asked: active and still going on, or absent
        // and not going on. This lets callers repeat the same report every minute; a running alert
        // keeps its first text and start time.
        if (идёт == (it != список.end())) return;
        if (идёт) {
            список.push_back({++номер, std::string(вид), бот, std::move(имя), std::move(текст), Часы::СейчасМс(), 0});
            while (список.size() > кОповещенийХранится) список.pop_front();
        } else {
            it->доМс = Часы::СейчасМс();
        }
        сохранитьСписок();
    }
    // The bots whose password the game refused: one alert each while the mark stays.
    void пароли() {
        std::map<БотНомер, std::string> отказано;
        for (const auto& бот : серв->ServBots().ListBot())
            if (бот->Здоровье().Снимок().отказПароляМс) отказано[бот->Номер()] = бот->Имя();
        // Gathered under the lock but ended after it, because отметить takes the same
        // non-recursive mutex. A bot that has left the farm is not in отказано either, so its
        // alert ends too.
        std::vector<БотНомер> кончились;
        {
            std::lock_guard з(блокСписка);
            for (const auto& о : список)
                if (о.вид == кПароль && о.доМс == 0 && !отказано.contains(о.бот)) кончились.push_back(о.бот);
        }
        for (auto б : кончились) отметить(кПароль, б, "", "", false);
        for (auto& [б, имя] : отказано)
            отметить(кПароль, б, имя,
                     "игра не приняла пароль: смените его на странице бота", true);
    }

    void загрузить() {
        auto з = серв->Хранилище().Получ(кКлюч);
        if (!з) return;
        auto j = nlohmann::json::parse(*з, nullptr, false);
        if (!j.is_object()) return;
        if (auto it = j.find("on"); it != j.end() && it->is_object())
            for (const auto& [к, в] : it->items())
                if (в.is_boolean()) идёт[к] = в.get<bool>();
        if (auto it = j.find("last"); it != j.end() && it->is_object())
            for (const auto& [к, в] : it->items())
                if (в.is_number_integer()) последнее[к] = в.get<std::int64_t>();
    }
    void сохранить() {
        nlohmann::json j = {{"on", идёт}, {"last", последнее}};
        серв->Хранилище().УстПозже(кКлюч, j.dump());
    }
    Задача<void> сказать(std::string вид, std::string текст, nlohmann::json боты) {
        const auto сейчас = Часы::СейчасМс();
        // The pause is counted per kind: a site_down nine minutes after the last one is dropped
        // (540000 < 600000), while a site_up between them may go. A dropped message is not sent
        // later, as перемена has already stored the new state.
        if (auto it = последнее.find(вид); it != последнее.end() && сейчас - it->second < кПаузаОповещенияМс) {
            лог.Инфо("Оповещения.сказать(): {} не отправлено: прошло меньше 10 минут с прошлого\n", вид);
            co_return;
        }
        if (!отправка) co_return;  // no webhook: the console alone shows it
        // Recorded before the post is awaited, so a failed post starts the pause as well.
        последнее[вид] = сейчас;
        сохранить();
        nlohmann::json j = {{"text", "ZelVark: " + текст}, {"kind", вид}, {"bots", std::move(боты)}};
        auto р = co_await отправка(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (!р) лог.Ошибка("Оповещения.сказать(): {} не отправлено, ош=\n\t{}\n", вид, р.error().текст);
        else лог.Инфо("Оповещения.сказать(): {}: {}\n", вид, текст);
    }
    // A bad state begun or ended: its message.
    Задача<void> перемена(const Вид& в, bool плохо, std::string текстПлохо, std::string текстХорошо,
                          nlohmann::json боты) {
        // Creates the entry as false on first use, so a condition that was never bad sends no
        // closing message. The reference stays valid, as a map doesn't move its elements.
        bool& было = идёт[в.плохо];
        // Done before the test for a change, so the kept list is brought into line even when идёт
        // already holds this state, for example when the list could not be loaded.
        отметить(в.плохо, 0, "", текстПлохо, плохо);
        if (плохо == было) co_return;
        // Stored before the message is awaited: the change counts as announced whether or not the
        // webhook takes it.
        было = плохо;
        сохранить();
        co_await сказать(плохо ? в.плохо : в.хорошо, плохо ? std::move(текстПлохо) : std::move(текстХорошо),
                         std::move(боты));
    }
};

Оповещения::Оповещения(ИСервер* серв, double доляСбоев, Отправка отправка) : д_(std::make_unique<Данные>()) {
    д_->серв = серв;
    д_->доля = доляСбоев;
    д_->отправка = std::move(отправка);
    д_->загрузить();
    д_->загрузитьСписок();
}

// Defined here because unique_ptr needs the complete Данные to delete it.
Оповещения::~Оповещения() = default;

std::vector<Оповещение> Оповещения::Список() {
    std::lock_guard з(д_->блокСписка);
    // A copy made under the lock, newest first.
    return {д_->список.rbegin(), д_->список.rend()};
}

void Оповещения::Пуск() {
    // The lambda captures nothing: parameters are copied into the coroutine frame, while captures
    // would die with the temporary lambda. The task keeps a bare pointer, so this object must
    // outlive it.
    Запустить([](Оповещения* о, zv::Контекст кнт) -> Задача<void> {
        for (;;) {
            // The wait comes first, so the first look is a minute after the start; the time a step
            // takes adds to the interval.
            const bool дождался = co_await Ждать(кнт, 60s);
            if (!дождался) co_return;
            co_await о->Шаг();
        }
    }(this, д_->серв->Контекст()));
}

Задача<void> Оповещения::Шаг() {
    int всего = 0, видят = 0, сайтНет = 0, сбоят = 0, неИграют = 0;
    for (const auto& бот : д_->серв->ServBots().ListBot()) {
        const auto с = бот->Здоровье().Снимок();
        if (с.здоровье == ВидЗдоровья::остановлен || с.здоровье == ВидЗдоровья::спит) continue;
        ++всего;
        // A bot whose proxy fails tells nothing of the site.
        if (с.ВидитСайт()) ++видят;
        if (с.ВидитСайт() && с.сайтНеОтвечает) ++сайтНет;
        if (с.здоровье == ВидЗдоровья::входНеУдался || с.здоровье == ВидЗдоровья::сессияПотеряна ||
            с.здоровье == ВидЗдоровья::страницаНечитаема || с.проксиНеОтвечает)
            ++сбоят;
        // Wider than сбоят: a bot that is neither playing nor failing, such as one logging in,
        // counts here only.
        if (с.здоровье != ВидЗдоровья::играет || с.сайтНеОтвечает || с.проксиНеОтвечает) ++неИграют;
    }
    nlohmann::json боты = {{"active", всего}, {"site_down", сайтНет}, {"failing", сбоят}};
    // Down only when every bot able to see the site gets no answer: 3 of 3 is down, 2 of 3 is not,
    // and with no such bot it doesn't count as down.
    const bool сайтЛежит = видят > 0 && сайтНет == видят;
    co_await д_->перемена(кСайт, сайтЛежит, fmt::format("игровой сайт не отвечает ({} из {} ботов)", сайтНет, видят),
                          "игровой сайт снова отвечает", боты);
    // While the site is down every bot fails: that is the site's alert, and the bots' alert
    // stays as it was (neither begun nor over). Begun when more than the share is in trouble;
    // over only once the bots are back: at most the share not playing (logging in is not back).
    if (!сайтЛежит) {
        // With 10 bots and a share of 0.3 the alert begins at 4 failing. If 2 then still fail and
        // 3 are logging in, 5 are not playing and it stays; it ends at 3 or fewer.
        const bool ботыСбоят =
            д_->идёт[кБоты.плохо] ? неИграют > д_->доля * всего : всего > 0 && сбоят > д_->доля * всего;
        co_await д_->перемена(кБоты, ботыСбоят, fmt::format("в беде {} ботов из {}", сбоят, всего),
                              "боты снова в порядке", боты);
    }
    const auto х = д_->серв->Хранилище().Состояние();
    const bool безЗаписи = х.вид == СостояниеХранилища::Вид::full || х.вид == СостояниеХранилища::Вид::read_only;
    co_await д_->перемена(кХранилище, безЗаписи, "хранилище не принимает записи: " + х.причина,
                          "хранилище снова принимает записи", боты);
    co_await д_->перемена(кПочинка, х.починка.has_value(),
                          "хранилище было повреждено и восстановлено, подробности на странице ботов",
                          "отчёт о починке хранилища прочитан", боты);
    // The game changed a scene's page: one message for the farm, whatever the number of bots.
    if (auto* разметка = д_->серв->Разметка()) {
        std::string сцены;
        // Scenes are joined with commas into one text. Only empty or not empty matters to
        // перемена, so another scene added while the alert is active sends nothing new.
        for (const auto& о : разметка->Отметки()) сцены += (сцены.empty() ? "" : ", ") + о.сцена;
        co_await д_->перемена(кРазметка, !сцены.empty(), "игра изменила страницу: " + сцены,
                              "страницы игры снова читаются", боты);
    }
    д_->пароли();
}

namespace {
// The parameters are taken by value, so the frame owns the client and the strings while the
// request is under way.
Задача<Рез<>> отправить(std::shared_ptr<HttpКлиент> клиент, std::string адрес, zv::Контекст кнт, std::string json) {
    auto о = co_await клиент->PostJson(кнт, std::move(адрес), std::move(json));
    if (!о) co_return std::unexpected(о.error());
    // Any status outside 200 to 299 is a failure: 204 passes, 404 doesn't.
    if (о->код < 200 || о->код >= 300) co_return Ош("code={}, status={}", о->код, о->статус);
    co_return Рез<>{};
}
}  // namespace

std::unique_ptr<Оповещения> НовОповещения(ИСервер* серв) {
    const auto& н = Настр();
    // The empty function makes сказать stop before it posts, while отметить still fills the list.
    // The prefix test is case-sensitive.
    if (н.вебхук.empty() || !н.вебхук.starts_with("https://")) return std::make_unique<Оповещения>(серв, н.доляСбоев, nullptr);
    // The webhook's own client: its certificate is checked against the system's (or its own
    // bundle), never the game's.
    auto клиент = std::make_shared<HttpКлиент>(HttpНастройки{.агент = "ZelVark", .файлCA = н.файлCAвебхука});
    // Warning: not a lambda coroutine; g++ 12 mishandles their captures.
    auto отправка = [клиент, адрес = н.вебхук, кнт = серв->Контекст()](std::string json) {
        return отправить(клиент, адрес, кнт, std::move(json));
    };
    return std::make_unique<Оповещения>(серв, н.доляСбоев, std::move(отправка));
}

}  // namespace zv
