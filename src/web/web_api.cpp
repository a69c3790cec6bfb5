#include "web/web_api.hpp"

#include "arena/number.hpp"
#include "web/web_app.hpp"
#include "web/web_body.hpp"
#include "web/web_control.hpp"
#include "web/web_health.hpp"
#include "web/web_figures.hpp"
#include "web/web_session.hpp"
#include "web/web_throttle.hpp"
#include "web/web_views.hpp"

namespace zv {
namespace {

using namespace фигуры;

// "a\n\nb\n" → "a<br>b<br>": an entry's own line break and the joining one make one "<br>".
std::string логHtml(std::string т) {
    // Builds the result in one pass, с marking the end of the last match, so inserted "<br>" text
    // is not searched again.
    auto заменить = [&т](std::string_view что) {
        std::string р;
        std::size_t с = 0;
        for (auto п = т.find(что); п != std::string::npos; п = т.find(что, с)) {
            р.append(т, с, п - с).append("<br>");
            с = п + что.size();
        }
        // Copies the tail after the last match; with no match с is still 0 and the whole text is
        // kept.
        р.append(т, с);
        т = std::move(р);
    };
    // Pairs must go first: in the other order "a\n\nb" would give two breaks instead of one. Three
    // newlines in a row give two breaks, one for the pair and one for the rest.
    заменить("\n\n");
    заменить("\n");
    return т;
}

// One plain-text figure of a bot under "/api/bot/:number/".
struct Фигура {
    // Appended to "/api/bot/:number/" to form the route, so it has no leading slash.
    std::string_view путь;
    std::string_view ярлык;   // names the figure in the bad-number and no-bot texts
    std::string_view префикс;  // before the figure's text, "]" after it; the log routes have none
    std::string_view пусто;    // the answer when the figure's text is empty; none when empty
    // A plain function pointer, so a row's lambda can capture nothing and works from the bot
    // alone. Returning an empty string is how it asks for пусто.
    std::string (*читать)(ИБот&);
};

// "arsenal/count_product" reads the arsenal's own count (not the polygon's).
const Фигура кФигуры[] = {
    {"mine/level", "Уровень", "[Уровень: ", "", [](ИБот& б) { return Уровень(Шахта(б)); }},
    {"mine/mode", "Режим", "[Режим: ", "[Режим: пустой режим]", [](ИБот& б) { return Режим(Шахта(б)); }},
    {"mine/count_product", "Кол", "[Кол: ", "", [](ИБот& б) { return Дес(Кол(Шахта(б))); }},
    {"mine/name_product", "Тип", "[Тип: ", "[Тип: пустое имя]", [](ИБот& б) { return Продукт(Шахта(б)); }},
    {"mine/back_time", "Время", "[Время: ", "[Время: пустой остаток времени]",
     [](ИБот& б) { return Остаток(Шахта(б)); }},
    {"mine/log", "Время", "", "[Пустой лог шахты]", [](ИБот& б) { return логHtml(Лог(Шахта(б))); }},
    // The market, the fuel store and the laboratory: their level and what each last did.
    {"market/level", "Уровень", "[Уровень: ", "", [](ИБот& б) { return УровеньЗдания(Рынок(б)); }},
    {"market/last", "Последнее", "[Последнее: ", "[Последнее: ещё ничего]",
     [](ИБот& б) { return ПоследнееЗдания(Рынок(б)); }},
    {"fuel_store/level", "Уровень", "[Уровень: ", "", [](ИБот& б) { return УровеньЗдания(СкладТоплива(б)); }},
    {"fuel_store/fuel", "Топливо", "[Топливо: ", "",
     [](ИБот& б) { auto* с = СкладТоплива(б); return Дес(с ? с->Топливо() : ИСтатПарам{}); }},
    {"fuel_store/last", "Последнее", "[Последнее: ", "[Последнее: ещё ничего]",
     [](ИБот& б) { return ПоследнееЗдания(СкладТоплива(б)); }},
    {"labor/level", "Уровень", "[Уровень: ", "", [](ИБот& б) { return УровеньЗдания(Лаборатория(б)); }},
    {"labor/last", "Последнее", "[Последнее: ", "[Последнее: ещё ничего]",
     [](ИБот& б) { return ПоследнееЗдания(Лаборатория(б)); }},
    {"tank/fuel", "Топливо", "[Топливо: ", "[Топливо: пустое кол]",
     [](ИБот& б) { auto ч = Знач(б.Ангар().Топливо()); return ч ? Дес(ч) : std::string(); }},
    {"angar/silver", "Серебро", "[Серебро: ", "[Серебро: пустое кол]",
     [](ИБот& б) { auto ч = Знач(б.Ангар().СереброВсего()); return ч ? Дес(ч) : std::string(); }},
    {"polygon/level", "Уровень", "[Уровень: ", "", [](ИБот& б) { return Уровень(Полигон(б)); }},
    {"polygon/mode", "Режим", "[Режим: ", "[Режим: пустой режим]", [](ИБот& б) { return Режим(Полигон(б)); }},
    {"polygon/count_product", "Кол", "[Кол: +", "", [](ИБот& б) { return Дес(Кол(Полигон(б))); }},
    {"polygon/name_product", "Тип", "[Тип: ", "[Тип: пустое имя]", [](ИБот& б) { return Продукт(Полигон(б)); }},
    {"polygon/back_time", "Время", "[Время: ", "[Время: пустой остаток времени]",
     [](ИБот& б) { return Остаток(Полигон(б)); }},
    {"arsenal/level", "Уровень", "[Уровень: ", "", [](ИБот& б) { return Уровень(Арсенал(б)); }},
    {"arsenal/mode", "Режим", "[Режим: ", "[Режим: пустой режим]", [](ИБот& б) { return Режим(Арсенал(б)); }},
    {"arsenal/count_product", "Кол", "[Кол: ", "", [](ИБот& б) { return Дес(Кол(Арсенал(б))); }},
    {"arsenal/name_product", "Тип", "[Тип: ", "[Тип: пустое имя]", [](ИБот& б) { return Продукт(Арсенал(б)); }},
    {"arsenal/back_time", "Время", "[Время: ", "[Время: пустой остаток времени]",
     [](ИБот& б) { return Остаток(Арсенал(б)); }},
    {"arsenal/log", "Время", "", "[Пустой лог арсенала]", [](ИБот& б) { return логHtml(Лог(Арсенал(б))); }},
    // The bank has no routes of its own in the game's figures; these show it on the bot page.
    {"bank/mode", "Режим", "[Режим: ", "[Режим: пустой режим]", [](ИБот& б) { return Режим(Банк(б)); }},
    {"bank/name_product", "Тип", "[Тип: ", "[Тип: пустое имя]", [](ИБот& б) { return Работа(Банк(б)); }},
    {"bank/back_time", "Время", "[Время: ", "[Время: пустой остаток времени]",
     [](ИБот& б) { return Остаток(Банк(б)); }},
};

class ВебАпиРеал final : public ВебАпи {
public:
    explicit ВебАпиРеал(ИВебСервер* вс) {
        // Has to precede the two lines below, which dereference вс; маршруты() comes last because
        // it registers on прил_.
        лог_.Проверить(вс != nullptr, "НовВебАпи(): ИВебСервер==nil");
        серв_ = &вс->Сервер();
        прил_ = &вс->Файбер();
        маршруты();
    }

private:
    void маршруты() {
        прил_->Post("/api/login", [this](const Запрос& з) { return логин(з); });
        прил_->Post("/api/logout", [this](const Запрос& з) { return выход(з); });
        прил_->PostЖдать("/api/add_bot", СВходомЖдать([this](Запрос з) { return добавитьБота(std::move(з)); }));
        прил_->Get("/api/uptime", [this](const Запрос&) {
            return Ответ::Текст("[Аптайм: " + серв_->Стат().ВремяВсего() + "]");
        });
        прил_->Get("/api/count_start", [this](const Запрос&) {
            return Ответ::Текст(fmt::format("[Старт: {}]", серв_->Стат().СчётСтарт()));
        });
        for (const Фигура& ф : кФигуры)
            прил_->Get(fmt::format("/api/bot/:number/{}", ф.путь),
                       СВходом([this, &ф](const Запрос& з) { return фигура(ф, з); }));
    }

