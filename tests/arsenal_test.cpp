// The arsenal on a fake page fetcher and the virtual clock: its choice of product, its stock
// refresh, its cycle and its production steps.
#include "arena/arena.hpp"
#include "base/arsenal.hpp"
#include "fakes.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace zv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using фейк::Сколько;
using фейк::Стр;
using фейк::кТитулБазы;

// Drives an arsenal through whole cycles and through its single steps, with pages served from a
// map by address and time moved by hand. A case fills the map or sets the stock counters, runs one
// coroutine-like step through фейк::Выполнить, then checks the requests sent, the counters, the
// scene's state and the logs. Line positions matter throughout, since a button is looked for at a
// fixed distance below its title. The fixture owns the fake worker, the base and the arsenal built
// on that base, and stops them after each case.
const std::string кИ = фейк::кИгра;
const std::string кСтраница = кИ + "/production/Armory";
// Stands on the button's line when nothing can be started, so a step that looks there finds no
// link.
const std::string кЗакрытие = "</div></div></div></div></div></div></div></div>";

// The amount is passed as text, which lets a case offer one that is not a number.
std::string Снаряд(const char* файл, const char* имя, const std::string& кол) {
    return fmt::format("<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/shells/{}.png\" alt=\"{}\" "
                       "title=\"{}\"/> {} &nbsp;&nbsp;</span>",
                       файл, имя, имя, кол);
}
// The repair kits' line differs from the shells': a gif, no alt or title, and no trailing spaces
// after the amount.
std::string Ремки(const std::string& кол) {
    return "<span class=\"nwr\"><img class=\"rico vm\" src=\"/images/shells/repairkit.gif\"/> " + кол + "</span>";
}
std::string Заголовок(const char* имя) { return fmt::format("<span class=\"green2\">{}</span><br/>", имя); }
std::string Кнопка(const std::string& href) {
    return "<a class=\"simple-but border\" href=\"" + href + "\"><span><span>Начать производство</span></span></a>";
}

// The arsenal's page: the four stocks, then each product's title with its button line 10 below
// (a start button, or the closing markup of a busy arsenal).
struct Оружейная {
    // The defaults ask for no repair kits (100 is not below 70) and hold the shells level, which
    // makes armour-piercing the choice.
    std::string фугас = "50", бронебойка = "50", кумулятив = "50", ремка = "100";
    bool кнопки = false;
    // Extra lines by absolute number; they are laid on last and so replace a line already there.
    std::map<int, std::string> ещё;
    Страница Сделать() const {
        std::map<int, std::string> где{{0, "<title>Оружейная</title>"},
                                       {1, Снаряд("HighExplosive", "Фугасный снаряд", фугас)},
                                       {2, Снаряд("ArmorPiercing", "Бронебойный снаряд", бронебойка)},
                                       {3, Снаряд("HollowCharge", "Кумулятивный снаряд", кумулятив)},
                                       {4, Ремки(ремка)}};
        const std::pair<const char*, const char*> продукты[] = {
            {"Ремкомплект", "repairkit"}, {"Фугасный снаряд", "he"}, {"Кумулятивный снаряд", "hc"},
            {"Бронебойный снаряд", "ap"}};
        int i = 10;
        for (const auto& [заголовок, ключ] : продукты) {
            где[i] = Заголовок(заголовок);
            // The link is relative to "/production/", so the request goes to
            // "/production/Armory?..." with the product's key at its end.
            где[i + 10] = кнопки ? Кнопка(std::string("Armory?0-1.ILinkListener-start-") + ключ) : кЗакрытие;
            i += 20;
        }
        for (const auto& [н, т] : ещё) где[н] = т;
        return Стр(где, 100);
    }
};

