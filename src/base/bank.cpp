/*
 * Keeps the bank producing silver and lets the base follow its progress. Пуск repeats a pass that
 * collects, tries a purchase, then a free acceleration, and only when neither succeeded refreshes
 * the bank page, reads its modes and starts one. ПроверитьБанк runs from the base's cycle instead:
 * it reads the building list and writes to the same countdown and state that belong to the bank.
 * Both paths find values by counting lines from a known text, so the offsets must match the layout
 * of the pages.
 */
#include "base/bank.hpp"

#include "arena/number.hpp"
#include "net/arena_net.hpp"

namespace zv {
namespace {

constexpr std::string_view кКонтроль = "<span class=\"green2\">Серебро</span><br/>";
constexpr std::string_view кКол = "Кол-во: <span class=\"green2\">";
constexpr std::string_view кКолКонец = "</span><br/>";
// This text is contained in кКнопкаКонец: the short form tells whether the button is there, the
// longer pair cuts out its address.
constexpr std::string_view кКнопка = ">Начать производство</span>";
constexpr std::string_view кКнопкаНачало = "<a class=\"simple-but border\" href=\"";
constexpr std::string_view кКнопкаКонец = "\"><span><span>Начать производство</span></span></a>";
constexpr std::string_view кТитулБазы = "<title>База</title>";
constexpr std::int64_t кОтветБазой = 30;
constexpr long кДоКнопки = 7;   // below the chosen duration
constexpr long кДоВремени = 2;  // below a mode's amount

ЗданиеОпис описание() {
    ЗданиеОпис о;
    о.код = "Bank";
    о.страница = "/production/Bank";
    о.место = 1;
    о.описание = "Производит серебро<br/>";

    // Silver is collected from the building list; the answer is not kept.
    auto& с = о.сбор;
    с.сохранить = false;
    с.чтениеОш = "Банк.забрать(): при выполнении GET-запроса 'получить страницу базы', ош=\n\t{}\n";
    с.кликОш = "Банк.забрать(): при выполнении GET-запроса 'забрать серебро', err=\n\t{}\n";

    // A build and an upgrade are the same purchase; its page may offer the link twice.
    auto& п = о.покупка;
    п.ссылка = "href=\"Bank?";
    п.ещёРаз = true;
    п.страницаОш = "Банк.построитьПровер(): при чтении страницы строительства банка, ош=\n\t{}\n";
    п.запросОш = "Банк.построитьПровер(): при выполнении запроса на строительство, ош=\n\t{}\n";
    п.готово = "Банк.построитьПровер(): построен упешно\n";
    return о;
}

// The text after от up to до, or to the end of the line when до is not there; none without от.
bool после(std::string_view строка, std::string_view от, std::string_view до, std::string_view& итог) {
    return текст::Вырезать(строка, от, до, итог) || текст::Вырезать(строка, от, "", итог);
}

}  // namespace

const ЗданиеОпис& ОписаниеБанка() {
    static const ЗданиеОпис о = описание();
    return о;
}

Рез<std::unique_ptr<BankMode>> NewBankMode() {
    auto с = НовСтатПарам("silver");
    if (!с) return Ош("NewBankMode(): при создании статы серебра, ош=\n\t{}", с.error().текст);
    return std::make_unique<BankMode>(std::move(*с));
}

Рез<std::shared_ptr<Банк>> НовБанк(ИБаза* база) {
    // Checked first because the constructor dereferences the base at once to reach its bot.
    if (!база) return Ош("НовБанк(): ИБаза == nil");
    auto серебро = НовСтатПарам("silver_bot");
    if (!серебро) return Ош("НовБанк(): при создании статы серебра бота, ош=\n\t{}", серебро.error().текст);
    auto р1 = NewBankMode();
    if (!р1) return std::unexpected(р1.error());
    auto р2 = NewBankMode();
    if (!р2) return std::unexpected(р2.error());
    // The bank must be owned by a shared pointer, since Пуск calls shared_from_this. Everything
    // that can fail is made before this point, so an error leaves no half-built bank.
    return std::make_shared<Банк>(база, std::move(*серебро), std::move(*р1), std::move(*р2));
}

const ОписаниеСцены& ОписаниеСценыБанка() {
    using В = МеткаСцены::Вид;
    // Only the first mode is described, so a page without a second one still reads. The duration
    // marker has an empty text and accepts whatever line lies two below the amount; the button is
    // optional.
    static const ОписаниеСцены о{
        .имя = "Банк",
        .код = "bank",
        .путь = "/production/Bank",
        .контроль = std::string(кКонтроль),
        .метки = {МеткаНужна("режим 1: серебро", std::string(кКол), В::число, std::string(кКол), std::string(кКолКонец)),
                  Ниже(МеткаНужна("режим 1: время", "", В::текст), std::string(кКол), кДоВремени),
                  Ниже(МеткаЕсли("режим 1: начать производство", std::string(кКнопка), В::ссылка,
                                 std::string(кКнопкаНачало), std::string(кКнопкаКонец)),
                       std::string(кКол), кДоВремени + кДоКнопки)},
    };
    return о;
}

// здание_ takes a reference to what сеть_ points to, so сеть_ must stay declared before it in the
// class: members are initialised in declaration order, not in the order of this list.
Банк::Банк(ИБаза* база, ИСтатПарам сереброБот, std::unique_ptr<BankMode> р1, std::unique_ptr<BankMode> р2)
    : Арена(&база->Бот(), ОписаниеСценыБанка()),
      сеть_(НовАренаСеть(this, Настр().игра + ОписаниеСценыБанка().путь)),
      сереброБот_(std::move(сереброБот)),
      режим1_(std::move(р1)),
      режим2_(std::move(р2)),
      здание_(*this, *сеть_, ОписаниеБанка(), [](std::string т) { ПлогСтрока(т); }) {}

// Pass after pass, each followed by the rest it asks for; the loop holds the bank and ends with
// its context.
Рез<> Банк::Пуск() {
    Плог("Банк.Run()\n");
    Плог("Банк.пуск()\n");
    // The captured pointer is what keeps the bank alive between passes. Failures inside a pass are
    // logged there and do not reach the caller of Пуск.
    Повторять(Контекст(), 0ms, [сам = shared_from_this()] { return сам->проход(); });
    return {};
}

Задача<void> Банк::UpdateLst() { co_await сеть_->Обновить(); }

// The optional is never empty, so a pass always asks for another one.
Задача<std::optional<Длит>> Банк::проход() { co_return co_await ОдинПроход(); }

Задача<Длит> Банк::ОдинПроход() {
    (void)co_await здание_.Забрать();
    bool занят = co_await здание_.КупитьИПодтвердить();
    // Tried only when nothing was bought, so a pass does at most one of the two.
    if (!занят) занят = co_await проверитьУскорить();
    // The rest is 1500 s + 300 s = 30 minutes, and production is not attempted in this pass.
    if (занят) co_return кОтдыхПослеПостройки + кОтдых;
    co_await сеть_->Обновить();
    // A failed read does not stop the pass: production is still tried with the durations the modes
    // kept from earlier reads.
    if (auto р = получитьВсеРежимы(); !р)
        Плог("ERRO Банк.пуск(): при получении списка режимов банка, err=\n\t{}\n", р.error().текст);
    // The number returned does not set the rest; only an error is used, for the log.
    auto р = co_await сделатьСеребро();
    if (!р) Плог("ERRO Банк.пуск(): при пуске производства банка, err=\n\t{}\n", р.error().текст);
    co_return кОтдых;
}

// False covers a failed request as well as no offer, and in both cases the pass goes on to
// production.
Задача<bool> Банк::проверитьУскорить() {
    auto база = co_await здание_.Получ("/buildings");
    if (!база) {
        Плог("Банк.проверУскорить(): при получении страницы базы, ош=\n\t{}\n", база.error().текст);
        co_return false;
    }
    // With место 1 the text sought contains "buildings-1-building", which ties the link to the
    // bank and not to another building on the list.
    auto стр = база->ПерваяС(fmt::format(".ILinkListener-buildings-{}-building-rootBlock-actionPanel-freeBoostLink",
                                         ОписаниеБанка().место));
    if (стр.empty()) co_return false;
    auto href = текст::Обрезать(стр, "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" href=\"",
                                "\"><span><span>Ускорение</span></span></a>");
    auto ответ = co_await здание_.Получ("/" + std::string(href));
    if (!ответ) {
        Плог("Банк.проверУскорить(): при выполнении ускорения, ош=\n\t{}\n", ответ.error().текст);
        co_return false;
    }
    co_return true;
}

Рез<> Банк::получитьВсеРежимы() {
    const auto стр = СписПолучить();
    // One mode: its amount, and its duration two lines below (kept as the whole line).
    auto режим = [&стр](long i, BankMode& р, const char* имя) -> Рез<std::int64_t> {
        // An index of -1 skips the cut, so т reaches the number parser empty and стр is not
        // indexed with it.
        std::string_view т;
        if (i >= 0) (void)текст::Вырезать(стр[static_cast<std::size_t>(i)], кКол, кКолКонец, т);
        auto ч = ПрочестьЧисло(т);
        if (!ч) return Ош("BankNet.getAllMode(): {}({}) not number, err=\n\t{}", имя, т, ч.ош);
        // The mode changes only once its amount has parsed; after a failed read it keeps its
        // earlier amount and duration.
        р.Серебро()->Уст(ч.знач);
        // The whole line is kept because сделатьСеребро uses it twice: to compare the modes and to
        // find the line again, from which the button is counted.
        р.ВремяСделатьУст(std::string(стр.Строка(static_cast<std::size_t>(i + кДоВремени))));
        return ч.знач;
    };
    const long i1 = стр.Найти(кКол);
    auto первый = режим(i1, *режим1_, "numSilver1");
    if (!первый) return std::unexpected(первый.error());
    // A first amount of 2 or less leaves the second mode as it was.
    if (*первый <= 2) return {};
    long i2 = -1;
    for (auto н = static_cast<std::size_t>(i1 + кДоВремени); н < стр.size() && i2 < 0; ++н)
        if (стр[н].find(кКол) != std::string_view::npos) i2 = static_cast<long>(н);
    auto второй = режим(i2, *режим2_, "numSilver2");
    if (!второй) return std::unexpected(второй.error());
    return {};
}

Задача<Рез<std::int64_t>> Банк::сделатьСеребро() {
    // Equal texts choose the first mode, and a mode that alone has a duration is chosen whatever
    // its text. With neither read, выбор stays empty and no button is looked for.
    const auto т1 = режим1_->ВремяСделать(), т2 = режим2_->ВремяСделать();
    // Durations compare as text. A mode never read has no duration and is no choice: its
    // empty text would match the page's first line.
    std::string выбор = т2.empty() || (!т1.empty() && т1 <= т2) ? т1 : т2;
    const auto стр = СписПолучить();
    const long i = выбор.empty() ? -1 : стр.Найти(выбор);
    // No match gives an empty view, which fails the button test below, so the method just returns
    // the countdown as it stands.
    const auto кнопка = i >= 0 ? стр.Строка(static_cast<std::size_t>(i + кДоКнопки)) : std::string_view{};
    if (кнопка.find(кКнопка) != std::string_view::npos) {
        std::string_view href;
        (void)текст::Вырезать(кнопка, кКнопкаНачало, кКнопкаКонец, href);
        auto ответ = co_await сеть_->Get(Настр().игра + "/production/" + std::string(href));
        if (!ответ)
            co_return Ош("BankNet.makeProduct(): при выполнении GET-запроса начать производство, err={}",
                         ответ.error().текст);
        // The game answered with the base page: nothing started, nothing kept.
        if (ответ->ЕстьСтрокаС(кТитулБазы)) co_return кОтветБазой;
        // The base page test has to come first: the answer is moved away here, and a base page
        // would replace the bank's lines.
        if (auto р = СтрОбновить(std::move(*ответ)); !р)
            co_return Ош("BankNet.makeProduct(): при обновлении lstBank, err={}", р.error().текст);
        // Only a warning, since the production request has already been answered; the value
        // returned below is then what the countdown held before.
        if (auto р = ОбратВремяУст(выбор); !р)
            Плог("WARN Банк.makeProduct(): при установке времени производства банка({})\n\terr={}\n", выбор,
                 р.error().текст);
    }
    co_return ВремяОстат().ПолучМилСек();
}

// ---- The base's look at the bank ----

Задача<void> ПроверитьБанк(ИСценаСтр& база, ИАренаСеть& сетьБазы, Банк& банк) {
    constexpr std::string_view кЯчейка = "<td class=\"vam\"><div class=\"nwr pr5 gray1\"><img class=\"rico vm\" "
                                         "src=\"/images/icons/silver.png?2\" alt=\"silver\"/>&nbsp;";
    constexpr std::string_view кВремяНачало = "<td><div class=\"value-block lh1\"><span><span>";
    constexpr std::string_view кВремяКонец = "</span></span></div></td>";
    constexpr std::int64_t кПорогМс = 5000;
    const std::string& описание = ОписаниеБанка().описание;
    // The lines come from the base's page, but the name, state and countdown written here are the
    // bank's.
    auto& сост = банк.АренаСостояние();

    // checkBankMode: what the bank works on, while nothing else says so.
    auto стр = база.СписПолучить();
    // A name already set is left alone. The acceleration branches below clear it, which lets a
    // later look fill it from the page again.
    if (сост.РаботаИмя().empty()) {
        std::string_view кол;
        if (после(стр.ПерваяС(кЯчейка), кЯчейка, "</div></td>", кол)) {
            сост.РаботаИмяУст("Серебро-" + std::string(кол));
            сост.СостояниеУст("режим_работа");
        }
    }
    // checkBankTime
    if (const long i = стр.Найти(описание); i >= 0) {
        std::string_view в;
        if (после(стр.Строка(static_cast<std::size_t>(i + 10)), кВремяНачало, кВремяКонец, в))
            if (auto р = банк.ОбратВремяУст(std::string(в)); !р)
                Плог("ERRO Base.checkBankTime(): при установке времени ожидания банка({})\n\terr={}\n", в,
                     р.error().текст);
    }
    // Runs after the page's time has been stored, so it tests the fresh figure: 6000 ms left ends
    // the look here, 5000 ms goes on.
    if (банк.ВремяОстат().ПолучМилСек() > кПорогМс) co_return;

    // checkBankForce: never pays; a free acceleration is clicked.
    auto отсчёт = [&банк](const char* т, const char* сообщ) {
        // The format text arrives as a parameter, so fmt cannot check it at compile time and needs
        // the runtime wrapper; each message must take two arguments.
        if (auto р = банк.ОбратВремяУст(т); !р) Плог(fmt::runtime(сообщ), т, р.error().текст);
    };
    // An error or an answer other than paid or free leaves the bank's state unchanged, and the
    // look continues to the production check.
    auto р = co_await УскоритьЗдание(база, сетьБазы, описание);
    if (!р) {
        Плог("ERRO Base.checkBankForce(): при бесплатном ускорении банка, err=\n\t{}\n", р.error().текст);
    } else if (*р == Ускорение::платное) {
        отсчёт("01:00", "WARN Base.checkBankForce(): при установке времени ожидания платного ускорения апгрейда "
                        "банка({})\n\terr={}\n");
        сост.РаботаИмяУст("");
        // This state also makes the production check below return at once, so the bank's page is
        // not refreshed in this look.
        сост.СостояниеУст("режим_апгрейд");
    } else if (*р == Ускорение::бесплатное) {
        сост.РаботаИмяУст("");
        сост.СостояниеУст("режим_апгрейд");
        отсчёт("30:00", "WARN Base.checkBankForce(): при установке времени бесплатного ускорения агрейда "
                        "банка({})\n\terr={}\n");
    }

    // checkBankProduct: the building list offers the bank's production.
    if (сост.Состояние() == "режим_апгрейд") co_return;
    // Taken again because the base's lines may have changed during the wait above; the
    // description's position is looked up anew for the same reason.
    стр = база.СписПолучить();
    const long i = стр.Найти(описание);
    if (i < 0 || стр.Строка(static_cast<std::size_t>(i + 11)).find(">Производство</span>") == std::string_view::npos)
        co_return;
    // Only the page is refreshed here; reading the modes and starting production stay with the
    // bank's own pass.
    co_await банк.UpdateLst();
    // A fixed text the countdown always takes; the bank's trouble never stops the server.
    if (auto р2 = банк.ОбратВремяУст("01:00"); !р2)
        Плог("ERRO Base.checkBankProduct(): при установке обратного времени ожидания банка, err=\n\t{}\n",
             р2.error().текст);
}

}  // namespace zv
