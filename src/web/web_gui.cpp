/*
 * Serves the operator's HTML pages by filling mustache templates with what the farm says at the
 * time of the request. The constructor registers the routes; the start and login pages are open,
 * while the others pass through a wrapper that first looks for a login. The state page takes its
 * values from a function that is also open to other code, and adds the proxy, hours, sleep and
 * kept pages itself. The bot list is the one page held between requests, under a key made of all
 * it shows. A bot that cannot be found leads to the list template with an error.
 */
#include "web/web_gui.hpp"

#include "arena/number.hpp"
#include "web/web_app.hpp"
#include "web/web_figures.hpp"
#include "web/web_health.hpp"
#include "web/web_pages.hpp"
#include "web/web_session.hpp"
#include "web/web_views.hpp"

#include <algorithm>
#include <optional>

namespace zv {

using namespace фигуры;

// Each key becomes a template variable unchanged, so renaming one here blanks its place on the
// page. A building that the base does not have yet gives "0" or "" through the helpers, so the
// list has the same keys for a new bot as for a developed one.
std::vector<ЗначениеСтраницы> ЗначенияСостояния(ИБот& бот) {
    auto& ангар = бот.Ангар();
    auto& стата = бот.Стата();
    ИБазаШахта* шахта = Шахта(бот);
    ИБазаПолигон* полигон = Полигон(бот);
    ИАрсенал* арсенал = Арсенал(бот);
    auto текст = [](std::string к, std::string з) { return ЗначениеСтраницы{std::move(к), std::move(з), false}; };
    auto целое = [](std::string к, std::int64_t з) { return ЗначениеСтраницы{std::move(к), Дес(з), true}; };
    return {
        текст("Title", "ZelVark"),
        текст("имя", бот.Имя()),
        целое("number", бот.Номер()),
        целое("топливо", Знач(ангар.Топливо())),
        целое("золото", Знач(ангар.Золото())),
        целое("серебро", Знач(ангар.СереброВсего())),
        целое("слава", Знач(Слава(бот))),
        целое("атака", Знач(стата.Атака())),
        целое("броня", Знач(стата.Броня())),
        целое("точность", Знач(стата.Точность())),
        целое("прочность", Знач(стата.Прочность())),
        целое("мощь", Знач(стата.Мощь())),
        текст("шахта_уровень", Уровень(шахта)),
        текст("шахта_режим", Режим(шахта)),
        целое("шахта_сделать_кол", Кол(шахта)),
        текст("шахта_сделать_назв", Продукт(шахта)),
        текст("шахта_сделать_время", ПродуктВремя(шахта)),
        текст("полигон_уровень", Уровень(полигон)),
        текст("полигон_режим", Режим(полигон)),
        текст("полигон_сделать_кол", Дес(Кол(полигон))),
        текст("полигон_сделать_назв", Продукт(полигон)),
        текст("полигон_сделать_время", ПродуктВремя(полигон)),
        текст("оружейная_режим", Режим(арсенал)),
        текст("оружейная_работа", Работа(арсенал)),
        текст("оружейная_время", Остаток(арсенал)),
        целое("оружейная_ремки", Знач(арсенал ? арсенал->Ремки() : ИСтатПарам{})),
        целое("оружейная_кумул", Знач(арсенал ? арсенал->Кумулятивы() : ИСтатПарам{})),
    };
}

namespace {

constexpr const char* кЗаголовок = "ZelVark";

// The route handlers capture this, so the object must stay alive while the application can still
// call them; whoever takes it from НовВебГуи has to keep it.
class ВебГуиРеал final : public ВебГуи {
public:
    explicit ВебГуиРеал(ИВебСервер* вс) {
        // Checked before the pointer is used on the next lines. The server and the application are
        // borrowed from it, not owned.
        лог_.Проверить(вс != nullptr, "НовВебГуи(): ИВебСервер==nil");
        серв_ = &вс->Сервер();
        прил_ = &вс->Файбер();
        маршруты();
    }

private:
    void маршруты() {
        // These two routes go without куки because they must answer before there is a login;
        // wrapping the login page would send the operator back to it without end.
        прил_->Get("/", [this](const Запрос& з) { return индекс(з); });
        прил_->Get("/gui/login", [this](const Запрос&) { return логин(); });
        прил_->Get("/gui/list_bot", куки([this](const Запрос&) { return списокБотов(); }));
        прил_->Get("/gui/add_bot", куки([this](const Запрос&) { return гетБотНов(); }));
        прил_->Get("/gui/bot/:number/state", куки([this](const Запрос& з) { return состояниеБота(з); }));
    }

    // кукиПроверить: the next handler runs only for a logged-in request.
    ВебПрил::Синх куки(ВебПрил::Синх дальше) const {
        return [this, дальше = std::move(дальше)](const Запрос& з) {
            лог_.Отладка("ВебГуи.кукиПроверить()\n");
            return ОператорВошёл(з) ? дальше(з) : НаСтраницуВхода();
        };
    }