// Shared by the plain and the parameterised cases. The bot and base come from the base class,
// which C++ constructs before the members, so the base exists when the arsenal is created on it.
class АрсеналТест : public ::testing::Test, protected фейк::БотСБазой {
protected:
    // Runs before the fixture is destroyed, while the arsenal and the base still exist.
    void TearDown() override { Стоп(); }
    std::string Лог() { return а->ВебЛог()->Отладка(); }
    // A built arsenal of level 3 with nothing offered on its purchase page.
    void Построенный(const Оружейная& о = {}) {
        // The level is taken from this title line: "Оружейная - 3" makes it 3.
        в.страницы[кИ + "/buildings"] =
            Стр({{0, кТитулБазы}, {3, "<span class=\"green2\">Оружейная - 3</span><br/>"}}, 40);
        // A purchase page without a purchase link means there is nothing to upgrade.
        в.страницы[кИ + "/building-upgrade/Armory"] = Стр({{0, "<title>Оружейная</title>"}}, 10);
        в.страницы[кСтраница] = о.Сделать();
    }

    std::shared_ptr<Арсенал> а = *Арсенал::Создать(&база);
};

// ---- The product ----

struct СлучайПродукта {
    const char* имя;
    // The rows below are filled by position, so this order matters: repair kits, armour-piercing,
    // high-explosive, shaped charge. It is not the order of the page.
    std::int64_t ремки, бронебойки, фугасы, кумулятивы;
    const char* ждём;
};
// gtest finds this by argument-dependent lookup and prints the name of a case instead of its raw
// bytes.
void PrintTo(const СлучайПродукта& с, std::ostream* os) { *os << с.имя; }

class ВыборПродукта : public АрсеналТест, public ::testing::WithParamInterface<СлучайПродукта> {};

// The choice depends on the counters alone, so no page is prepared.
TEST_P(ВыборПродукта, ПоЗапасам) {
    const auto& с = GetParam();
    а->Ремки()->Уст(с.ремки);
    а->Бронебойки()->Уст(с.бронебойки);
    а->Фугасы()->Уст(с.фугасы);
    а->Кумулятивы()->Уст(с.кумулятивы);
    EXPECT_EQ(а->ВыбратьПродукт(), с.ждём);
}

// The limit is strict: 69 repair kits ask for more, 70 move on to the shells. Three equal stocks
// of 10 go to armour-piercing. With 30, 20 and 25 the high-explosive shells, at 20, are chosen.
INSTANTIATE_TEST_SUITE_P(
    Случаи, ВыборПродукта,
    ::testing::Values(СлучайПродукта{"РемкиНиже70", 69, 0, 0, 0, "ремки"},
                      СлучайПродукта{"РавныеЗапасыБронебойки", 70, 10, 10, 10, "бронебойки"},
                      СлучайПродукта{"ФугасыНиже", 80, 30, 20, 25, "фугасы"},
                      // Not the lowest stock: the shaped charge is compared with the high-explosive.
                      СлучайПродукта{"КумулятивыНижеФугасов", 70, 5, 10, 7, "кумулятивы"}));

// ---- Stock refresh ----

