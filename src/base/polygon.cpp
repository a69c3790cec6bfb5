/*
 * Runs the polygon as a task paced by its countdown. Each pass first tries to buy the building
 * and, if that succeeds, looks for an acceleration; an accepted one ends the pass early. Otherwise
 * the pass claims the free boost for the weakest tank figure, records the boost that is active,
 * takes the next countdown from the page and refreshes the level. The steps share the scene's
 * stored lines, the countdown and the current product's name and amount. ПроверитьПолигонУсиление
 * works apart from that task, on the base's page.
 */
#include "base/polygon.hpp"

#include "arena/number.hpp"
#include "net/arena_net.hpp"

#include <array>

namespace zv {
namespace {

constexpr std::string_view кКонтроль = "<title>Полигон</title>";
constexpr std::string_view кРазмерНачало = "<span class=\"green2\">+";
constexpr std::string_view кРазмерКонец = " на ";
constexpr std::string_view кАктивно = "<span>Активно</span>";
constexpr std::string_view кОсталось = ">Осталось: ";
constexpr std::string_view кПолучитьНачало = "<a class=\"simple-but border\" href=\"";
// The caption belongs to the closing mark, so a successful cut gives the link and also proves that
// the row offers the boost for free.
constexpr std::string_view кПолучитьКонец = "\"><span><span>Получить бесплатно</span></span></a>";
constexpr long кДоКнопки = 8, кДоРазмера = 1;      // below a parameter's row
constexpr long кИмяВыше = 9, кРазмерВыше = 8;      // above the active boost
constexpr int кПопытокУровня = 5;
constexpr const char* кОшОтсчёта = "Полигон(): при установке времени обратного отсчета, ош=\n\t{}\n";

ЗданиеОпис описание() {
    ЗданиеОпис о;
    о.код = "Polygon";
    о.страница = "/polygon";
    о.описание = "Производит усиление танка<br/>";
    о.уровень = "<span class=\"green2\">Полигон - ";
    о.уровеньТексты.чтениеОш = "Полигон.уровеньПолучить(): при обновлении строк базы, err=\n\t{}\n";

    // A build and an upgrade are the same purchase; an answer that offers it again failed.
    auto& п = о.покупка;
    п.ссылка = "href=\"Polygon?";
    п.страницаОш = "Полигон.построитьПровер(): при чтении страницы строительства полигона, ош=\n\t{}\n";
    п.запросОш = "Полигон.построитьПровер(): при выполнении запроса на строительство, ош=\n\t{}\n";
    п.готово = СИнфо("", "Полигон.построитьПровер(): построен упешно\n");
    return о;
}

// The four parameters: the name used here, the row's marker on "/polygon", the tank figure
// the choice reads and the name handed to the tank statistics.
struct Параметр {
    std::string_view имя, строка;
    // A pointer to the getter, so that the choice can compare different figures with the same
    // code.
    ИСтатПарам (ИТанкСтат::*стат)();
    std::string_view форсаж;
};
constexpr std::array<Параметр, 4> кПараметры{{
    {"атака", ">усиление атаки<", &ИТанкСтат::Атака, "attack"},
    {"броня", ">усиление брони<", &ИТанкСтат::Броня, "броня"},
    {"точность", ">улучшение точности<", &ИТанкСтат::Точность, "точность"},
    {"прочность", ">увеличение прочности<", &ИТанкСтат::Прочность, "прочность"},
}};

// Gives 14 markers: three for each of the four parameters, then two for the active boost. The
// offsets are the constants усилениеДобавить reads by, so a changed page layout is followed in one
// place.
std::vector<МеткаСцены> меткиПолигона() {
    using В = МеткаСцены::Вид;
    std::vector<МеткаСцены> р;
    for (const auto& п : кПараметры) {
        const std::string имя(п.имя), строка(п.строка);
        р.push_back(МеткаЕсли(имя, строка));  // a polygon not built yet shows no rows
        р.push_back(Ниже(МеткаЕсли(имя + ": размер", std::string(кРазмерНачало), В::число, std::string(кРазмерНачало),
                                   std::string(кРазмерКонец)),
                         строка, кДоРазмера));
        р.push_back(Ниже(МеткаЕсли(имя + ": получить бесплатно", std::string(кПолучитьКонец), В::ссылка,
                                   std::string(кПолучитьНачало), std::string(кПолучитьКонец)),
                         строка, кДоКнопки));
    }
    р.push_back(МеткаЕсли("активно", std::string(кАктивно)));
    р.push_back(МеткаЕсли("осталось", std::string(кОсталось), В::время, std::string(кОсталось), "</span>"));
    return р;
}

// Points into the constant table, so the result stays valid for the whole run. Callers use it
// without a null check, which holds as long as they ask only for names listed in кПараметры.
const Параметр* параметр(std::string_view имя) {
    for (const auto& п : кПараметры)
        if (п.имя == имя) return &п;
    return nullptr;
}

// The boost's size between "+" and " на " of the line, or none.
std::optional<std::int64_t> размер(std::string_view строка) {
    std::string_view т;
    // With "+12 на " on the line, т is "12" and the result is 12. A missing mark, or text
    // ПрочестьЧисло refuses, gives none.
    if (!текст::Вырезать(строка, кРазмерНачало, кРазмерКонец, т)) return std::nullopt;
    auto ч = ПрочестьЧисло(т);
    if (!ч) return std::nullopt;
    return ч.знач;
}

std::string_view строкаОт(const Страница& с, long i, long на) {
    return i + на < 0 ? std::string_view{} : с.Строка(static_cast<std::size_t>(i + на));
}

}  // namespace

const ОписаниеСцены& ОписаниеСценыПолигона() {
    // Built on the first call and kept until the program ends, so the scene can hold on to the
    // reference.
    static const ОписаниеСцены о{.имя = "Полигон",
                                 .код = "polygon",
                                 .путь = "/polygon",
                                 .контроль = std::string(кКонтроль),
                                 .метки = меткиПолигона()};
    return о;
}

const ЗданиеОпис& ОписаниеПолигона() {
    static const ЗданиеОпис о = описание();
    return о;
}

Рез<std::shared_ptr<Полигон>> НовПолигон(ИБаза* база) {
    // Must come before the log line, which already calls through база.
    if (!база) return Ош("НовПолигон(): ИБаза == nil");
    Логгер("Полигон " + база->Бот().Имя()).Инфо("НовПолигон(): бот={}\n", база->Бот().Имя());
    auto уровень = НовСтатПарам("уровень полигона");
    if (!уровень) return Ош("НовПолигон(): при создании уровня полигона, ош=\n\t{}", уровень.error().текст);
    // Shared ownership is required, since Пуск calls shared_from_this.
    return std::make_shared<Полигон>(база, std::move(*уровень));
}

// The order of the fields in the class matters here: здание_ is given *сеть_ and the address of
// лог_, so both must be declared before it. The tank statistics are borrowed from the bot, which
// has to outlive the polygon.
Полигон::Полигон(ИБаза* база, ИСтатПарам уровень)
    : Арена(&база->Бот(), ОписаниеСценыПолигона()),
      танкСтат_(&база->Бот().Стата()),
      сеть_(НовАренаСеть(this, Настр().игра + "/polygon")),
      уровень_(std::move(уровень)),
      лог_("Полигон " + база->Бот().Имя()),
      здание_(*this, *сеть_, ОписаниеПолигона(), [](std::string т) { ПлогСтрока(т); }, &лог_) {}

Рез<> Полигон::Пуск() {
    // The task receives its own shared pointer, which keeps the polygon alive while the task is
    // suspended, even if the other owners let go.
    Запустить(пуск(shared_from_this()));
    return {};
}

bool Полигон::отсчёт(const char* т, const char* сообщ) {
    auto р = ОбратВремяУст(т);
    // The format is known only at run time, so nothing checks it during the build: each message
    // passed in needs exactly one placeholder, for the error text.
    if (!р) Плог(fmt::runtime(сообщ), р.error().текст);
    return р.has_value();
}

Задача<void> Полигон::пуск(std::shared_ptr<Полигон> сам) {
    // The first pass about 2 s after the start. A refused text is logged; the task goes on.
    (void)отсчёт("02", кОшОтсчёта);
    const auto кнт = Контекст();
    bool пришёл = false;  // the countdown's signal came while the task waited for its end
    while (!кнт.Завершён()) {
        // A signal already received by ЖдатьОтсчёт counts for this pass. Reading the channel again
        // would hold the pass back until another signal.
        if (!пришёл) {
            auto сигнал = co_await ВремяОстат().КаналСиг().Принять(кнт);
            if (!сигнал) break;  // the polygon's context ended, or its countdown did
        }
        co_await ОдинПроход();
        пришёл = co_await ЖдатьОтсчёт(кнт, ВремяОстат());
    }
}

Задача<void> Полигон::ОдинПроход() {
    bool построен = co_await построитьПровер();
    if (построен) {
        bool ускорен = co_await проверитьУскорение();
        // проверитьУскорение has set the product and a 30 minute countdown; going on would let the
        // boost steps overwrite them.
        if (ускорен) co_return;
    }
    // This step comes first because it refreshes the page; the two after it send no request and
    // read only the stored lines.
    co_await усилениеДобавить();
    усилениеПровер();
    времяОбнов();
    // The name is still "апгрейд" when an acceleration was found but not completed, or was taken
    // earlier, and no active boost has replaced it since. Ten minutes then override the time
    // времяОбнов has just set.
    if (продуктСейчас_.Получ() == "апгрейд" && !отсчёт("00:10:00", кОшОтсчёта)) co_return;
    // Five reads one after another, as the other buildings' bounded attempts: the pass itself is
    // paced by the countdown.
    (void)co_await Попытки(Контекст(), кПопытокУровня, 0ms, [this] { return уровеньПолучить(); });
    Плог("Полигон.пуск(): бот={}, цикл завершён\n", Кав(Бот().Имя()));
}

Задача<bool> Полигон::построитьПровер() { co_return co_await здание_.КупитьИПодтвердить(); }

Задача<bool> Полигон::уровеньПолучить() { co_return co_await здание_.УровеньОбновить(*уровень_); }

std::string Полигон::ВыбратьПараметр() const {
    // Ties go to accuracy over armour over durability; attack must be strictly weaker.
    const Параметр* выбор = параметр("прочность");
    auto знач = [this](const Параметр* п) { return (танкСтат_->*п->стат)()->Получ(); };
    // The order of the names settles ties, because <= lets a later one replace an equal one. With
    // all four figures at 50, armour replaces durability and accuracy replaces armour; attack at
    // 50 changes nothing, at 49 it wins.
    for (auto имя : {"броня", "точность"})
        if (знач(параметр(имя)) <= знач(выбор)) выбор = параметр(имя);
    if (знач(параметр("атака")) < знач(выбор)) выбор = параметр("атака");
    return std::string(выбор->имя);
}

Задача<void> Полигон::усилениеДобавить() {
    co_await сеть_->Обновить();
    // Set before the rows are examined, so that the early returns below leave a short countdown
    // behind. времяОбнов replaces it when the page shows a time.
    if (auto р = ОбратВремяУст("05"); !р) {
        Плог("Polygon.checkPolygon(): при принудительном обновлении обратного времени, время=`05`\terr=\n\t{}\n",
             р.error().текст);
        co_return;
    }
    // Taken once for the whole method: i is a position in this very page and is used again after
    // the request, when the scene's own lines may have changed.
    const auto стр = СписПолучить();
    if (стр.empty()) co_return;
    const Параметр* п = параметр(ВыбратьПараметр());
    const long i = стр.Найти(п->строка);
    if (i < 0) co_return;
    // Only a boost offered for free is taken: any other offer on the line is left alone.
    std::string_view href;
    if (!текст::Вырезать(строкаОт(стр, i, кДоКнопки), кПолучитьНачало, кПолучитьКонец, href)) co_return;
    auto ответ = co_await сеть_->Get(Настр().игра + "/" + std::string(href));
    if (!ответ) co_return;
    // The size is read from the page that made the offer, not from the answer. If it can't be
    // read, the request has still been sent and only the bookkeeping is left out.
    auto р = размер(строкаОт(стр, i, кДоРазмера));
    if (!р) co_return;
    танкСтат_->ФорсажОбнов(std::string(п->форсаж), *р);
    АренаСостояние().РаботаИмяУст(std::string(п->имя));
}

void Полигон::усилениеПровер() {
    const auto стр = СписПолучить();
    const long i = стр.Найти(кАктивно);
    // Without an active boost the product's name and amount keep their former values.
    if (i < 0) return;
    const auto строкаИмени = строкаОт(стр, i, -кИмяВыше);
    std::string имя;
    for (auto искать : {"точность", "прочность", "броня", "атака"})
        if (строкаИмени.find(параметр(искать)->строка) != std::string_view::npos) {
            имя = искать;
            break;
        }
    auto р = размер(строкаОт(стр, i, -кРазмерВыше));
    if (!р) return;
    танкСтат_->ФорсажОбнов(имя, *р);
    // For an armour boost of 12 the base is shown "усиление-броня" and 12. This also clears a
    // leftover "апгрейд", which ОдинПроход tests next.
    продуктСейчас_.Уст("усиление-" + имя);
    продуктКол_.Уст(*р);
}

void Полигон::времяОбнов() {
    bool уст = false;
    std::string_view т;
    if (текст::Вырезать(СписПолучить().ПерваяС(кОсталось), кОсталось, "</span>", т))
        уст = ОбратВремяУст(std::string(т)).has_value();
    // Reached both when the page shows no remaining time and when its text is refused, so the next
    // pass comes soon in either case.
    if (!уст) (void)отсчёт("05", "Полигон.времяОбнов(): при установке обратного времени ожидания полигона, ош=\n\t{}\n");
}

Задача<bool> Полигон::проверитьУскорение() {
    auto база = co_await здание_.Получ("/buildings");
    if (!база) {
        Плог("Полигон.проверитьУскорение(): при обновлении строк базы, err=\n\t{}\n", база.error().текст);
        co_return false;
    }
    // The free acceleration is looked for on the arsenal's description line.
    auto стр = база->ПерваяС("Производит снаряды, ремкомплекты<br/>");
    if (стр.empty() || стр.find(">Ускорение<") == std::string_view::npos) co_return false;
    АренаСостояние().СостояниеУст("режим_апгрейд");
    // Set before the request, so a failure below returns false with this name in place, and
    // ОдинПроход picks its ten minute countdown by it.
    продуктСейчас_.Уст("апгрейд");
    продуктКол_.Уст(0);
    std::string_view href;
    (void)текст::Вырезать(стр, "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" href=\"",
                          "\"><span><span>Ускорение</span></span></a>", href);
    auto ответ = co_await сеть_->Get(Настр().игра + "/" + std::string(href));
    if (!ответ) co_return false;
    // Only a page the scene accepts counts as an answer; any other leaves the 30 minute countdown
    // unset.
    if (!СтрОбновить(std::move(*ответ))) co_return false;
    АренаСостояние().РаботаИмяУст("");
    АренаСостояние().СостояниеУст("режим_апгрейд");
    продуктКол_.Уст(0);
    (void)отсчёт("30:00", "WARN Полигон.проверитьУскорение(): при установке времени ускорения апгрейда, ош=\n\t{}\n");
    АренаСостояние().РаботаИмяУст("work");
    co_return true;
}

// ---- The base's look at the polygon ----

Задача<void> ПроверитьПолигонУсиление(ИСценаСтр& база, ИАренаСеть& сетьБазы, ИАрена& полигон) {
    constexpr std::int64_t кПорогМс = 3000;
    // Exactly 3000 ms still passes, 3001 does not. A longer countdown is left to run undisturbed.
    if (полигон.ВремяОстат().ПолучМилСек() > кПорогМс) co_return;
    auto& сост = полигон.АренаСостояние();
    auto отсчёт = [&полигон](const char* т, const char* сообщ) {
        // Messages here take two values, the time text and the error, unlike those of
        // Полигон::отсчёт.
        if (auto р = полигон.ОбратВремяУст(т); !р) Плог(fmt::runtime(сообщ), т, р.error().текст);
    };
    auto р = co_await УскоритьЗдание(база, сетьБазы, ОписаниеПолигона().описание);
    if (!р) {
        Плог("ERRO Base.checkPolygonForce(): при бесплатном ускорении полигона, err=\n\t{}\n", р.error().текст);
        co_return;
    }
    // Only the two cases with an acceleration change the countdown: one minute for a paid one, 30
    // minutes for a free one. Without an acceleration just the state goes back to work, and
    // without the building's block everything stays as it was.
    switch (*р) {
    case Ускорение::платное:
        сост.РаботаИмяУст("");
        сост.СостояниеУст("режим_апгрейд");
        отсчёт("01:00", "WARN Base.checkPolygonForce(): при установке платного времени апгрейда полигона({})\n\terr={}\n");
        break;
    case Ускорение::бесплатное:
        сост.РаботаИмяУст("");
        сост.СостояниеУст("режим_апгрейд");
        отсчёт("30:00",
               "WARN Base.checkPolygonForce(): при установке времени бесплатного апгрейда полигона({})\n\terr={}\n");
        break;
    case Ускорение::нет:
        сост.СостояниеУст("режим_работа");
        break;
    case Ускорение::нетБлока:
        break;
    }
}

}  // namespace zv
