// The polygon on a fake page fetcher and the virtual clock: its choice of the weakest
// parameter, the free boost, the active boost and its time, its passes, and the base's look at
// its acceleration.
#include "arena/arena.hpp"
#include "base/polygon.hpp"
#include "fakes.hpp"
#include "web_fakes.hpp"
#include "net/arena_net.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace zv {
namespace {

using фейк::Стр;
using фейк::кТитулБазы;

const std::string кИ = фейк::кИгра;
const std::string кСтраница = кИ + "/polygon";

struct Строка {
    const char* параметр;  // as the page names it
    const char* ключ;      // in the offer's link
};
constexpr Строка кСтроки[] = {{"увеличение прочности", "durability"},
                              {"улучшение точности", "accuracy"},
                              {"усиление атаки", "attack"},
                              {"усиление брони", "armor"}};

std::string Предложение(const char* ключ) {
    return fmt::format("<a class=\"simple-but border\" href=\"polygon?0-1.ILinkListener-boost-{}\"><span><span>"
                       "Получить бесплатно</span></span></a>",
                       ключ);
}

// "/polygon": the four rows, each its name, its size one line below and its offer eight lines
// below; the active boost shows "Активно" nine lines below its row and the time left.
struct Полигонная {
    std::string активно;  // the active boost's row name, or none
    std::string осталось = "00:30:00";
    bool предложения = true;
    Страница Сделать() const {
        std::map<int, std::string> где{{0, "<title>Полигон</title>"}};
        int i = 5;
        for (const auto& с : кСтроки) {
            где[i] = fmt::format("<span class=\"green2\">{}</span>", с.параметр);
            где[i + 1] = "<span class=\"green2\">+12 на 1 ч.</span>";
            if (активно == с.параметр) {
                где[i + 8] = "<span class=\"gray1\">Осталось: " + осталось + "</span>";
                где[i + 9] = "<span>Активно</span>";
            } else if (предложения) {
                где[i + 8] = Предложение(с.ключ);
            }
            i += 12;
        }
        return Стр(где, 60);
    }
};

class ПолигонТест : public ::testing::Test, protected фейк::БотСБазой {
protected:
    void TearDown() override { Стоп(); }
    void Статы(std::int64_t атака, std::int64_t броня, std::int64_t точность, std::int64_t прочность) {
        auto& с = бот.Стата();
        с.Атака()->Уст(атака);
        с.Броня()->Уст(броня);
        с.Точность()->Уст(точность);
        с.Прочность()->Уст(прочность);
    }
    // A built polygon of level 2 with nothing to buy.
    void Построенный(const Полигонная& п) {
        в.страницы[кИ + "/building-upgrade/Polygon"] = Стр({{0, "<title>Полигон</title>"}});
        в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы}, {3, "<span class=\"green2\">Полигон - 2</span><br/>"}});
        в.страницы[кСтраница] = п.Сделать();
        for (const auto& с : кСтроки)
            в.страницы[кИ + "/polygon?0-1.ILinkListener-boost-" + с.ключ] = Стр({{0, "<title>Полигон</title>"}});
    }

    std::shared_ptr<Полигон> п = *НовПолигон(&база);
};

// ---- The weakest parameter ----

struct СлучайПараметра {
    const char* имя;
    std::int64_t атака, броня, точность, прочность;
    const char* ждём;
};
void PrintTo(const СлучайПараметра& с, std::ostream* os) { *os << с.имя; }

class СлабейшийПараметр : public ПолигонТест, public ::testing::WithParamInterface<СлучайПараметра> {};

TEST_P(СлабейшийПараметр, ПоПравилуПолигона) {
    const auto& с = GetParam();
    Статы(с.атака, с.броня, с.точность, с.прочность);
    EXPECT_EQ(п->ВыбратьПараметр(), с.ждём);
}

INSTANTIATE_TEST_SUITE_P(Случаи, СлабейшийПараметр,
                         ::testing::Values(СлучайПараметра{"ТочностьПослеБрони", 10, 8, 8, 9, "точность"},
                                           СлучайПараметра{"ВсеРавны", 7, 7, 7, 7, "точность"},
                                           СлучайПараметра{"АтакаСлабее", 5, 6, 6, 6, "атака"},
                                           СлучайПараметра{"АтакаРавна", 6, 6, 6, 6, "точность"},
                                           СлучайПараметра{"АтакаНеСтрожеПрочности", 3, 4, 5, 3, "прочность"}));

// ---- A pass ----

