#include "net/bot_net.hpp"

#include "net/proxy_stat.hpp"
#include "net/web_worker.hpp"
#include "runtime/http.hpp"
#include "runtime/proxy.hpp"
#include "runtime/sync.hpp"
#include "types/active_hours.hpp"

#include <nlohmann/json.hpp>

namespace zv {
namespace {

constexpr std::string_view кТитулАнгара = "<title>Ангар</title>";
constexpr std::string_view кФормаВхода = "<form w:id=\"loginForm\" id=";

// The cookie list of a bot: the site's own cookies live in the client's jar; this list holds
// the one cookie the browser's page script would add.
class BotCookie final : public ИБотКуки {
public:
    std::vector<Кука> Получ() override {
        std::shared_lock з(block_);
        return cookie_;
    }
    Рез<> Уст(const std::vector<Кука>* куки) override {
        std::unique_lock з(block_);
        if (!куки) return Ош("NetCookie.Уст(): cookie is nil");
        cookie_ = {Кука{"_ym_visorc", "w"}};
        return {};
    }
    void Сброс() {
        std::unique_lock з(block_);
        cookie_.clear();
    }
private:
    std::vector<Кука> cookie_;
    std::shared_mutex block_;
};

struct БотВебСокет {
    HttpКлиент клиент;
    BotCookie куки;
};

// The first line of a page that names it: its title, else its last line (for messages).
std::string имяСтраницы(const std::string& тело) {
    Страница с(тело);
    auto i = с.Найти("<title>");
    if (i >= 0) return Кав(с[static_cast<std::size_t>(i)]);
    return с.empty() ? std::string("\"\"") : Кав(с[с.size() - 1]);
}

// The browser-like login walk: main page, sign-in link, login form, form post, then a look at
// the hangar to see that the game took the login.
class БотСетьЛогин {
public:
    БотСетьЛогин(ИБотСеть* сеть, HttpКлиент* conn) : сеть_(сеть), conn_(conn), куки_(&сеть->Куки()) {}

    ПричинаВхода Причина() const { return причина_; }

    Задача<Рез<>> подключить() {
        auto ссылка = co_await получСтрГлав();
        if (!ссылка)
            co_return Ош("БотСетьЛогин.подключить(): при получении главной страницы, err=\n\t{}",
                         ссылка.error().текст);
        if (!ссылка->empty()) {
            auto стр = co_await получСтрЛогин(*ссылка);
            if (!стр)
                co_return Ош("БотСетьЛогин.подключить(): при получении страницы логина, err=\n\t{}",
                             стр.error().текст);
            auto итог = co_await выполнитьЛогин(*стр);
            if (!итог)
                co_return Ош("БотСетьЛогин.подключить(): при выполнении логина, err=\n\t{}", итог.error().текст);
            co_return co_await проверитьВход(std::move(*итог));
        }
        // No sign-in link: the jar's session is taken as signed in, and the hangar fetched
        // here is the one the login is judged by.
        auto ответ = co_await получить(игра() + "/angar");
        if (!ответ)
            co_return Ош("БотСетьЛогин.подключить(): in make request, err=\n\t{}", ответ.error().текст);
        co_return судитьАнгар(*ответ, "");
    }

private:
    static const std::string& игра() { return Настр().игра; }

    // Every request of the walk: a failed one, or a 5xx answer, means the site is not answering,
    // unless it failed at the bot's proxy.
    Задача<Рез<HttpОтвет>> получить(std::string url) {
        const auto начало = std::chrono::steady_clock::now();
        auto ответ = co_await conn_->Get(сеть_->Контекст(), std::move(url));
        отметить(ответ, начало);
        co_return ответ;
    }
    void отметить(const Рез<HttpОтвет>& ответ, std::chrono::steady_clock::time_point начало) {
        const bool беда = !ответ && ответ.error().Содержит(кПроксиНеОтвечает);
        сеть_->ПослеЗапроса(ответ.has_value(), беда,
                            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - начало));
        if (беда) причина_ = ПричинаВхода::прокси;
        else if (!ответ || ответ->код >= 500) причина_ = ПричинаВхода::сайт;
    }