TEST_F(АрсеналТест, КумулятивНеЧислоОбновляетПервыеДваИЦиклИдётДальше) {
    Оружейная о;
    о.фугас = "12";
    о.бронебойка = "13";
    // Not a number, so the refresh stops at the third stock. The two read before it are stored;
    // the repair kits, read after it, are not.
    о.кумулятив = "1 4";
    о.ремка = "15";
    о.кнопки = true;
    Построенный(о);
    // Values that differ from the page's, so an untouched counter is recognisable: the repair kits
    // must stay 8 and not become the page's 15.
    а->Кумулятивы()->Уст(7);
    а->Ремки()->Уст(8);
    в.страницы[кИ + "/production/Armory?0-1.ILinkListener-start-repairkit"] = Стр({{0, "ok"}});
    фейк::Выполнить(а->ОдинЦикл());
    EXPECT_EQ(а->Фугасы()->Получ(), 12);
    EXPECT_EQ(а->Бронебойки()->Получ(), 13);
    EXPECT_EQ(а->Кумулятивы()->Получ(), 7);
    EXPECT_EQ(а->Ремки()->Получ(), 8);
    const auto л = Лог();
    // The stocks read before the failure are logged as usual; the failure itself appears once
    // more, wrapped by the cycle.
    EXPECT_THAT(л, HasSubstr("Арсенал.СтатаОбновить(): бронебойки=13\n"));
    EXPECT_THAT(л, HasSubstr("пуск(): при обновлении статы, ош=\n\tАрсенал.СтатаОбновить(): kumul(1 4) not number, "
                             "err=\n\tparsing \"1 4\": invalid syntax\n"));
    // The cycle went on to make: repair kits (8, below 70) were started, and the state says so.
    EXPECT_EQ(в.Сколько(кИ + "/production/Armory?0-1.ILinkListener-start-repairkit"), 1u);
    EXPECT_EQ(а->АренаСостояние().Состояние(), "ремки");
    EXPECT_EQ(а->ПродуктИмяСейчас(), "ремки");
}

// ---- Upgrade ----

TEST_F(АрсеналТест, АпгрейдБезПредложенияОднаПокупкаСекундаИБезПодтверждения) {
    в.страницы[кИ + "/building-upgrade/Armory"] = Стр({{0, "<title>Оружейная</title>"}});
    // Time is read from the virtual clock, so the pauses measured here cost no real waiting.
    const auto начало = Часы::СейчасМс();
    фейк::Выполнить(а->ЗданиеАрсенала().Проапгрейдить(а->КонтекстЗадачи()));
    EXPECT_EQ(в.запросы, std::vector<std::string>{кИ + "/building-upgrade/Armory"});
    // At least a second passes even though there was nothing to buy.
    EXPECT_GE(Часы::СейчасМс() - начало, 1000);
    // Both the purchase and the confirmation step report that there is nothing to do, and the log
    // ends with the latter.
    EXPECT_THAT(Лог(), ::testing::ContainsRegex("проапгрейдить\\(\\): не надо\n\n\\S+ \\S+ Арсенал\\.проапгрейдить\\(\\)"
                                                "\\.фнПодтверждение\\(\\): не надо\n$"));
}

TEST_F(АрсеналТест, АпгрейдКаждаяПопыткаСчитается) {
    // The purchase never goes through: five counted attempts, each told to the process log.
    const std::string купить = "<a class=\"simple-but border mb5\" href=\"Armory?0-1.ILinkListener-upgradeLink-link\">";
    в.страницы[кИ + "/building-upgrade/Armory"] = Стр({{0, "<title>Оружейная</title>"}, {4, купить}});
    // The answer to the click shows the purchase link again, which is what marks the attempt as
    // failed.
    в.страницы[кИ + "/building-upgrade/Armory?0-1.ILinkListener-upgradeLink-link"] = Стр({{2, купить}});
    ::testing::internal::CaptureStderr();
    фейк::Выполнить(а->ЗданиеАрсенала().Проапгрейдить(а->КонтекстЗадачи()));
    // Ends the capture and returns what the process log wrote to stderr, so it has to come after
    // the run.
    const auto плог = ::testing::internal::GetCapturedStderr();
    // The purchase page is opened anew for each attempt, so its count is the number of attempts.
    EXPECT_EQ(в.Сколько(кИ + "/building-upgrade/Armory"), 5u);
    // The message carries the clicked link and the answer's line that still offers the purchase.
    EXPECT_EQ(Сколько(плог, "Арсенал.проапгрейдить().фнКупить(): покупка оружейкине прошла\n\tlink=" + кИ +
                                "/building-upgrade/Armory?0-1.ILinkListener-upgradeLink-link\n\tстр=\n\t" + купить),
              5u);
    // The failed attempts go to the process log and stay out of the arsenal's own web log.
    EXPECT_THAT(Лог(), Not(HasSubstr("покупка оружейкине прошла")));
}