TEST_F(ПолигонТест, БерётБесплатноеНаСлабейшемИЧитаетАктивное) {
    Статы(100, 90, 80, 70);  // durability is the weakest
    Построенный({});
    фейк::Выполнить(п->ОдинПроход());
    EXPECT_EQ(в.Сколько(кИ + "/polygon?0-1.ILinkListener-boost-durability"), 1u);
    EXPECT_EQ(бот.Стата().Форсаж()->Получ(), 12);
    EXPECT_EQ(п->АренаСостояние().РаботаИмя(), "прочность");
    EXPECT_EQ(п->Уровень()->Получ(), 2);
    // The take's answer is not kept: no active boost yet, so the next pass comes in 5 s.
    EXPECT_EQ(п->ПродуктИмяСейчас(), "");
    EXPECT_EQ(п->ВремяОстат().ПолучМилСек(), 5000);

    // The next pass sees the boost: no offer on its row, the name, size and time read.
    в.запросы.clear();
    Полигонная активна;
    активна.активно = "увеличение прочности";
    в.страницы[кСтраница] = активна.Сделать();
    фейк::Выполнить(п->ОдинПроход());
    EXPECT_EQ(в.запросы, (std::vector<std::string>{кИ + "/building-upgrade/Polygon", кСтраница, кИ + "/buildings"}));
    EXPECT_EQ(п->ПродуктИмяСейчас(), "усиление-прочность");
    EXPECT_EQ(п->ПродуктКолСейчас(), 12);
    EXPECT_EQ(п->ВремяОстат().ПолучМилСек(), 1800000);
    EXPECT_EQ(п->ПродуктВремяСейчас(), "30m0s");
}

TEST_F(ПолигонТест, УровеньПятьРазПодрядБезПаузы) {
    // A "/buildings" without the polygon's level line: five reads, one after another.
    Статы(100, 90, 80, 70);
    Построенный({});
    в.страницы[кИ + "/buildings"] = Стр({{0, кТитулБазы}});
    std::vector<std::int64_t> когда;
    в.обработчик = [&](const std::string& а) -> Рез<Страница> {
        if (а == кИ + "/buildings") когда.push_back(Часы::СейчасМс());
        auto it = в.страницы.find(а);
        if (it == в.страницы.end()) return Ош("404");
        return it->second;
    };
    фейк::Выполнить(п->ОдинПроход());
    ASSERT_EQ(когда.size(), 5u);
    EXPECT_EQ(когда.back(), когда.front());
    EXPECT_EQ(п->Уровень()->Получ(), 0);
}

TEST_F(ПолигонТест, ТолькоБесплатное) {
    // An offer that is not free is left alone; no row for the weakest parameter takes nothing.
    Статы(100, 90, 80, 70);
    Полигонная пп;
    пп.предложения = false;
    Построенный(пп);
    auto стр = пп.Сделать();
    std::vector<std::string> строки(стр.begin(), стр.end());
    строки[5 + 8] = "<a class=\"simple-but border\" href=\"polygon?0-1.ILinkListener-boost-buy\"><span><span>Купить за 5 "
                    "золота</span></span></a>";
    в.страницы[кСтраница] = Страница::ИзСтрок(строки);
    фейк::Выполнить(п->усилениеДобавить());
    EXPECT_EQ(в.запросы, std::vector<std::string>{кСтраница});
    EXPECT_EQ(бот.Стата().Форсаж()->Получ(), 0);
}

TEST_F(ПолигонТест, АктивноБезИзвестногоИмени) {
    ASSERT_TRUE(п->СтрОбновить(Стр({{0, "<title>Полигон</title>"}, {2, "<span>что-то</span>"},
                                    {3, "<span class=\"green2\">+4 на 2 ч.</span>"}, {11, "<span>Активно</span>"}})));
    п->усилениеПровер();
    EXPECT_EQ(п->ПродуктИмяСейчас(), "усиление-");
    EXPECT_EQ(п->ПродуктКолСейчас(), 4);
}

TEST_F(ПолигонТест, ПостройкаСУскорениемКончаетПроходАпгрейдДесятьМинут) {
    const std::string купить = "<a class=\"simple-but border mb5\" href=\"Polygon?0-1.ILinkListener-upgradeLink-link\">";
    const std::string подтв = "<a class=\"simple-but border w50 mXa mb10\" w:id=\"confirmLink\" "
                              "href=\"../building-upgrade/Polygon?0-2.ILinkListener-confirmLink\"><span><span>да, "
                              "подтверждаю</span></span></a>";
    const std::string ускорение = "polygon?0-1.ILinkListener-freeBoostLink";
    Построенный({});
    в.страницы[кИ + "/building-upgrade/Polygon"] = Стр({{2, купить}});
    в.страницы[кИ + "/building-upgrade/Polygon?0-1.ILinkListener-upgradeLink-link"] = Стр({{3, подтв}});
    в.страницы[кИ + "/building-upgrade/Polygon?0-2.ILinkListener-confirmLink"] = Стр({{0, кТитулБазы}});
    // The acceleration is looked for on the arsenal's description line.
    в.страницы[кИ + "/buildings"] =
        Стр({{0, кТитулБазы},
             {1, "<span class=\"green2\">Полигон - 2</span><br/>"},
             {3, "Производит снаряды, ремкомплекты<br/><td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but "
                 "border\" href=\"" +
                     ускорение + "\"><span><span>Ускорение</span></span></a>"}});
    в.страницы[кИ + "/" + ускорение] = Стр({{0, "<title>Полигон</title>"}});
    фейк::Выполнить(п->ОдинПроход());
    EXPECT_EQ(в.Сколько(кИ + "/" + ускорение), 1u);
    EXPECT_EQ(в.Сколько(кСтраница), 0u);  // the pass ended after the acceleration
    EXPECT_EQ(п->АренаСостояние().Состояние(), "режим_апгрейд");
    EXPECT_EQ(п->АренаСостояние().РаботаИмя(), "work");
    EXPECT_EQ(п->ПродуктИмяСейчас(), "апгрейд");
    EXPECT_EQ(п->ВремяОстат().ПолучМилСек(), 1800000);

    // A later pass with the upgrade still the product: ten minutes to the next.
    в.страницы[кИ + "/building-upgrade/Polygon"] = Стр({{0, "<title>Полигон</title>"}});
    Полигонная без;
    без.предложения = false;
    в.страницы[кСтраница] = без.Сделать();
    фейк::Выполнить(п->ОдинПроход());
    EXPECT_EQ(п->ВремяОстат().ПолучМилСек(), 600000);
}