    // The sign-in link of the main page, or empty when the page has none.
    Задача<Рез<std::string>> получСтрГлав() {
        auto ответ = co_await получить(игра() + "/");
        if (!ответ) co_return Ош("БотСетьЛогин.получСтрГлав(): err=\n\t{}", ответ.error().текст);
        if (!ответ->куки.empty()) {
            std::vector<ИБотКуки::Кука> принятые;
            for (auto& к : ответ->куки) принятые.push_back({к.substr(0, к.find('=')), ""});
            if (auto р = куки_->Уст(&принятые); !р)
                co_return Ош("БотСетьЛогин.получСтрГлав(): при установки куки, err=\n\t{}", р.error().текст);
        }
        Страница стр(std::move(ответ->тело));
        auto строка = стр.ПерваяС("w:id=\"showSigninLink\"");
        if (строка.empty()) co_return std::string();
        auto p = строка.find("href=\"");
        if (p == std::string_view::npos) {
            if (причина_ == ПричинаВхода::нет) причина_ = ПричинаВхода::страница;
            co_return Ош("БотСетьЛогин.получСтрГлав(): в строке входа нет href=\"");
        }
        auto путь = строка.substr(p + 6);
        путь = путь.substr(0, путь.find("\"><span><span>"));
        co_return игра() + "/" + std::string(путь);
    }

    Задача<Рез<std::string>> получСтрЛогин(const std::string& ссылка) {
        auto ответ = co_await получить(ссылка);
        if (!ответ)
            co_return Ош("БотСетьЛогин.получСтрЛогин(): in mske GET-request for send login page, err=\n\t{}",
                         ответ.error().текст);
        co_return std::move(ответ->тело);
    }

    // The form post; its final answer (curl follows the game's redirect) is what the game made
    // of the login.
    Задача<Рез<HttpОтвет>> выполнитьЛогин(const std::string& страница) {
        Страница стр(страница);
        auto строка = стр.ПерваяС(кФормаВхода);
        if (строка.empty()) {
            if (причина_ == ПричинаВхода::нет) причина_ = ПричинаВхода::страница;
            co_return Ош("БотСетьЛогин.выполнитьЛогин(): на странице нет формы входа");
        }
        auto p = строка.find(" action=\"");
        if (p == std::string_view::npos) {
            if (причина_ == ПричинаВхода::нет) причина_ = ПричинаВхода::страница;
            co_return Ош("БотСетьЛогин.выполнитьЛогин(): в форме входа нет action=\"");
        }
        auto действие = строка.substr(p + 9);
        действие = действие.substr(0, действие.find("\"><div style="));
        auto& бот = сеть_->Бот();
        // Built before the co_await: g++ 12 mishandles braced lists inside co_await expressions.
        std::vector<std::pair<std::string, std::string>> поля{
            {"id1_hf_0", ""}, {"login", бот.Имя()}, {"password", бот.Пароль()}};
        const auto начало = std::chrono::steady_clock::now();
        auto ответ = co_await conn_->PostForm(сеть_->Контекст(), игра() + "/" + std::string(действие),
                                              std::move(поля));
        отметить(ответ, начало);
        if (!ответ)
            co_return Ош("БотСетьЛогин.makePostLogin(): in get POST-login response, err=\n\t{}",
                         ответ.error().текст);
        for (auto& к : куки_->Получ()) conn_->КукаВБанку(игра() + "/", к.имя, к.знач);
        co_return ответ;
    }