    Ответ показать(std::string_view страница, мус::data д) const {
        return прил_->Шаблоны().Показать(страница, std::move(д));
    }
    static мус::data сЗаголовком() {
        мус::data д;
        д.set("Title", кЗаголовок);
        return д;
    }
    // The list page with the error and status 404: the bot asked for does not exist.
    Ответ нетБота(const std::string& ош) const {
        мус::data д = сЗаголовком();
        д.set("err", ош);
        Ответ о = показать("list_bot", std::move(д));
        // Only a page that was rendered well becomes 404; a status that tells of a failed
        // rendering is kept. No bots are set, so the template shows the error without rows.
        if (о.статус.status_code().raw_code() == 200) о.статус = restinio::status_not_found();
        return о;
    }

    Ответ индекс(const Запрос& з) const {
        лог_.Отладка("ВебГуи.индекс()\n");
        return Ответ::Переход(restinio::status_see_other(), ЕслиВошёл(з) ? "/gui/list_bot" : "/gui/login");
    }

    Ответ логин() const {
        лог_.Отладка("ВебГуи.логин()\n");
        мус::data д = сЗаголовком();
        д.set("err", "Неправильный логин");
        return показать("login", std::move(д));
    }

    Ответ списокБотов() const {
        лог_.Отладка("ВебГуи.списокБотов()\n");
        const auto боты = фигуры::БотыПоНомерам(серв_->ServBots());
        // The page changes only with the numbers and names: with a thousand bots it is rendered
        // again only when they change.
        std::string ключ;
        // The zero bytes keep neighbouring fields apart: without them bot 1 named "23" and bot 12
        // named "3" would both add "123" to the key. Anything new that the list page shows must be
        // added to the key too, or the old page will go on being served.
        for (const auto& б : боты) ключ.append(Дес(б->Номер())).append(1, '\0').append(б->Имя()).append(1, '\0');
        ключ += прил_->Шаблоны().КлючПлашек();  // the banners of its head
        if (страницаСписка_ && ключ == ключСписка_) return *страницаСписка_;
        мус::data список{мус::data::type::list};
        for (const auto& б : боты) {
            мус::data строка;
            строка.set("number", Дес(б->Номер()));
            строка.set("name", б->Имя());
            список.push_back(строка);
        }
        мус::data д = сЗаголовком();
        д.set("bots", список);
        Ответ о = показать("list_bot", std::move(д));
        // A failed rendering is never kept: the saved page is dropped and the next request tries
        // again. Compression comes before the copy into страницаСписка_, so that the saved answer
        // carries the gzip with it.
        if (о.статус.status_code().raw_code() == 200) {
            о.Сжать();  // its gzip made once, not for every request
            ключСписка_ = std::move(ключ);
            страницаСписка_ = о;
        } else {
            страницаСписка_.reset();
        }
        return о;
    }

    Ответ гетБотНов() const {
        лог_.Отладка("ВебГуи.гетБотНов()\n");
        return показать("add_bot", сЗаголовком());
    }

    Ответ состояниеБота(const Запрос& з) const {
        лог_.Отладка("ВебГуи.состояниеБота()\n");
        const std::string текст = з.Парам("number");
        const auto номер = ПрочестьЧисло(текст);
        // The number comes from the address and may be any text. Unreadable text and a number
        // without a bot both end in нетБота, with different messages, before anything of a bot is
        // touched.
        if (!номер)
            return нетБота("ВебГуи.состояниеБота(): ошибка декодирования имени бота: strconv.Atoi: " + номер.ош);
        лог_.Отладка("ВебГуи.состояниеБота(): ботНомер={}\n", номер.знач);
        auto бот = серв_->ServBots().Get(номер.знач);
        if (!бот) return нетБота("Бот не найден");
        мус::data д;
        // Inside this loop з is a value of the page and hides the request of the same name. The
        // flag целое is not used here, as the template takes text for numbers too.
        for (auto& з : ЗначенияСостояния(*бот)) д.set(з.ключ, з.знач);
        // How the bot reaches the game: its proxy's scheme, host and port, never its credentials.
        const std::string прокси = бот->Прокси();
        д.set("proxy", прокси.empty() ? std::string("напрямую") : прокси);
        д.set("hours", ЧасыБотаСловами(*бот));
        // The reason is set for a sleeping bot alone, though other states may have one. State and
        // reason come from one snapshot, so they belong together.
        if (const auto с = бот->Здоровье().Снимок(); с.здоровье == ВидЗдоровья::спит) д.set("sleep", с.причина);
        // The list sits inside an outer object: mustache enters that section once, for what
        // surrounds the list, and repeats the inner one for each page. With nothing kept, neither
        // is set.
        if (auto страницы = СтраницыБота(*серв_, бот->Номер()); !страницы.is_empty_list()) {
            мус::data сохранённые;
            сохранённые.set("list", страницы);
            д.set("kept_pages", сохранённые);
        }
        return показать("state_bot", std::move(д));
    }

    Логгер лог_{"ВебГуи"};
    ИСервер* серв_ = nullptr;
    ВебПрил* прил_ = nullptr;
    // The last list page and the numbers and names it shows (loop thread only).
    mutable std::string ключСписка_;
    // ключСписка_ has a meaning only while this holds a page; after a failed rendering this is
    // empty and the old key stays behind, which is why both are tested.
    mutable std::optional<Ответ> страницаСписка_;
};

}  // namespace

std::unique_ptr<ВебГуи> НовВебГуи(ИВебСервер* вс) { return std::make_unique<ВебГуиРеал>(вс); }

}  // namespace zv
