// The masters battle on the fake page fetcher and the virtual clock: its countdown from the
// page and its task.
#include "angar/masters.hpp"
#include "fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::HasSubstr;
using фейк::Стр;

const std::string кИ = фейк::кИгра;
const std::string кЗаголовок = "<span class=\"green2\"><img src=\"/images/icons/pvp.png\"/> Битва мастеров </span>";

Страница СтраницаPvp(const std::string& время) {
    return Стр({{0, "<title>Битвы</title>"}, {3, кЗаголовок}, {6, "<div>Обновление через: " + время + "</div>"}});
}

class БитваТест : public фейк::СБотомТест {
protected:
    std::shared_ptr<БитваМастеров> б = НовБитваМастеров(&бот);
};

TEST_F(БитваТест, ОтсчётИзСтроки) {
    struct {
        const char* хвост;
        std::int64_t мс;  // the countdown afterwards
        bool предупреждение;
    } const случаи[] = {
        {"1:02:03 (в 15:00)", 3723000, false},
        {"00:05:00", 300000, false},     // no " (": the rest of the line
        {"1:2:3:4 (в 15:00)", 300000, true},  // refused: the countdown stays
    };
    for (const auto& с : случаи) {
        // The time runs to the end of the line after the marker; the page line closes there.
        ASSERT_TRUE(б->СтрОбновить(Стр({{0, кЗаголовок}, {2, std::string("Обновление через: ") + с.хвост}})));
        ::testing::internal::CaptureStderr();
        б->findTimeCount();
        const auto лог = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), с.мс) << с.хвост;
        EXPECT_EQ(лог.find("WARN BatMas.findTimeCount(): при установке времени ожидания битвы мастеров(1:2:3:4)\n\terr="
                           "Арена.ОбратВремяУст(): ош=") != std::string::npos,
                  с.предупреждение)
            << лог;
    }
    // A page without the text leaves the countdown as it was.
    ASSERT_TRUE(б->СтрОбновить(Стр({{0, кЗаголовок}, {2, "<div>Битва идёт</div>"}})));
    б->findTimeCount();
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 300000);
}

// Run's pass finds no lines (no countdown) and loads the page; the task's next pass, after a
// signal, sets the countdown from that page and loads it again.
TEST_F(БитваТест, ПервыйПроходТолькоГрузитСтраницу) {
    в.страницы[кИ + "/pvp"] = СтраницаPvp("1:02:03 (в 15:00)");
    auto р = фейк::Выполнить(б->Run());
    ASSERT_TRUE(р);
    EXPECT_EQ(в.Сколько(кИ + "/pvp"), 1u);
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 0);
    EXPECT_TRUE(б->СписПолучить().ЕстьСтрокаС("Обновление через: "));
    Часы::Вперёд(11s);  // the 10 s wait, then the signal of the unset countdown
    EXPECT_EQ(в.Сколько(кИ + "/pvp"), 2u);
    EXPECT_GT(б->ВремяОстат().ПолучМилСек(), 3700000);
}

TEST_F(БитваТест, ОтменаВоВремяОжиданияСигнала) {
    в.страницы[кИ + "/pvp"] = СтраницаPvp("1:02:03 (в 15:00)");
    ASSERT_TRUE(фейк::Выполнить(б->Run()));
    Часы::Вперёд(40s);  // the stale signals of the unset countdown are taken; it now waits an hour
    const auto до = в.Сколько(кИ + "/pvp");
    бот.Закончить();
    Часы::Вперёд(2h);
    EXPECT_EQ(в.Сколько(кИ + "/pvp"), до);
}

TEST_F(БитваТест, СтраницаБезТекстаЖдётСледующегоСигнала) {
    в.страницы[кИ + "/pvp"] = Стр({{0, кЗаголовок}});
    ASSERT_TRUE(фейк::Выполнить(б->Run()));
    Часы::Вперёд(65s);
    // With no time on the page the countdown keeps signalling every second: one pass per 10 s wait.
    const auto n = в.Сколько(кИ + "/pvp");
    EXPECT_GE(n, 6u);
    EXPECT_LE(n, 8u);
    EXPECT_EQ(б->ВремяОстат().ПолучМилСек(), 0);
}

}  // namespace
}  // namespace zv