// ---- Build ----

TEST_F(АрсеналТест, ПостройкаПоСтрокеУровняАрсенала) {
    // The build button leads to the purchase page, where the purchase link is then followed.
    const std::string кнопка = "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" "
                               "href=\"building-upgrade/Armory\"><span><span>Построить</span></span></a></td>";
    в.страницы[кИ + "/buildings"] =
        Стр({{0, кТитулБазы}, {3, "<span class=\"green2\">Арсенал - 0</span><br/>"}, {20, кнопка}});
    в.страницы[кИ + "/building-upgrade/Armory"] =
        Стр({{3, "<a class=\"simple-but border mb5\" href=\"Armory?0-1.ILinkListener-upgradeLink-link\">"}});
    в.страницы[кИ + "/building-upgrade/Armory?0-1.ILinkListener-upgradeLink-link"] = Стр({{0, кТитулБазы}});
    // A level the page does not show, so the 0 checked below must have been read from the page.
    а->Уровень()->Уст(9);
    EXPECT_TRUE(фейк::Выполнить(а->ЗданиеАрсенала().Построить(а->Уровень().get())));
    EXPECT_EQ(а->Уровень()->Получ(), 0);
    EXPECT_EQ(в.Сколько(кИ + "/building-upgrade/Armory?0-1.ILinkListener-upgradeLink-link"), 1u);
    EXPECT_THAT(Лог(), HasSubstr("Арсенал.построить(): ок\n"));

    // Without that line the arsenal stands: nothing to build, whatever else the page offers.
    в.запросы.clear();
    в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы}, {20, кнопка}});
    EXPECT_TRUE(фейк::Выполнить(а->ЗданиеАрсенала().Построить(а->Уровень().get())));
    EXPECT_EQ(в.запросы.size(), 1u);
}

// ---- Collect ----

TEST_F(АрсеналТест, ЗабираетСоСвоейСтраницы) {
    const std::string href = "production/Armory?0-1.ILinkListener-takeProductionLink";
    Оружейная о;
    о.ещё = {{90, "<span class=\"green2\">Моя амуниция</span>"},
             {90 + 17, "<a class=\"simple-but border\" href=\"" + href + "\"><span><span>Забрать</span></span></a>"}};
    // Collecting works on the lines the scene already holds, so the page is put in directly rather
    // than fetched.
    ASSERT_TRUE(а->СтрОбновить(о.Сделать()));
    Оружейная после;
    // A stock the first page does not have; finding it afterwards proves that the answer to the
    // click replaced the scene's lines.
    после.ремка = "110";
    в.страницы[кИ + "/" + href] = после.Сделать();
    const auto начало = Часы::СейчасМс();
    EXPECT_TRUE(фейк::Выполнить(а->Забрать()));
    // Collecting takes at least 100 ms on the virtual clock.
    EXPECT_GE(Часы::СейчасМс() - начало, 100);
    EXPECT_TRUE(а->СписПолучить().ЕстьСтрокаС(Ремки("110")));

    // Nothing to collect 17 lines below: no request.
    о.ещё.erase(90 + 17);
    ASSERT_TRUE(а->СтрОбновить(о.Сделать()));
    в.запросы.clear();
    // Without the button the result is false and no request is made.
    EXPECT_FALSE(фейк::Выполнить(а->Забрать()));
    EXPECT_TRUE(в.запросы.empty());
}

// ---- Production steps ----

struct СлучайШага {
    const char* имя;
    std::int64_t ремки;     // 100: the shells' rule picks armour-piercing
    const char* кнопка;     // the line 10 below the product's title
    // Requests other than reads of the arsenal's own page.
    std::size_t кликов;
};
void PrintTo(const СлучайШага& с, std::ostream* os) { *os << с.имя; }

class ШагПроизводства : public АрсеналТест, public ::testing::WithParamInterface<СлучайШага> {};