    // The login holds once the game shows the hangar: the post's own answer, or else one
    // fetch of "/angar". A login form or the lapsed-session page there means the game refused
    // the account.
    Задача<Рез<>> проверитьВход(HttpОтвет ответ) {
        if (ответ.код == 200 && ответ.тело.find(кТитулАнгара) != std::string::npos) co_return Рез<>{};
        auto ангар = co_await получить(игра() + "/angar");
        if (!ангар) co_return Ош("БотСетьЛогин.проверитьВход(): при получении ангара, err=\n\t{}", ангар.error().текст);
        co_return судитьАнгар(*ангар, ответ.тело);
    }
    // The answer of "/angar"; послеФормы is what the form's post answered (empty without one).
    Рез<> судитьАнгар(const HttpОтвет& ангар, std::string_view послеФормы) {
        if (ангар.код >= 500) return Ош("БотСетьЛогин.проверитьВход(): code={}, status={}", ангар.код, ангар.статус);
        const auto& тело = ангар.тело;
        if (ангар.код == 200 && тело.find(кТитулАнгара) != std::string::npos) return Рез<>{};
        if (тело.find(кТитулПаузы) != std::string::npos || тело.find(кФормаВхода) != std::string::npos ||
            послеФормы.find(кФормаВхода) != std::string_view::npos) {
            причина_ = ПричинаВхода::отказ;
            return Ош("БотСетьЛогин.проверитьВход(): игра не приняла логин или пароль, страница {}",
                      имяСтраницы(тело));
        }
        причина_ = ПричинаВхода::страница;
        return Ош("БотСетьЛогин.проверитьВход(): после входа не ангар: code={}, страница {}", ангар.код,
                  имяСтраницы(тело));
    }

    ИБотСеть* сеть_;
    HttpКлиент* conn_;
    ИБотКуки* куки_;
    ПричинаВхода причина_ = ПричинаВхода::нет;
};

constexpr std::size_t кВходовСразу = 64;
ОчередьСиг& входыСейчас() {
    static ОчередьСиг о(кВходовСразу);
    return о;
}

class ЗелБотСеть final : public БотСетьВход {
public:
    explicit ЗелБотСеть(ИБот* бот) : бот_(бот), ctx_(бот->Контекст().Дочерний()) {
        вебВоркер_ = НовВебВоркер(this, &вебСокет_.клиент, &блокКлиента_);
    }
    ИБот& Бот() override { return *бот_; }
    ИВебВоркер& ВебВоркер() override { return *вебВоркер_; }
    БезопБул& ЕслиОнлайн() override { return еслиОнлайн_; }
    zv::Контекст Контекст() override { return ctx_; }
    ИБотКуки& Куки() override { return вебСокет_.куки; }
    void Отмена() override { ctx_.Отменить(); }
    // A lapse seen while logged in asks for one new login; until it is done no page is fetched,
    // and a bot waiting out a failed login asks for nothing, so a refused account is not hammered.
    void СессияПотеряна() override {
        if (!еслиОнлайн_.Получ()) return;
        вышел();
        бот_->Здоровье().СессияПотеряна();
        (void)вход_.ПопробоватьПослать(1);
    }
    void ВойтиСейчас() override { (void)вход_.ПопробоватьПослать(1); }
    void ПриЗагрузке(std::shared_ptr<ВходыЗагрузки> входы) override {
        if (входы_) входы_->Отметить();
        входы_ = std::move(входы);
    }

    Задача<Рез<>> Войти() override {
        бот_->Здоровье().Вход();
        auto р = co_await обойти();
        if (auto входы = std::exchange(входы_, nullptr)) {
            входы->Отметить();
            if (р) co_await входы->Дождаться(ctx_);
        }
        if (р) {
            еслиОнлайн_.Уст();
            вСети_.Отменить();
            бот_->Здоровье().Вошёл(!продолжена_);
        }
        co_return р;
    }
    ПричинаВхода Причина() const override { return причина_; }
    void Прокси(std::string адрес) override {
        прокси_ = адрес;
        вебСокет_.клиент.Прокси(std::move(адрес));
    }
    void ПослеЗапроса(bool ответил, bool бедаПрокси, std::chrono::microseconds время) override {
        ПроксиОтметить(прокси_, ответил, бедаПрокси, время);
    }
    void ЧасыУст(std::shared_ptr<const ЧасыИгры> часы) override {
        часы_ = std::move(часы);
        пробуждениеМс_ = 0;
        смена_.Отменить();
        смена_ = ctx_.Дочерний();
    }
    Задача<bool> ЖдатьЧасов() override {
        while (!ctx_.Завершён()) {
            const auto сейчас = Часы::СейчасМс();
            if (пробуждениеМс_ == 0 && (!часы_ || часы_->Включают(сейчас))) co_return проснуться();
            if (пробуждениеМс_ != 0 && сейчас >= пробуждениеМс_) {
                if (часы_->Включают(сейчас)) co_return проснуться();
                пробуждениеМс_ = 0;  // that window passed meanwhile: the next one
                continue;
            }
            if (пробуждениеМс_ == 0) уснуть(сейчас);
            // Through the clock, so a scaled or virtual one moves the hours too; ends early
            // when the hours change.
            auto смена = смена_;
            (void)co_await Ждать(смена, Длит(пробуждениеМс_ - сейчас));
        }
        co_return false;
    }
private:
    // Asleep till the next window opens and a random part of кРазбросПробуждения (at most half
    // the window) after. A loaded bot asleep before its first walk holds up no other's start.
    void уснуть(std::int64_t сейчас) {
        const auto [начало, конец] = часы_->СледующееОкно(сейчас);
        const Длит окно(конец - начало);
        пробуждениеМс_ = начало + СлучайноеСмещение(std::min<Длит>(кРазбросПробуждения, окно / 2)).count();
        if (auto входы = std::exchange(входы_, nullptr)) входы->Отметить();
        спит_ = true;
        Плог("ЗелБотСеть.ЖдатьЧасов(): бот {} спит до {}\n", Кав(бот_->Имя()), ЧасыИгры::ЧасМинута(начало));
        бот_->Здоровье().Спит("спит до " + ЧасыИгры::ЧасМинута(начало));
    }
    bool проснуться() {
        if (std::exchange(спит_, false)) бот_->Здоровье().Проснулся();
        return true;
    }

