// A bot's hours of play: what may be written, when they include a moment, and the network
// side's gate that holds every page fetch and login outside them.
#include "types/active_hours.hpp"

#include "fakes.hpp"
#include "net/bot_net.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <ctime>

namespace zv {
namespace {

using ::testing::HasSubstr;

// The local time of the tests is UTC, whatever the machine's.
class ВремяUTC : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) было_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (было_) ::setenv("TZ", было_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // 2024-01-10 at чч:мм UTC, in ms.
    static std::int64_t в(int чч, int мм, int день = 10) {
        return (1704844800LL + (день - 10) * 86400LL + чч * 3600LL + мм * 60LL) * 1000;
    }
    std::optional<std::string> было_;
};

TEST(ЧасыИгры, Разбор) {
    const std::pair<const char*, const char*> верные[] = {
        {"08:30-23:45", "08:30-23:45"},
        {" 08:30-23:45 , 01:00-02:00", "08:30-23:45,01:00-02:00"},
        {"22:00-06:00", "22:00-06:00"},
        {"00:00-24:00", "00:00-24:00"},
        {"", ""},
        {"  ", ""},
    };
    for (const auto& [т, ждём] : верные) {
        auto ч = ЧасыИгры::Разобрать(т);
        ASSERT_TRUE(ч) << т << ": " << ч.error().текст;
        EXPECT_EQ(ч->Текст(), ждём) << т;
        EXPECT_EQ(ч->Всегда(), *ждём == '\0') << т;
    }
    const std::pair<const char*, const char*> неверные[] = {
        {"8:30-23:45", "не в виде ЧЧ:ММ"},   {"08:30", "не в виде ЧЧ:ММ-ЧЧ:ММ"},
        {"25:00-26:00", "нет такого времени"}, {"08:60-09:00", "нет такого времени"},
        {"24:00-01:00", "нет такого времени"}, {"08:30-08:30", "пустое"},
        {"08:30-23:45,", "не в виде ЧЧ:ММ-ЧЧ:ММ"}, {"утро", "не в виде ЧЧ:ММ-ЧЧ:ММ"},
    };
    for (const auto& [т, ош] : неверные) {
        auto ч = ЧасыИгры::Разобрать(т);
        ASSERT_FALSE(ч) << т;
        EXPECT_THAT(ч.error().текст, HasSubstr("часы игры: ")) << т;
        EXPECT_THAT(ч.error().текст, HasSubstr(ош)) << т;
    }
    EXPECT_TRUE(ЧасыИгры::Похоже("08:00-20:00, 01:00-02:00"));
    EXPECT_FALSE(ЧасыИгры::Похоже("Pw-4"));
    EXPECT_FALSE(ЧасыИгры::Похоже("123-456"));
}

TEST_F(ВремяUTC, ВключаютИСледующееОкно) {
    const auto ч = *ЧасыИгры::Разобрать("08:30-23:45,01:00-02:00");
    struct Случай {
        std::int64_t мс;
        bool внутри;
        std::int64_t начало, конец;  // the next window's, when outside
    };
    const Случай случаи[] = {
        {в(7, 0), false, в(8, 30), в(23, 45)},
        {в(8, 29), false, в(8, 30), в(23, 45)},
        {в(8, 30), true, 0, 0},
        {в(23, 44), true, 0, 0},
        {в(23, 45), false, в(1, 0, 11), в(2, 0, 11)},
        {в(1, 30), true, 0, 0},
        {в(2, 0), false, в(8, 30), в(23, 45)},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(ЧасыИгры::ЧасМинута(с.мс));
        EXPECT_EQ(ч.Включают(с.мс), с.внутри);
        if (!с.внутри) EXPECT_EQ(ч.СледующееОкно(с.мс), std::make_pair(с.начало, с.конец));
    }
    // A window past midnight.
    const auto ночь = *ЧасыИгры::Разобрать("22:00-06:00");
    EXPECT_TRUE(ночь.Включают(в(23, 0)));
    EXPECT_TRUE(ночь.Включают(в(5, 59)));
    EXPECT_FALSE(ночь.Включают(в(6, 0)));
    EXPECT_EQ(ночь.СледующееОкно(в(6, 0)), std::make_pair(в(22, 0), в(6, 0, 11)));
    EXPECT_TRUE(ЧасыИгры::Разобрать("")->Включают(в(3, 0)));
}

// Outside its hours a bot's fetches and logins wait, through the clock, until the window opens;
// it shows until when it sleeps; new hours are looked at at once.
TEST_F(ВремяUTC, ЗаслонЖдётОкна) {
    ВиртуальныеЧасы часы;
    // To 07:00 of the next day, UTC.
    const auto сейчас = Часы::СейчасМс();
    const auto день = сейчас - сейчас % 86'400'000;
    Часы::Вперёд(Длит(день + 86'400'000 + 7 * 3'600'000 - сейчас));
    фейк::Бот бот;
    auto сеть = НовЗелБотСеть(&бот);
    сеть->ЧасыУст(std::make_shared<const ЧасыИгры>(*ЧасыИгры::Разобрать("08:30-23:45")));
    std::optional<bool> вЧасах;
    Запустить([](БотСетьВход& с, std::optional<bool>& в) -> Задача<void> { в = co_await с.ЖдатьЧасов(); }(*сеть, вЧасах));
    Часы::Простой();
    EXPECT_FALSE(вЧасах);
    auto снимок = бот.Здоровье().Снимок();
    EXPECT_EQ(снимок.здоровье, ВидЗдоровья::спит);
    EXPECT_EQ(снимок.причина, "спит до 08:30");
    Часы::Вперёд(89min);
    EXPECT_FALSE(вЧасах);
    Часы::Вперёд(1min);
    ASSERT_TRUE(вЧасах);
    EXPECT_TRUE(*вЧасах);
    EXPECT_NE(бот.Здоровье().Снимок().здоровье, ВидЗдоровья::спит);

    // At 23:45 the next wait sleeps till 08:30; hours that include now end it at once.
    Часы::Вперёд(15h + 15min);
    вЧасах.reset();
    Запустить([](БотСетьВход& с, std::optional<bool>& в) -> Задача<void> { в = co_await с.ЖдатьЧасов(); }(*сеть, вЧасах));
    Часы::Простой();
    EXPECT_FALSE(вЧасах);
    EXPECT_EQ(бот.Здоровье().Снимок().причина, "спит до 08:30");
    сеть->ЧасыУст(nullptr);
    Часы::Простой();
    EXPECT_EQ(вЧасах, std::optional<bool>(true));

    // The network's end ends a wait with false.
    сеть->ЧасыУст(std::make_shared<const ЧасыИгры>(*ЧасыИгры::Разобрать("08:30-09:00")));
    вЧасах.reset();
    Запустить([](БотСетьВход& с, std::optional<bool>& в) -> Задача<void> { в = co_await с.ЖдатьЧасов(); }(*сеть, вЧасах));
    Часы::Простой();
    сеть->Отмена();
    Часы::Простой();
    EXPECT_EQ(вЧасах, std::optional<bool>(false));
}

// The repeating pauses vary within their share around the period, and not at all without one.
TEST(Разброс, ВПределахДоли) {
    const Настройки было = Настр();
    СлучайныеСмещенияВкл(true);
    Настройки н = было;
    н.разброс = 0.2;
    НастрУст(н);
    std::set<Длит::rep> разные;
    for (int i = 0; i < 200; ++i) {
        const auto п = Разброс(60s);
        EXPECT_GE(п, 48s);
        EXPECT_LE(п, 72s);
        разные.insert(п.count());
    }
    EXPECT_GT(разные.size(), 50u);
    н.разброс = 0;
    НастрУст(н);
    EXPECT_EQ(Разброс(60s), 60s);
    НастрУст(было);
}

}  // namespace
}  // namespace zv