    // подробно: the internal chain, which the page keeps under "подробности".
    Ответ показать(std::string_view страница, const std::string& ош, const std::string& подробно = {}) const {
        мус::data д;
        if (!ош.empty()) д.set("err", ош);
        if (!подробно.empty()) д.set("errDetail", подробно);
        return прил_->Шаблоны().Показать(страница, std::move(д));
    }

    // For mine/level a reader's "3" becomes "[Уровень: 3]", while an empty mode becomes "[Режим:
    // пустой режим]". A row with a prefix but no пусто shows an empty figure as "[Уровень: ]".
    Ответ фигура(const Фигура& ф, const Запрос& з) const {
        const std::string текст = з.Парам("number");
        const auto номер = ПрочестьЧисло(текст);
        if (!номер)
            return Ответ::Текст(fmt::format("[{}: неправильный номер бота({}), err=strconv.ParseInt: {}]", ф.ярлык,
                                            Кав(текст), номер.ош));
        // The shared pointer keeps the bot alive while its figure is read, even if the farm drops
        // it meanwhile.
        auto бот = серв_->ServBots().Get(номер.знач);
        if (!бот) return Ответ::Текст(fmt::format("[{}: нет такого бота]", ф.ярлык));
        std::string знач = ф.читать(*бот);
        // Tested before the prefix, so the log routes, which have no prefix, still get their
        // placeholder.
        if (знач.empty() && !ф.пусто.empty()) return Ответ::Текст(std::string(ф.пусто));
        if (ф.префикс.empty()) return Ответ::Текст(std::move(знач));
        return Ответ::Текст(fmt::format("{}{}]", ф.префикс, знач));
    }