TEST_F(ПолигонТест, ПроходыПоОтсчётуИКонецСБотом) {
    Статы(100, 90, 80, 70);
    Полигонная активна;
    активна.активно = "увеличение прочности";
    активна.осталось = "00:01:00";
    Построенный(активна);
    ASSERT_TRUE(п->Пуск());
    Часы::Вперёд(1s);
    EXPECT_EQ(в.Сколько(кСтраница), 0u);
    Часы::Вперёд(3s);  // the first pass about 2 s after the start
    EXPECT_EQ(в.Сколько(кСтраница), 1u);
    Часы::Вперёд(50s);  // the boost still runs
    EXPECT_EQ(в.Сколько(кСтраница), 1u);
    Часы::Вперёд(20s);
    EXPECT_EQ(в.Сколько(кСтраница), 2u);
    бот.кнт.Отменить();
    Часы::Вперёд(10min);
    EXPECT_EQ(в.Сколько(кСтраница), 2u);
    EXPECT_EQ(п.use_count(), 1);
}

// ---- The base's look at the polygon ----

// A polygon scene whose countdown the test sets to the millisecond.
class СценаПолигона final : public Арена {
public:
    explicit СценаПолигона(ИБот* бот) : Арена(бот, "Полигон", "<title>Полигон</title>") {}
    ИВремяОстат& ВремяОстат() override { return отсчёт; }
    фейк::ВремяОстат отсчёт;
};

struct СлучайУскорения {
    const char* имя;
    std::int64_t мс;
    bool бесплатное;
    const char* состояние;
    std::size_t запросов;
};
void PrintTo(const СлучайУскорения& с, std::ostream* os) { *os << с.имя; }

class УскорениеПолигона : public ::testing::TestWithParam<СлучайУскорения>, protected фейк::БотСБазой {
protected:
    void TearDown() override { Стоп(); }
    std::unique_ptr<ИАренаСеть> сеть = НовАренаСеть(&база, кИ + "/buildings");
    СценаПолигона полигон{&бот};
};

TEST_P(УскорениеПолигона, ТолькоПриТрёхСекундах) {
    const auto& с = GetParam();
    const std::string href = "buildings?0-1.ILinkListener-buildings-3-building-rootBlock-actionPanel-freeBoostLink";
    std::map<int, std::string> где{{0, кТитулБазы}, {2, "Производит усиление танка<br/>"}};
    if (с.бесплатное)
        где[2 + 26] = "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border\" href=\"" + href +
                      "\"><span><span>Ускорение</span></span></a>";
    ASSERT_TRUE(база.СтрОбновить(Стр(где, 40)));
    в.страницы[кИ + "/" + href] = Стр({{0, кТитулБазы}});
    полигон.АренаСостояние().РаботаИмяУст("атака");
    полигон.отсчёт.мс = с.мс;
    фейк::Выполнить(ПроверитьПолигонУсиление(база, *сеть, полигон));
    EXPECT_EQ(полигон.АренаСостояние().Состояние(), с.состояние);
    EXPECT_EQ(полигон.АренаСостояние().РаботаИмя(), с.бесплатное && с.запросов ? "" : "атака");
    EXPECT_EQ(в.запросы.size(), с.запросов);
}

INSTANTIATE_TEST_SUITE_P(Случаи, УскорениеПолигона,
                         ::testing::Values(СлучайУскорения{"Больше3000НичегоНеДелает", 3001, true, "старт", 0},
                                           СлучайУскорения{"Ровно3000Работает", 3000, false, "режим_работа", 0},
                                           СлучайУскорения{"Бесплатное", 0, true, "режим_апгрейд", 1}));

}  // namespace
}  // namespace zv