    Задача<Рез<>> обойти() {
        // Page fetches wait for the walk, so no scene reads a page of a half-made session.
        // At most кВходовСразу walks of the whole process at once: a farm that loads or comes back
        // after an outage logs in at the pace of the game's answers, not all bots in one burst.
        co_await входыСейчас().Послать(1);
        struct Жетон {
            ~Жетон() { (void)входыСейчас().ПопробоватьПринять(); }
        } жетон;
        auto замок = co_await блокКлиента_.Захватить();
        вышел();
        while (вход_.ПопробоватьПринять()) {
        }
        // The first login of the process tries the session saved by the last one: the walk
        // runs only when the game has let it lapse.
        // Warning: g++ 12 miscompiles a co_await inside && or ?:, so each stands alone.
        bool продолжена = false;
        if (входов_++ == 0) продолжена = co_await сохранённаяСессия();
        продолжена_ = продолжена;
        if (!продолжена) {
            вебСокет_.клиент.КукиСброс();
            вебСокет_.куки.Сброс();
        }
        БотСетьЛогин логин(this, &вебСокет_.клиент);
        Рез<> р;
        if (!продолжена) р = co_await логин.подключить();
        if (!р) {
            причина_ = логин.Причина() == ПричинаВхода::нет ? ПричинаВхода::страница : логин.Причина();
            co_return Ош("НовЗелБотСеть(): при создании BotNetLogin, err=\n\t{}",
                         fmt::format("НовБотСетьЛогин() in connect to server, err=\n\t{}", р.error().текст));
        }
        причина_ = ПричинаВхода::нет;
        if (!продолжена) сохранитьСессию();
        co_return Рез<>{};
    }

public:
    Задача<bool> ЖдатьВСети() override {
        // A bot without hours (the most) makes no wait of them at every fetch.
        if (часы_ || пробуждениеМс_ != 0) {
            const bool вЧасах = co_await ЖдатьЧасов();
            if (!вЧасах) co_return false;
        }
        while (!еслиОнлайн_.Получ() && !ctx_.Завершён()) {
            auto событие = вСети_;
            co_await событие.Done();
        }
        co_return еслиОнлайн_.Получ() && !ctx_.Завершён();
    }
    Задача<bool> ЖдатьВхода(zv::Контекст к) override {
        auto з = co_await вход_.Принять(к);
        co_return з.has_value();
    }
    void ПриВходе(std::function<void()> f) override {
        if (!f) return вход_.ПриЗначении(nullptr);
        вход_.ПриЗначении([this, f = std::move(f)]() mutable {
            if (вход_.ПопробоватьПринять()) f();
            else ПриВходе(std::move(f));  // the ask was taken meanwhile: wait for the next
        });
    }

private:
    // The jar saved under the bot's session key, given back and tried on "/angar".
    Задача<bool> сохранённаяСессия() {
        auto запись = бот_->Сервер().Хранилище().Получ(КлючСессии(бот_->Номер()));
        if (!запись) co_return false;
        auto j = nlohmann::json::parse(*запись, nullptr, false);
        if (!j.is_array()) co_return false;
        std::vector<std::string> строки;
        for (const auto& с : j)
            if (с.is_string()) строки.push_back(с.get<std::string>());
        вебСокет_.клиент.БанкаЗагрузить(строки);
        const auto начало = std::chrono::steady_clock::now();
        auto ответ = co_await вебСокет_.клиент.Get(ctx_, Настр().игра + "/angar");
        ПослеЗапроса(ответ.has_value(), !ответ && ответ.error().Содержит(кПроксиНеОтвечает),
                     std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - начало));
        const bool жива = ответ && ответ->код == 200 && ответ->тело.find(кТитулАнгара) != std::string::npos;
        if (жива) Плог("ЗелБотСеть.Войти(): бот {} продолжает сохранённую сессию\n", Кав(бот_->Имя()));
        co_return жива;
    }
    // The jar after a good walk, for the next start (the store is the operator's alone).
    void сохранитьСессию() {
        nlohmann::json j = вебСокет_.клиент.БанкаСтроки();
        бот_->Сервер().Хранилище().УстПозже(КлючСессии(бот_->Номер()),
                                           j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    // Not logged in any more: page fetches wait for the next good login.
    void вышел() {
        еслиОнлайн_.Сброс();
        if (вСети_.Завершён()) вСети_ = ctx_.Дочерний();
    }

    ИБот* бот_;
    БотВебСокет вебСокет_;
    БезопБул еслиОнлайн_;  // the last walk succeeded and no lapse was seen since
    zv::Контекст ctx_;
    zv::Контекст вСети_ = ctx_.Дочерний();  // ends when a login succeeds (or the network ends)
    АсинхМьютекс блокКлиента_;  // one request of the bot's client at a time: fetches and the walk
    ОчередьСиг вход_{1};        // a new login asked for
    int входов_ = 0;
    bool продолжена_ = false;  // the last walk went on with the saved session: no password was sent
    ПричинаВхода причина_ = ПричинаВхода::нет;
    std::string прокси_;  // the address every request goes through (a secret); empty: direct
    std::shared_ptr<const ЧасыИгры> часы_;  // null: always
    zv::Контекст смена_ = ctx_.Дочерний();  // ends when the hours change
    std::int64_t пробуждениеМс_ = 0;         // while asleep: when the bot wakes; 0: awake
    bool спит_ = false;
    std::shared_ptr<ВходыЗагрузки> входы_;  // set until a loaded bot's first walk
    std::unique_ptr<ИВебВоркер> вебВоркер_;
};

}  // namespace

std::string КлючСессии(БотНомер номер) { return "/sessions/" + std::to_string(номер); }
std::string КлючПрокси(БотНомер номер) { return std::string(кПрефиксПрокси) + std::to_string(номер); }

std::unique_ptr<БотСетьВход> НовЗелБотСеть(ИБот* бот) {
    if (!бот) return nullptr;
    Плог("НовЗелБотСеть(): имя={}\n", Кав(бот->Имя()));
    return std::make_unique<ЗелБотСеть>(бот);
}

void ВходыЗагрузки::Загружены() {
    загружены_ = true;
    if (ждут_ == 0) путь_.Закрыть();
}

void ВходыЗагрузки::Отметить() {
    if (ждут_ > 0) --ждут_;
    if (ждут_ == 0 && загружены_) путь_.Закрыть();
}

Задача<void> ВходыЗагрузки::Дождаться(zv::Контекст кнт) {
    auto к = кнт.СЛимитом(кДольшеЖдать);
    (void)co_await путь_.Принять(к);
    к.Отменить();
    // Then a random part of a minute: the load's bots, alike and let go at one moment, would
    // otherwise fetch their first pages together and keep that step (one production time).
    (void)co_await Ждать(кнт, СлучайноеСмещение(кРазброс));
}

}  // namespace zv