    // Every wrong attempt answers the same page; guesses are paced by the throttle, and a paced
    // attempt is answered 429 unchecked, so the right password is never answered as wrong.
    Ответ логин(const Запрос& з) {
        auto р = ПривязатьLoginRequest(з.Заг(restinio::http_field::content_type), з.Тело());
        if (!р) return Ответ::Json({{"status", "ошибка в разборе формы"}});
        // The login only: the password and the control word never reach a log.
        лог_.Инфо("ВебАпи.логин(): : {}\n", Внеш(р->Логин_));
        if (р->Логин_.empty() || р->Пароль_.empty()) return показать("login", "пустой логин/пароль");
        if (СлишкомДлинные({р->Логин_, р->Пароль_, р->КонтрольноеСлово_}))
            return показать("login", fmt::format("логин, пароль или контрольное слово длиннее {} байт", кМаксДлинаУчётки));
        const std::string адрес = з.зап->remote_endpoint().address().to_string();
        if (auto пауза = тормоз_.Пауза(адрес)) {
            const auto сек = ТормозВхода::СекундДоПопытки(*пауза);
            Ответ о = показать("login", fmt::format("слишком много попыток: следующая не раньше чем через {} с", сек));
            о.статус = restinio::status_too_many_requests();
            return о.Заг(restinio::http_field::retry_after, std::to_string(сек));
        }
        const bool верно = ОператорВерен(р->Логин_, р->Пароль_, р->КонтрольноеСлово_);
        тормоз_.Итог(адрес, верно);
        if (!верно) return показать("login", "ошибка логина/пароля");
        const auto истекает = СейчасСекРеал() + кСрокВходаСек;
        return Ответ::Переход(restinio::status_see_other(), "/gui/list_bot")
            .Заг(restinio::http_field::set_cookie, КукаВхода(ЗначениеВхода(истекает, Настр().секретСессии), истекает));
    }

    // Ends the request's login for good (also across restarts) and clears its cookie; when the
    // store cannot keep that, the cookie is cleared all the same and the page says so.
    Ответ выход(const Запрос& з) const {
        Ответ о = НаСтраницуВхода();
        if (auto в = ВходЗапроса(з); в && Отзыв()) {
            if (auto р = Отзыв()->Отозвать(*в, СейчасСекРеал()); !р) {
                лог_.Ошибка("ВебАпи.выход(): отзыв входа не сохранён, ош=\n\t{}\n", р.error().текст);
                о = показать("login", "Вы вышли, но отзыв входа не сохранён: хранилище сейчас не принимает записи. "
                                      "Прежняя кука не действует; перезапуск сервера до того, как хранилище "
                                      "запишет отзыв, вернёт ей силу до её срока.");
            }
        }
        return о.Заг(restinio::http_field::set_cookie, КукаВыхода());
    }

    Задача<Ответ> добавитьБота(Запрос з) {
        auto р = ПривязатьAddBotRequest(з.Заг(restinio::http_field::content_type), з.Тело());
        if (!р) co_return показать("add_bot", "ошибка в разборе формы");
        лог_.Отладка("добавитьБота(): : {}\n", Внеш(р->Логин_));
        if (р->Логин_.empty()) co_return показать("add_bot", "пустой логин бота");
        if (р->Пароль.empty()) co_return показать("add_bot", "пустой пароль бота");
        // An existing login adds nothing; the operator is told so on the list.
        const bool был = серв_->ServBots().ЕстьЛогин(р->Логин_);
        ДопБота доп;  // not a braced list inside co_await: g++ 12 mishandles those
        доп.прокси = р->Прокси;
        доп.часы = р->Часы;
        auto итог = co_await серв_->ServBots().НовБот(р->Логин_, р->Пароль, true, std::move(доп));
        if (!итог) co_return показать("add_bot", ПочемуНеДобавлен(итог.error().текст), итог.error().текст);
        auto переход = Ответ::Переход(restinio::status_found(), "/gui/list_bot");
        if (был) co_return СЗаметкой(std::move(переход), fmt::format("Бот {} уже есть: новый не добавлен.", Кав(р->Логин_)));
        co_return СЗаметкой(std::move(переход), fmt::format("Бот {} добавлен.", Кав(р->Логин_)));
    }

    Логгер лог_{"ВебАпи"};
    ТормозВхода тормоз_;
    // Both pointers are borrowed from the web server, set once in the constructor and not freed
    // here.
    ИСервер* серв_ = nullptr;
    ВебПрил* прил_ = nullptr;
};

}  // namespace

// The routes are already registered when this returns; the caller owns the object and вс must not
// be null.
std::unique_ptr<ВебАпи> НовВебАпи(ИВебСервер* вс) { return std::make_unique<ВебАпиРеал>(вс); }

}  // namespace zv
