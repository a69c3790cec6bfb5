// The missions on the fake page fetcher and the virtual clock: the eleven checks, their
// offsets and order, and the task.
#include "angar/missions.hpp"
#include "fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::ElementsAreArray;
using фейк::Стр;

const std::string кИ = фейк::кИгра;
const std::string кТитул = "<title>Миссии</title>";
const std::string кСтраница = кИ + "/missions/";

std::string Ссылка(int i) { return "?0-1.ILinkListener-missions-cc-" + std::to_string(i) + "-c-awardLink"; }
std::string Награда(int i) {
    return "<a class=\"simple-but border\" href=\"" + Ссылка(i) + "\"><span><span>Получить награду</span></span></a>";
}

class МиссииТест : public фейк::СБотомТест {
protected:
    std::size_t сколько(int i) { return в.Сколько(кСтраница + Ссылка(i)); }
    std::shared_ptr<Миссии> м = *НовМиссии(&бот);
};

// Each mission's award counts only at its own distance below its text.
class СмещенияМиссий : public МиссииТест, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(СмещенияМиссий, НаградаНаСвоёмРасстоянии) {
    const auto& миссия = Миссии::Таблица()[GetParam()];
    SCOPED_TRACE(std::string(миссия.имя));
    for (long сдвиг : {-1L, 0L, 1L}) {
        const int ниже = static_cast<int>(миссия.ниже) + static_cast<int>(сдвиг);
        в.запросы.clear();
        ASSERT_TRUE(м->СтрОбновить(Стр({{0, кТитул}, {10, std::string(миссия.текст)}, {10 + ниже, Награда(4)}, {60, ""}})));
        в.страницы[кСтраница + Ссылка(4)] = Стр({{0, кТитул}});
        фейк::Выполнить(м->проверитьМиссию(миссия));
        EXPECT_EQ(сколько(4), сдвиг == 0 ? 1u : 0u) << ниже;
    }
}

INSTANTIATE_TEST_SUITE_P(Все, СмещенияМиссий, ::testing::Range<std::size_t>(0, 10));

TEST(ТаблицаМиссий, СмещенияИМетки) {
    const auto& т = Миссии::Таблица();
    ASSERT_EQ(т.size(), 10u);
    for (const auto& м : т) {
        const bool шесть = м.текст == "Победи 6 раз подряд<br/>", топливо = м.текст == "Получи топливо в дивизии<br/>";
        EXPECT_EQ(м.ниже, шесть ? 25u : топливо ? 19u : 23u) << м.имя;
        EXPECT_EQ(м.метка, топливо ? ">Получить награду</" : ">Получить награду<") << м.имя;
    }
    EXPECT_EQ(т[2].текст, "Проведи 5 боев<br/>");
}

TEST_F(МиссииТест, ТекстДваждыСудитсяПоПервой) {
    const std::string текст = "Проведи 5 боев<br/>";
    const auto& миссия = Миссии::Таблица()[2];
    в.страницы[кСтраница + Ссылка(4)] = Стр({{0, кТитул}});
    // Only the second text has its award below it: nothing.
    ASSERT_TRUE(м->СтрОбновить(Стр({{0, кТитул}, {10, текст}, {50, текст}, {73, Награда(4)}, {90, ""}})));
    фейк::Выполнить(м->проверитьМиссию(миссия));
    EXPECT_EQ(сколько(4), 0u);
    // The first has it: claimed.
    ASSERT_TRUE(м->СтрОбновить(Стр({{0, кТитул}, {10, текст}, {33, Награда(4)}, {50, текст}, {90, ""}})));
    фейк::Выполнить(м->проверитьМиссию(миссия));
    EXPECT_EQ(сколько(4), 1u);
}

TEST_F(МиссииТест, МиссияУКонцаСтраницыПропущена) {
    // 23 lines after the text would be line 33; the page ends at 32.
    ASSERT_TRUE(м->СтрОбновить(Стр({{0, кТитул}, {10, "Проведи 5 боев<br/>"}, {32, Награда(4)}})));
    фейк::Выполнить(м->проверитьМиссию(Миссии::Таблица()[2]));
    EXPECT_TRUE(в.запросы.empty());
}

// All eleven in their order, each on the lines the previous one left: a claim answers the
// page without that award (and the ones before it), so every award is claimed once.
TEST_F(МиссииТест, ОдинадцатьПроверокПоПорядку) {
    const auto& т = Миссии::Таблица();
    // The awards of the defence battle (when защита) and of the missions from сМиссии on.
    auto страница = [&](bool защита, std::size_t сМиссии) {
        std::map<int, std::string> где{{0, кТитул}};
        if (защита) где[2] = Награда(0);
        for (std::size_t i = 0; i < т.size(); ++i) {
            const int строка = 40 + static_cast<int>(i) * 30;
            где[строка] = std::string(т[i].текст);
            if (i >= сМиссии) где[строка + static_cast<int>(т[i].ниже)] = Награда(static_cast<int>(i) + 1);
        }
        где[40 + 30 * static_cast<int>(т.size())] = "</html>";
        return Стр(где);
    };
    в.страницы[кСтраница] = страница(true, 0);
    в.страницы[кСтраница + Ссылка(0)] = страница(false, 0);
    for (std::size_t i = 0; i < т.size(); ++i)
        в.страницы[кСтраница + Ссылка(static_cast<int>(i) + 1)] = страница(false, i + 1);
    фейк::Выполнить(м->проверНаграда());
    std::vector<std::string> ждём = {кСтраница};
    for (std::size_t i = 0; i <= т.size(); ++i) ждём.push_back(кСтраница + Ссылка(static_cast<int>(i)));
    EXPECT_THAT(в.запросы, ElementsAreArray(ждём));
}

TEST_F(МиссииТест, ЗадачаРазВМинутуИКонецСБотом) {
    в.страницы[кСтраница] = Стр({{0, кТитул}});
    м->Пуск();
    Часы::Вперёд(4900ms);
    EXPECT_EQ(в.Сколько(кСтраница), 0u);
    Часы::Вперёд(200ms);
    EXPECT_EQ(в.Сколько(кСтраница), 1u);
    Часы::Вперёд(120s);
    EXPECT_EQ(в.Сколько(кСтраница), 3u);
    бот.Закончить();
    Часы::Вперёд(1h);
    EXPECT_EQ(в.Сколько(кСтраница), 3u);
}

TEST_F(МиссииТест, ОтменаВПервыеПятьСекунд) {
    в.страницы[кСтраница] = Стр({{0, кТитул}});
    м->Пуск();
    Часы::Вперёд(2s);
    бот.Закончить();
    Часы::Вперёд(1h);
    EXPECT_TRUE(в.запросы.empty());
}

}  // namespace
}  // namespace zv