TEST_P(ШагПроизводства, КнопкаИлиНичего) {
    const auto& с = GetParam();
    Оружейная о;
    о.ремка = std::to_string(с.ремки);
    auto стр = о.Сделать();
    // The lines are copied out so that one of them can be exchanged before the page is put
    // together again.
    std::vector<std::string> строки(стр.begin(), стр.end());
    // The button's line for the chosen product: title 10 plus 10 for repair kits, title 70 plus 10
    // for armour-piercing.
    const int кнопка = с.ремки < 70 ? 20 : 80;
    строки[кнопка] = с.кнопка;
    в.страницы[кСтраница] = Страница::ИзСтрок(строки);
    // Replaces the lookup by address: the arsenal's page is served as prepared, and whatever else
    // is requested counts as a click and gets a plain answer.
    в.обработчик = [&](const std::string& адрес) -> Рез<Страница> {
        if (адрес == кСтраница) return в.страницы[кСтраница];
        return Стр({{0, "начато"}});
    };
    а->Ремки()->Уст(с.ремки);
    // The lowest shell stock, so with 100 repair kits the choice falls on armour-piercing.
    а->Бронебойки()->Уст(5);
    а->Фугасы()->Уст(50);
    а->Кумулятивы()->Уст(50);
    фейк::Выполнить(а->Сделать());
    // Reads of the arsenal's page are subtracted because their number is not what this case fixes.
    EXPECT_EQ(в.запросы.size() - в.Сколько(кСтраница), с.кликов);
    // The state changes to the product when its start was clicked; without a click it remains
    // "старт".
    EXPECT_EQ(а->АренаСостояние().Состояние(), с.кликов ? (с.ремки < 70 ? "ремки" : "бронебойки") : "старт");
}

// Closing markup and a text without a link both count as no button, so neither leads to a request.
INSTANTIATE_TEST_SUITE_P(
    Случаи, ШагПроизводства,
    ::testing::Values(
        СлучайШага{"РемкиКнопка", 10, "<a class=\"simple-but border\" href=\"Armory?0-1.ILinkListener-start-rk\"><span><span>"
                                      "Начать производство</span></span></a>", 1},
        СлучайШага{"РемкиЗанято", 10, "</div></div></div></div></div></div></div></div>", 0},
        СлучайШага{"БронебойкиКнопка", 100, "<a class=\"simple-but border\" href=\"Armory?0-4.ILinkListener-start-ap\">"
                                            "<span><span>Начать производство</span></span></a>", 1},
        СлучайШага{"БронебойкиБезСсылки", 100, "<span class=\"gray1\">Идёт производство</span>", 0}));

TEST_F(АрсеналТест, ШагБезЗаголовкаПятьПопытокСекундуВрозь) {
    // The repair-kit step reads the page anew each time: a page without its title fails five
    // times, a second apart, and then the cycle is done with it.
    в.страницы[кСтраница] = Стр({{0, "<title>Оружейная</title>"}, {1, Ремки("3")}}, 30);
    // 3 is below 70, so the repair-kit step is the one that runs.
    а->Ремки()->Уст(3);
    const auto начало = Часы::СейчасМс();
    фейк::Выполнить(а->Сделать());
    // One read of the page comes before the step, then one for each of its five attempts.
    EXPECT_EQ(в.Сколько(кСтраница), 1u + 5u);
    // Five attempts have four pauses of 1000 ms between them, hence at least 4000 ms.
    EXPECT_GE(Часы::СейчасМс() - начало, 4000);
    EXPECT_LT(Часы::СейчасМс() - начало, 6000);
}

// ---- The cycle and the task ----

