/*
 * Plays the convoy at "/convoy" for one bot: it claims mission rewards, follows the fight and
 * scouting links and records glory. A repeated pass checks the three rewards first, then runs a
 * bounded series of fights, checking the rewards again after each one. The steps share the page
 * held by the scene: a refresh or an accepted answer replaces it, and the reward, scouting and
 * glory readers work on its lines. The search for the next fight is apart from this, as it reads a
 * freshly fetched page that is never stored. After a pass the held page is cut down to the lines
 * the next pass may need.
 */
#include "angar/convoy.hpp"

#include "arena/number.hpp"
#include "net/arena_net.hpp"

namespace zv {
namespace {

constexpr std::string_view кМеткаРазведки = ".ILinkListener-root-findEnemy";
// The closing quote makes this match only an address that ends here; the form without it also
// matches a longer one.
constexpr std::string_view кСсылкаРазведки = ".ILinkListener-root-findEnemy\"";
constexpr std::string_view кРазведкаНачало =
    "<div class=\"bot\"><a class=\"simple-but border\" w:id=\"findEnemy\" href=\"";
constexpr std::string_view кРазведкаКонец = "\"><span><span>Начать разведку</span></span></a></div>";
constexpr std::string_view кРазведкаТекст = "<span>Начать разведку</span>";
constexpr std::string_view кВбой = "<span>В БОЙ!</span>";
// The masking and fight buttons share their text and closing frame, so only the opening frame,
// with its w:id, tells them apart.
constexpr std::string_view кМаскировкаНачало =
    "<div class=\"bot\"><a class=\"simple-but border\" w:id=\"startMasking\" href=\"";
constexpr std::string_view кБойНачало =
    "<div class=\"bot\"><a class=\"simple-but border red\" w:id=\"startFight\" href=\"";
constexpr std::string_view кВбойКонец = "\"><span><span>В БОЙ!</span></span></a></div>";
constexpr std::string_view кОбычные = ">ОБЫЧНЫЕ<";
constexpr std::string_view кОбычныеНачало = "<a href=\"";
constexpr std::string_view кОбычныеКонец = "\" class=\"simple-but gray\"><span><span>ОБЫЧНЫЕ</span></span></a>";
constexpr std::string_view кНаградаНачало = "<a class=\"simple-but border\" href=\"";
constexpr std::string_view кНаградаКонец = "\"><span><span>Получить награду</span></span></a>";
constexpr std::string_view кМастерТекст = "Проведи разведку в конвое<br/>";
// The scouting reward's marker contains this same text, so the link alone does not say which
// mission it belongs to; the mission's text above it does.
constexpr std::string_view кМастерМетка = "ILinkListener-missions-cc-0-c-awardLink";
constexpr std::size_t кМастерНиже = 23;
constexpr std::string_view кСлава = "alt=\"Слава\" title=\"Слава\"> ";

// The link is joined with a slash, so it is expected without a leading one.
std::string адрес(std::string_view ссылка) { return Настр().игра + "/" + std::string(ссылка); }

// A reward link: the line with the button's frame taken off.
МеткаСцены награда(std::string имя, std::string метка) {
    auto м = МеткаЕсли(std::move(имя), std::move(метка), МеткаСцены::Вид::ссылка, std::string(кНаградаНачало),
                       std::string(кНаградаКонец));
    // Set for the links that the scene cuts with Обрезать; those cut with Вырезать, such as the
    // master scout's award, leave it unset.
    м.обрезка = true;
    return м;
}

std::string_view разведка(std::string_view строка) {
    return текст::Обрезать(строка, кРазведкаНачало, кРазведкаКонец);
}

// The link of one line by the four kinds, tried in their order; nullopt when the line is of
// none of them, an empty text when it is of one but holds no link.
std::optional<std::string_view> ссылкаСтроки(std::string_view строка) {
    std::string_view с;
    // The first kind that matches settles the line: if its frame does not fit, the later kinds are
    // not tried.
    if (строка.find(кСсылкаРазведки) != std::string_view::npos) return разведка(строка);
    if (строка.find(кВбой) != std::string_view::npos) {
        const auto начало =
            строка.find(кМаскировкаНачало) != std::string_view::npos ? кМаскировкаНачало : кБойНачало;
        return текст::Вырезать(строка, начало, кВбойКонец, с) ? с : std::string_view{};
    }
    // Catches a scouting button known by its caption when its address lacks the quoted marker
    // tested first.
    if (строка.find(кРазведкаТекст) != std::string_view::npos) return разведка(строка);
    if (строка.find(кОбычные) != std::string_view::npos)
        return текст::Вырезать(строка, кОбычныеНачало, кОбычныеКонец, с) ? с : std::string_view{};
    return std::nullopt;
}

}  // namespace

// The first line of a known kind decides for the whole page. If a "В БОЙ!" line comes first but
// its link cannot be cut out, the answer is nullopt even when an "ОБЫЧНЫЕ" link stands further
// down.
std::optional<std::string> СсылкаКонвоя(const Страница& стр) {
    for (auto строка : стр) {
        auto с = ссылкаСтроки(строка);
        if (!с) continue;
        if (с->empty()) return std::nullopt;
        // Copied, because the caller's page is gone by the time the link is followed.
        return std::string(*с);
    }
    return std::nullopt;
}

КонвойСцена::КонвойСцена(ИБот* бот, ИСтатПарам слава)
    : Арена(бот, ОписаниеКонвоя()), сеть_(НовАренаСеть(this, Настр().игра + ОписаниеКонвоя().путь)),
      бот_(бот), слава_(std::move(слава)), кнтБота_(бот->Контекст()) {}

// The scene has to be owned by a shared_ptr, since Пуск takes shared_from_this to keep it alive in
// the loop.
Рез<std::shared_ptr<КонвойСцена>> НовКонвой(ИБот* бот) {
    if (!бот) return Ош("НовКонвой(): ИБот == nil");
    auto слава = НовСтатПарам("glory");
    if (!слава) return Ош("НовКонвой(): при создании статы славы, err=\n\t{}", слава.error().текст);
    return std::make_shared<КонвойСцена>(бот, std::move(*слава));
}

// Two passes 3 seconds apart, then 20 minutes' rest. The loop holds the convoy and ends with
// the bot, so a stopped bot leaves nothing behind.
Рез<> КонвойСцена::Пуск() {
    Повторять(кнтБота_, 0ms, [сам = shared_from_this()] { return сам->проход(); });
    return {};
}

Задача<std::optional<Длит>> КонвойСцена::проход() {
    co_await Проход();
    оставитьСтроки();
    // Flipped before it is read: a pass that finds false leaves true and rests 3 seconds, the next
    // leaves false and rests 20 minutes.
    второйПроход_ = !второйПроход_;
    co_return второйПроход_ ? Длит(3s) : Длит(20min);
}

Задача<void> КонвойСцена::Проход() {
    co_await проверитьМиссия6фрагов();
    co_await проверитьМиссияРазведкаКонвой();
    // Comes after the two checks that refresh the page, so it can normally work on the lines they
    // left without a request of its own.
    co_await проверитьМиссияМастерРазведки();
    co_await атаковать();
}

// The game may keep offering a next step for ever: a pass is bounded and paced.
Задача<void> КонвойСцена::атаковать() {
    for (int бой = 0; бой < кБоёвЗаПроход && !кнтБота_.Завершён(); ++бой) {
        // This link only decides whether another fight is on offer; атакаНачать loads the page
        // again and follows the link it finds there.
        auto ссылка = co_await найтиВбой();
        if (!ссылка) co_return;
        co_await атакаНачать();
        co_await проверитьМиссияРазведкаКонвой();
        co_await проверитьМиссияМастерРазведки();
        co_await проверитьМиссия6фрагов();
        // Glory is read from the page left by the reward checks just above, so it must come after
        // them.
        Обновить();
        // Taken into a variable before the test, as in the hangar's cycle, because of GCC 12.
        const bool дождался = co_await Ждать(кнтБота_, кПаузаБоя);
        if (!дождался) co_return;
    }
}

// The address is taken by value so that the coroutine owns it while suspended. The answer does not
// touch the held page until a caller passes it to СтрОбновить.
Задача<Рез<Страница>> КонвойСцена::получ(std::string адр) {
    co_return co_await бот_->Сеть().ВебВоркер().Получ(std::move(адр));
}

// A failed fetch is logged and then looks the same to the caller as a page with no link: nullopt,
// which ends the series of fights.
Задача<std::optional<std::string>> КонвойСцена::найтиВбой() {
    auto стр = co_await получ(Настр().игра + "/convoy");
    if (!стр) {
        Плог("Конвой.атакаНачать(): при обновлении lstConvoy, ош=\n\t{}\n", стр.error().текст);
        co_return std::nullopt;
    }
    auto ссылка = СсылкаКонвоя(*стр);
    if (!ссылка) co_return std::nullopt;
    co_return адрес(*ссылка);
}

Задача<void> КонвойСцена::атакаНачать() {
    auto ссылка = co_await найтиВбой();
    if (!ссылка) co_return;
    auto ответ = co_await получ(*ссылка);
    if (!ответ) {
        Плог("ERRO Конвой.атакаНачать(): при выполнении GET-команды 'В атаку!', err=\n\t{}\n", ответ.error().текст);
        co_return;
    }
    // The answer must become the held page before начатьРазведку, which searches that page. If it
    // is not accepted, neither the scouting nor the countdown follows.
    if (auto р = СтрОбновить(std::move(*ответ)); !р) co_return;
    co_await начатьРазведку();
    (void)ОбратВремяУст("01");
}

Задача<void> КонвойСцена::начатьРазведку() {
    const auto строки = СписПолучить();
    const auto строка = строки.ПерваяС(кМеткаРазведки);
    if (строка.empty()) co_return;
    auto ответ = co_await получ(адрес(разведка(строка)));
    if (!ответ) {
        Плог("Конвой.attack(): in get page find attack, err=\n\t{}\n", ответ.error().текст);
        co_return;
    }
    if (auto р = СтрОбновить(std::move(*ответ)); !р)
        Плог("Конвой.attack(): при обновлении lstConvoy, err=\n\t{}\n", р.error().текст);
}

// The two reward checks that claim a mission by its award marker anywhere on the page.
struct МиссияКонвоя {
    std::string_view метка;
    // These texts are formatted at run time, so the compiler does not check them: the two error
    // texts take one argument, the success text none.
    const char* ошибкаGet;
    const char* получена;
    const char* ошибкаСтрок;
    const char* событие;  // the award in the operator's events
};

namespace {
const МиссияКонвоя кШестьФрагов{
    ".ILinkListener-missions-cc-1-c-awardLink",
    "Конвой.проверитьМиссия6фрагов(): при выполнени команды GET, err=\n\t{}\n",
    "Конвой.проверитьМиссия6фрагов(): награда получена\n",
    "Конвой.проверитьМиссия6фрагов(): при обновлении lstConvoy, ош=\n\t{}\n",
    "конвой: шесть фрагов",
};
const МиссияКонвоя кРазведкаКонвой{
    ".ILinkListener-missions-cc-0-c-awardLink",
    "Конвой.проверитьМиссияРазведкаКонвой(): при выполнени команды GET, err=\n\t{}\n",
    "Конвой.проверитьМиссияРазведкаКонвой(): награда получена\n",
    "Конвой.проверитьМиссияРазведкаКонвой(): пр обновлении lstConvoy, err=\n\t{}\n",
    "конвой: разведка",
};
}  // namespace

const ОписаниеСцены& ОписаниеКонвоя() {
    using В = МеткаСцены::Вид;
    // Built once, on the first call, and the reference stays valid afterwards. The markers are the
    // same constants the reading code uses, so a change to one reaches both.
    static const ОписаниеСцены о = [] {
        ОписаниеСцены о{.имя = "Конвой", .код = "convoy", .путь = "/convoy", .контроль = "<title>Конвой</title>"};
        auto разведка = МеткаЕсли("начать разведку", std::string(кСсылкаРазведки), В::ссылка,
                                  std::string(кРазведкаНачало), std::string(кРазведкаКонец));
        разведка.обрезка = true;
        о.метки = {
            МеткаНужна("слава", std::string(кСлава), В::число, std::string(кСлава)),
            разведка,
            МеткаЕсли("в бой: маскировка", std::string(кВбой), В::ссылка, std::string(кМаскировкаНачало),
                      std::string(кВбойКонец)),
            МеткаЕсли("в бой", std::string(кВбой), В::ссылка, std::string(кБойНачало), std::string(кВбойКонец)),
            МеткаЕсли("обычные", std::string(кОбычные), В::ссылка, std::string(кОбычныеНачало),
                      std::string(кОбычныеКонец)),
            награда("награда: шесть фрагов", std::string(кШестьФрагов.метка)),
            награда("награда: разведка", std::string(кРазведкаКонвой.метка)),
            Ниже(МеткаЕсли("награда: мастер разведки", std::string(кМастерМетка), В::ссылка,
                           std::string(кНаградаНачало), std::string(кНаградаКонец)),
                 std::string(кМастерТекст), static_cast<int>(кМастерНиже)),
        };
        return о;
    }();
    return о;
}

Задача<void> КонвойСцена::проверитьМиссия6фрагов() { co_await наградаПоМетке(кШестьФрагов); }
Задача<void> КонвойСцена::проверитьМиссияРазведкаКонвой() { co_await наградаПоМетке(кРазведкаКонвой); }

// The mission is passed by value and so lives in the coroutine across its waits. The page is
// refreshed first, and a page without the marker means no award and ends the check silently.
Задача<void> КонвойСцена::наградаПоМетке(МиссияКонвоя м) {
    co_await сеть_->Обновить();
    const auto строки = СписПолучить();
    const auto строка = строки.ПерваяС(м.метка);
    if (строка.empty()) co_return;
    auto ответ = co_await получ(адрес(текст::Обрезать(строка, кНаградаНачало, кНаградаКонец)));
    if (!ответ) {
        Плог(fmt::runtime(м.ошибкаGet), ответ.error().текст);
        co_return;
    }
    if (auto р = СтрОбновить(std::move(*ответ)); !р) {
        Плог(fmt::runtime(м.ошибкаСтрок), р.error().текст);
        co_return;
    }
    // Reached only once the answer has been accepted as the new page; both failures above return
    // without an event.
    Плог(fmt::runtime(м.получена));
    СобытиеБота(Бот(), "reward", м.событие);
}

// The award stands exactly 23 lines below the mission's text; anything else is not this
// mission's award. Failures are silent.
Задача<void> КонвойСцена::проверитьМиссияМастерРазведки() {
    // Uses the held page when there is one and fetches only when it is empty.
    auto строки = СписПолучить();
    if (строки.empty()) {
        co_await сеть_->Обновить();
        строки = СписПолучить();
    }
    const auto i = строки.Найти(кМастерТекст);
    if (i < 0) co_return;
    const auto где = static_cast<std::size_t>(i) + кМастерНиже;
    if (где >= строки.size()) co_return;
    const auto строка = строки[где];
    std::string_view ссылка;
    if (строка.find(кМастерМетка) == std::string_view::npos ||
        !текст::Вырезать(строка, кНаградаНачало, кНаградаКонец, ссылка))
        co_return;
    auto ответ = co_await сеть_->Get(адрес(ссылка));
    if (!ответ) co_return;
    (void)СтрОбновить(std::move(*ответ));
    СобытиеБота(Бот(), "reward", "конвой: мастер разведки");
}

// Glory: the rest of the line after the marker, when it is a plain number.
void КонвойСцена::Обновить() {
    // A missing marker or a rest that is not a number leaves the last glory figure as it was:
    // "125" after the marker sets 125, "125</span>" sets nothing.
    const auto строки = СписПолучить();
    std::string_view остаток;
    if (!текст::Вырезать(строки.ПерваяС(кСлава), кСлава, "", остаток)) return;
    if (auto ч = ПрочестьЧисло(остаток)) слава_->Уст(ч.знач);
}

// Between passes the scene keeps of its page only the lines a pass reads (the next one reads
// them again should its fetch fail) and lets the body go.
void КонвойСцена::оставитьСтроки() {
    const auto строки = СписПолучить();
    // The results are dropped because the reading itself is what makes СтрОставить keep a line, so
    // it has to come first. A marker newly read from the held page belongs in this list; the fight
    // links do not, as they are sought on a fresh page.
    for (auto метка : {кШестьФрагов.метка, кРазведкаКонвой.метка, кМеткаРазведки, кСлава}) (void)строки.ПерваяС(метка);
    if (const auto i = строки.Найти(кМастерТекст); i >= 0) (void)строки.Строка(static_cast<std::size_t>(i) + кМастерНиже);
    СтрОставить();
}

Задача<void> КонвойСцена::UpdateLst() { co_await сеть_->Обновить(); }

}  // namespace zv
