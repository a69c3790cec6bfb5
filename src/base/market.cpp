/*
 * Each pass keeps the market built and upgraded through здание_, then refreshes the market page
 * and buys gold until the offer no longer suits. The scene's lines are the shared state:
 * проверОжидание refreshes them, купитьЗолото decides on them and replaces them with the
 * purchase's answer, and Проход reads the closing price from them. The steps must therefore run in
 * the order Проход gives them. Their results gather in итогУровня_ and ошибкаСервера_ and are
 * joined into последнее_ at the end.
 */
#include "base/market.hpp"

#include "net/arena_net.hpp"

#include <array>

namespace zv {
namespace {

constexpr std::string_view кКонтроль = "<title>Рынок</title>";
constexpr std::string_view кЦенаМетка = "alt=\"Серебро\" title=\"Серебро\"> ";
constexpr std::string_view кЦенаНачало =
    "<img class=\"ico vm\" src=\"/images/icons/silver.png?2\" alt=\"Серебро\" title=\"Серебро\"> ";
constexpr std::string_view кМинЦена = "Минимальная цена через ";
constexpr long кДоКнопки = 15;  // the buy button stands this many lines above the price
constexpr std::string_view кКнопкаНачало = "<a class=\"simple-but border mb5\" href=\"";
constexpr std::string_view кКнопкаКонец = "\"><span><span>Получить ";
constexpr std::string_view кОшибкаСервера = "Ошибка на сервере. Сообщение админу уже отправлено.";
constexpr std::int64_t кБогатый = 500000;
constexpr std::int64_t кОченьБогатый = 1000000;
constexpr Длит кПервыйПроход = 7s;
constexpr Длит кПаузаПрохода = 1800s;

ЗданиеОпис описание() {
    auto о = ОписаниеПокупного("Рынок", "Market", "/market", "<span class=\"green2\">Рынок - ", "рынка",
                               "Рынок.построить(): рынок не построен за {} попыток, снова в следующий проход\n");
    // This is the level prefix without its last space, so the search does not depend on a blank
    // after the dash.
    о.уровеньПоиск = "<span class=\"green2\">Рынок -";
    return о;
}

// The price: the rest of the line after the silver icon, compared as exact text, so a line that
// holds more than the number (a second icon, a blank) matches no price and buys nothing.
std::string ценаИз(std::string_view строка) {
    std::string_view ц;
    // The empty end marker takes everything up to the end of the line. A line without the full
    // icon markup gives an empty price, which ЦенаПодходит refuses.
    if (!текст::Вырезать(строка, кЦенаНачало, "", ц)) return {};
    return std::string(ц);
}

bool дешёвая(std::string_view цена) {
    static constexpr std::array<std::string_view, 4> всегда = {"10", "50", "100", "500"};
    return std::find(всегда.begin(), всегда.end(), цена) != всегда.end();
}

// A link of the page joined to the game origin.
std::string адресСсылки(std::string_view ссылка) {
    // Both link forms get exactly one slash after the origin: "/market/a" is appended as it is,
    // "market/a" gets the slash added.
    if (!ссылка.empty() && ссылка.front() == '/') return Настр().игра + std::string(ссылка);
    return Настр().игра + "/" + std::string(ссылка);
}

}  // namespace

const ОписаниеСцены& ОписаниеСценыРынка() {
    using В = МеткаСцены::Вид;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The minus before кДоКнопки makes the offset point above the price line, the same
    // place купитьЗолото reads as k - кДоКнопки.
    static const ОписаниеСцены о{
        .имя = "Рынок",
        .код = "market",
        .путь = "/market",
        .контроль = std::string(кКонтроль),
        .метки = {МеткаЕсли("цена золота", std::string(кЦенаМетка), В::текст, std::string(кЦенаНачало)),
                  Ниже(МеткаЕсли("купить золото", std::string(кКнопкаНачало), В::ссылка, std::string(кКнопкаНачало),
                                 std::string(кКнопкаКонец)),
                       std::string(кЦенаМетка), -static_cast<int>(кДоКнопки)),
                  МеткаЕсли("минимальная цена через", std::string(кМинЦена), В::время, std::string(кМинЦена))},
    };
    return о;
}

const ЗданиеОпис& ОписаниеРынка() {
    static const ЗданиеОпис о = описание();
    return о;
}

// Prices are matched as text and the silver limits are strict: "1000" is refused at 500000 silver
// and bought at 500001, "5000" needs at least 1000001. A price outside the lists, such as "2000",
// is refused however much silver there is.
bool ЦенаПодходит(std::string_view цена, std::int64_t серебро) {
    if (дешёвая(цена)) return true;
    if (цена == "1000") return серебро > кБогатый;
    if (цена == "5000" || цена == "10000") return серебро > кОченьБогатый;
    return false;
}

Рез<std::shared_ptr<Рынок>> Рынок::Создать(ИБаза* база) {
    if (!база) return Ош("НовРынок(): ИБаза == nil");
    auto уровень = НовСтатПарам("уровень");
    if (!уровень) return Ош("НовРынок(): при создании статистики уровня, ош=\n\t{}", уровень.error().текст);
    return std::make_shared<Рынок>(база, std::move(*уровень));
}

// The base must not be null, which Создать checks before it gets here. Members are initialised in
// the order the class declares them, so сеть_ has to stay declared before здание_, which takes a
// reference to it.
Рынок::Рынок(ИБаза* база, ИСтатПарам уровень)
    : Арена(&база->Бот(), ОписаниеСценыРынка()),
      сеть_(НовАренаСеть(this, Настр().игра + ОписаниеСценыРынка().путь)),
      уровень_(std::move(уровень)),
      здание_(*this, *сеть_, ОписаниеРынка(), [](std::string т) { ПлогСтрока(т); }) {}

Рез<> Рынок::Пуск() {
    Повторять(Контекст(), кПервыйПроход, [сам = shared_from_this()] { return сам->проход(); });
    return {};
}

Задача<std::optional<Длит>> Рынок::проход() {
    co_await Проход();
    co_return кПаузаПрохода;
}

Задача<void> Рынок::Проход() {
    const auto к = Контекст();
    // Stands until an attempt of уровеньОбновить replaces it, so a text from the previous pass
    // cannot reach последнее_.
    итогУровня_ = "уровень не прочитан";
    const bool уровень = co_await Попытки(к, кПопыток, кПаузаПопыток, [this] { return уровеньОбновить(); });
    // A pass cancelled here or at the next two checks leaves последнее_ as it was. An unread
    // level, by contrast, is only logged, and the gold is still bought.
    if (к.Завершён()) co_return;
    if (!уровень)
        Плог("Рынок.пуск(): уровень рынка не прочитан за {} попыток, снова в следующий проход\n", кПопыток);
    co_await ускорениеПровер();
    if (к.Завершён()) co_return;
    co_await проверОжидание();
    if (к.Завершён()) co_return;
    const int куплено = co_await купитьВсё();
    std::string покупки = куплено > 0 ? fmt::format("куплено золота: {}", куплено) : "золото не куплено";
    // The lines now hold the answer to the last successful purchase, so this is the offer at which
    // buying stopped, for example "куплено золота: 3, цена теперь 1000 серебра".
    if (auto цена = ценаИз(СписПолучить().ПерваяС(кЦенаМетка)); !цена.empty())
        покупки += fmt::format(", цена теперь {} серебра", цена);
    if (ошибкаСервера_) покупки += ", ошибка на сервере игры";
    последнее_.Уст(итогУровня_ + "; " + покупки);
}

Задача<bool> Рынок::уровеньОбновить() {
    auto итог = co_await здание_.УровеньИПокупка(Контекст(), уровень_);
    итогУровня_ = std::move(итог.текст);
    co_return итог.прочитан;
}

Задача<void> Рынок::ускорениеПровер() { co_await здание_.УскорениеПровер(); }

std::int64_t Рынок::серебро() {
    auto п = Бот().Ангар().СереброВсего();
    // Without a silver figure the bot counts as having none, which leaves only the cheap prices to
    // buy.
    return п ? п->Получ() : 0;
}

Задача<void> Рынок::проверОжидание() {
    co_await сеть_->Обновить();
    const auto стр = СписПолучить();
    if (auto строка = стр.ПерваяС(кЦенаМетка); !строка.empty()) {
        const auto цена = ценаИз(строка);
        // No countdown is needed for a cheap offer, nor above 1000000 silver, where every price
        // ЦенаПодходит knows is accepted.
        if (дешёвая(цена) || серебро() > кОченьБогатый) co_return;
    }
    std::string_view время;
    if (текст::Вырезать(стр.ПерваяС(кМинЦена), кМинЦена, "", время)) (void)ОбратВремяУст(std::string(время));
}

Задача<Рынок::Покупка> Рынок::купитьЗолото() {
    const auto стр = СписПолучить();
    const long k = стр.Найти(кЦенаМетка);
    if (k < 0) co_return Покупка::хватит;
    const auto цена = ценаИз(стр[static_cast<std::size_t>(k)]);
    if (!ЦенаПодходит(цена, серебро())) co_return Покупка::хватит;
    const auto кнопка = k >= кДоКнопки ? стр[static_cast<std::size_t>(k - кДоКнопки)] : std::string_view{};
    std::string_view ссылка;
    if (!текст::Вырезать(кнопка, кКнопкаНачало, кКнопкаКонец, ссылка)) co_return Покупка::хватит;
    auto ответ = co_await сеть_->Get(адресСсылки(ссылка));
    if (!ответ) {
        Плог("Рынок.купитьЗолото(): при покупке золота за {} серебра, err=\n\t{}\n", цена, ответ.error().текст);
        co_return Покупка::сбой;
    }
    // Checked before СтрОбновить, so the error page does not replace the scene's lines and Проход
    // can still read a price from them.
    if (ответ->ЕстьСтрокаС(кОшибкаСервера)) {
        Плог("Рынок.купитьЗолото(): ошибка на сервере игры при покупке за {} серебра, покупки до следующего прохода\n",
             цена);
        co_return Покупка::ошибкаСервера;
    }
    (void)СтрОбновить(std::move(*ответ));
    co_return Покупка::куплено;
}

Задача<int> Рынок::купитьВсё() {
    const auto к = Контекст();
    // Cleared for each round of purchases, or an error of an earlier pass would be reported again.
    ошибкаСервера_ = false;
    int куплено = 0, сбоев = 0;
    while (!к.Завершён()) {
        const auto п = co_await купитьЗолото();
        if (п == Покупка::хватит) break;
        if (п == Покупка::ошибкаСервера) {
            ошибкаСервера_ = true;
            break;
        }
        // Failures are counted over the whole pass and a purchase between them does not reset the
        // count. With the limit of 20 purchases this allows at most 4 + 19 + 1 = 24 purchase
        // requests in a pass.
        if (п == Покупка::сбой && ++сбоев >= кПопыток) {
            Плог("Рынок.купитьЗолото(): покупка не удалась {} раз, снова в следующий проход\n", кПопыток);
            break;
        }
        // A game that answers a purchase with the same offer again must not be asked forever.
        if (п == Покупка::куплено && ++куплено >= кПокупокЗаПроход) {
            Плог("Рынок.купитьЗолото(): {} покупок за проход, остальные в следующий проход\n", куплено);
            break;
        }
        // Reached after a purchase and after a failure alike, so a retry is also spaced by
        // кПаузаПокупок.
        const bool ждал = co_await Ждать(к, кПаузаПокупок);
        if (!ждал) break;
    }
    co_return куплено;
}

Рез<std::shared_ptr<Рынок>> НовРынок(ИБаза* база) { return Рынок::Создать(база); }

}  // namespace zv