TEST_F(АрсеналТест, ЦиклБезДелСчитаетЗапросы) {
    Построенный();
    фейк::Выполнить(а->ОдинЦикл());
    // A copy, taken before the log is cleared for the second cycle.
    const auto первый = в.запросы;
    в.запросы.clear();
    фейк::Выполнить(а->ОдинЦикл());
    // Printed for information; the checks below do not depend on it.
    std::printf("[ запросы ] цикл арсенала без дел: первый %zu, следующие %zu (%s)\n", первый.size(),
                в.запросы.size(), fmt::format("{}", fmt::join(в.запросы, " ")).c_str());
    // The first cycle also looks for something to build.
    EXPECT_EQ(первый.size(), 5u);
    // The purchase page, the buildings page for the level, then the arsenal's page twice: for the
    // stock refresh and for the make step.
    EXPECT_EQ(в.запросы, (std::vector<std::string>{кИ + "/building-upgrade/Armory", кИ + "/buildings", кСтраница,
                                                   кСтраница}));
    // The first cycle found the arsenal standing, which switches the search off. That is why "не
    // надо" for building appears once in the log of two cycles.
    EXPECT_FALSE(а->НадоСтроить());
    EXPECT_EQ(а->Уровень()->Получ(), 3);
    const auto л = Лог();
    EXPECT_EQ(Сколько(л, "Арсенал.пуск().фнРабота()\n"), 2u);
    EXPECT_EQ(Сколько(л, "Арсенал.построить(): не надо\n"), 1u);
    EXPECT_THAT(л, HasSubstr("Арсенал.уровеньОбновить(): уровень=3\n"));
    // The choice is recorded although no button allowed a start: 50 of each shell is a tie, and
    // 100 repair kits are enough.
    EXPECT_EQ(а->ПродуктИмяСейчас(), "бронебойки");
}

TEST_F(АрсеналТест, ЦиклыНеЧащеМинутыИКончаютсяСБазой) {
    Построенный();
    а->Запуск();
    Часы::Вперёд(59s);
    EXPECT_EQ(в.Сколько(кСтраница), 2u);  // one cycle: the stock refresh and the make step
    // 59 s and 3 s make 62 s, just past the minute, so exactly one more cycle with its two reads
    // has run.
    Часы::Вперёд(3s);
    EXPECT_EQ(в.Сколько(кСтраница), 4u);
    // The task hangs on the base's context, so cancelling the base ends it without a call to the
    // arsenal.
    база.Отмена();
    Часы::Вперёд(10min);
    EXPECT_EQ(в.Сколько(кСтраница), 4u);
    EXPECT_EQ(а.use_count(), 1);  // the task has let go of the arsenal
}

// ---- The base's look at the arsenal ----

struct СлучайРежима {
    const char* имя;
    std::string строка;
    const char* ждём;
};
void PrintTo(const СлучайРежима& с, std::ostream* os) { *os << с.имя; }

class РежимАрсенала : public АрсеналТест, public ::testing::WithParamInterface<СлучайРежима> {};

TEST_P(РежимАрсенала, ПерваяКартинкаНаБазе) {
    const auto& с = GetParam();
    АрсеналРежимПроверить(Стр({{0, кТитулБазы}, {5, с.строка}, {9, "<img src=\"/images/shells/repairkit.gif\"/>"}}),
                          *а);
    EXPECT_EQ(а->АренаСостояние().Состояние(), с.ждём);
}

// Within one line the position of a picture does not decide: the armour-piercing one comes first
// in the text, yet the shaped charge is taken.
INSTANTIATE_TEST_SUITE_P(
    Случаи, РежимАрсенала,
    ::testing::Values(
        СлучайРежима{"ДвеКартинкиВОднойСтроке",
                     "<img src=\"/images/shells/ArmorPiercing.png\"/><img src=\"/images/shells/HollowCharge.png\"/>",
                     "кумулятивы"},
        СлучайРежима{"Фугасы", "<img src=\"/images/shells/HighExplosive.png\"/>", "фугасы"},
        СлучайРежима{"ПерваяСтрокаСКартинкой", "без картинок", "ремки"}));

}  // namespace
}  // namespace zv
