// The countdown and the remaining-time parser, on the virtual clock.
#include "arena/arena.hpp"
#include "arena/scene_loop.hpp"
#include "fakes.hpp"
#include "runtime/sync.hpp"

#include <gtest/gtest.h>

namespace zv {
namespace {

class ВремОбратТест : public ::testing::Test {
protected:
    // Drains the queue and tells how many signals were waiting.
    int принятьВсе() {
        int n = 0;
        while (в->КаналСиг().ПопробоватьПринять()) ++n;
        return n;
    }
    void TearDown() override {
        бот.Закончить();
        Часы::Вперёд(2s);  // the ticker sees its context end and closes
    }
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    АренаКонтекст сцена{&бот, "Тест"};
    std::shared_ptr<ВремОбрат> в = ВремОбрат::НовВремОбрат(&сцена, 5ms);
};

TEST_F(ВремОбратТест, МинутаСигналитЧерез60сИПотомКаждые60с) {
    ASSERT_TRUE(в->Уст("01:00"));
    EXPECT_EQ(в->ПолучМилСек(), 60000);
    EXPECT_EQ(в->String(), "1m0s");
    Часы::Вперёд(30s);
    EXPECT_EQ(в->ПолучМилСек(), 30000);
    EXPECT_EQ(в->String(), "30s");
    Часы::Вперёд(29s);
    EXPECT_EQ(принятьВсе(), 0);
    Часы::Вперёд(1s);
    EXPECT_EQ(принятьВсе(), 1);
    EXPECT_EQ(в->ПолучМилСек(), 0);
    for (int круг = 0; круг < 3; ++круг) {
        Часы::Вперёд(59s);
        EXPECT_EQ(принятьВсе(), 0) << круг;
        Часы::Вперёд(1s);
        EXPECT_EQ(принятьВсе(), 1) << круг;
    }
}

TEST_F(ВремОбратТест, НоваяСценаСигналитЧерезСекундуИЖдётПриПолнойОчереди) {
    EXPECT_EQ(в->String(), "0s");
    Часы::Вперёд(1s);
    EXPECT_EQ(в->КаналСиг().Размер(), 1u);
    // With period 0 it signals every second; a full queue makes the ticker wait.
    Часы::Вперёд(10s);
    EXPECT_EQ(в->КаналСиг().Размер(), 2u);
    EXPECT_EQ(принятьВсе(), 2);
    Часы::Простой();  // the waiting ticker puts its signal in
    EXPECT_EQ(принятьВсе(), 1);
}

TEST_F(ВремОбратТест, СбросДаётСигналНаСледующемШагеИСохраняетПериод) {
    ASSERT_TRUE(в->Уст("01:00"));
    Часы::Вперёд(10s);
    EXPECT_EQ(принятьВсе(), 0);
    в->Сброс();
    EXPECT_EQ(в->ПолучМилСек(), 0);
    EXPECT_EQ(в->Парсер().ПолучМилСек(), 60000u);
    EXPECT_EQ(в->Парсер().String(), "00:00:00");
    Часы::Вперёд(1s);
    EXPECT_EQ(принятьВсе(), 1);
    Часы::Вперёд(59s);
    EXPECT_EQ(принятьВсе(), 0);
    Часы::Вперёд(1s);
    EXPECT_EQ(принятьВсе(), 1);
}

TEST_F(ВремОбратТест, СтроковыйВидОстатка) {
    ASSERT_TRUE(в->Уст("1:02:03"));
    EXPECT_EQ(в->String(), "1h2m3s");
    EXPECT_EQ(в->Парсер().String(), "01:02:03");
    Часы::Вперёд(1s);
    EXPECT_EQ(в->String(), "1h2m2s");
    ASSERT_TRUE(в->Уст("59"));
    EXPECT_EQ(в->String(), "59s");
}

TEST_F(ВремОбратТест, СтопЗакрываетОчередьДажеКогдаТикерЖдётМеста) {
    bool закрытаДляПолучателя = false;
    Часы::Вперёд(3s);  // two signals wait, the third is being sent
    ASSERT_EQ(в->КаналСиг().Размер(), 2u);
    EXPECT_TRUE(в->Работает());
    в->Стоп();
    Часы::Простой();
    EXPECT_FALSE(в->Работает());
    EXPECT_TRUE(в->КаналСиг().Закрыта());
    // The signals already queued are still handed out, then the receiver sees the end.
    Запустить([](ОчередьСиг& о, bool& конец) -> Задача<void> {
        for (;;) {
            const auto с = co_await о.Принять();  // not as the loop condition: GCC 12 miscompiles it
            if (!с) break;
        }
        конец = true;
    }(в->КаналСиг(), закрытаДляПолучателя));
    Часы::Простой();
    EXPECT_TRUE(закрытаДляПолучателя);
}

TEST_F(ВремОбратТест, КонецКонтекстаБотаЗакрываетОчередьСразу) {
    ASSERT_TRUE(в->Уст("01:00"));
    Часы::Простой();  // the timer waits for its deadline
    бот.Закончить();
    EXPECT_FALSE(в->Работает());
    EXPECT_TRUE(в->КаналСиг().Закрыта());
    Часы::Вперёд(2min);
    EXPECT_EQ(в->КаналСиг().Размер(), 0u);  // nothing is sent after the end
}

// A deadline set while a signal waits for room in a full queue is kept, not overwritten by
// the period of the signal that was waiting.
TEST_F(ВремОбратТест, НовыйСрокПриПолнойОчередиНеТеряется) {
    ASSERT_TRUE(в->Уст("00:00:01"));
    Часы::Вперёд(3s);  // two signals queued, the third waits for room
    ASSERT_EQ(в->КаналСиг().Размер(), 2u);
    ASSERT_TRUE(в->Уст("00:02:00"));
    EXPECT_EQ(принятьВсе(), 2);
    Часы::Простой();  // the waiting signal goes in
    EXPECT_EQ(принятьВсе(), 1);
    Часы::Вперёд(119s);
    EXPECT_EQ(принятьВсе(), 0);  // not a second after the waiting one: two minutes after the new deadline
    Часы::Вперёд(1s);
    EXPECT_EQ(принятьВсе(), 1);
}

// One timer, no ticking: an hour's countdown wakes the loop for its signals only.
TEST_F(ВремОбратТест, ЧасовойОтсчётНеТикает) {
    ASSERT_TRUE(в->Уст("01:00:00"));
    Часы::Вперёд(30min);
    EXPECT_EQ(в->String(), "30m0s");
    EXPECT_EQ(принятьВсе(), 0);
    Часы::Вперёд(30min);
    EXPECT_EQ(принятьВсе(), 1);
    // A new deadline while the timer waits for the old one is taken at once.
    ASSERT_TRUE(в->Уст("00:00:10"));
    Часы::Вперёд(10s);
    EXPECT_EQ(принятьВсе(), 1);
}

// A countdown its scene let go of runs on its waits alone, and is freed once its context ends,
// whether it waits for its deadline or for room in the queue.
TEST_F(ВремОбратТест, ОтпущенныйЖивётДоКонцаКонтекста) {
    for (const bool полная : {false, true}) {
        АренаКонтекст своя{&бот, "Своя"};
        auto о = ВремОбрат::НовВремОбрат(&своя, 5ms);
        std::weak_ptr<ВремОбрат> слабый = о;
        ASSERT_TRUE(о->Уст(полная ? "00:00:01" : "01:00"));
        auto& канал = о->КаналСиг();
        о.reset();
        Часы::Вперёд(полная ? 5s : 61s);
        ASSERT_FALSE(слабый.expired());
        EXPECT_EQ(канал.Размер(), полная ? 2u : 1u);
        своя.Отмена();
        Часы::Простой();
        EXPECT_TRUE(слабый.expired()) << полная;
    }
}

// ---- A scene's loop on its countdown ----

// Each pass sets the countdown (or not) and answers its pause; the passes come as the pause's
// wait on the countdown says, and no task is left while the loop waits.
TEST_F(ВремОбратТест, ЦиклСценыПоОтсчёту) {
    using З = ПаузаСцены::Затем;
    struct {
        const char* имя;
        const char* отсчёт;  // set by every pass; nullptr: never set (a signal every second)
        ПаузаСцены пауза;
        std::vector<std::int64_t> проходы;  // ms after the start, in the first 16 s
    } const случаи[] = {
        {"до конца после наименьшей паузы", "10", {3s, З::доКонца}, {0, 10000}},
        {"наименьшая пауза дольше отсчёта", "02", {5s, З::доКонца}, {0, 5000, 10000, 15000}},
        {"сигнал после паузы", "05", {2s, З::сигнал}, {0, 5000, 10000, 15000}},
        {"сигнал, пришедший до конца, не ждут снова", "03", {0ms, З::доКонцаИлиСигнал}, {0, 3000, 6000, 9000, 12000, 15000}},
        {"без отсчёта следующий сигнал", nullptr, {0ms, З::доКонцаИлиСигнал},
         {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 13000, 14000, 15000}},
    };
    for (const auto& с : случаи) {
        АренаКонтекст своя{&бот, "Своя"};
        auto о = ВремОбрат::НовВремОбрат(&своя, 5ms);
        const auto старт = Часы::СейчасМс();
        std::vector<std::int64_t> проходы;
        const auto задачДо = ЖивыхЗадач();
        ПовторятьСцену(своя.Контекст(), *о, {}, [&]() -> Задача<std::optional<ПаузаСцены>> {
            проходы.push_back(Часы::СейчасМс() - старт);
            if (с.отсчёт) EXPECT_TRUE(о->Уст(с.отсчёт));
            co_return с.пауза;
        });
        Часы::Вперёд(15500ms);
        EXPECT_EQ(проходы, с.проходы) << с.имя;
        EXPECT_EQ(ЖивыхЗадач(), задачДо) << с.имя;
        своя.Отмена();
        Часы::Вперёд(30s);
        EXPECT_EQ(проходы.size(), с.проходы.size()) << с.имя;
    }
}

// A countdown that ends (its scene stopped it) ends a loop waiting for its signal; a loop
// waiting for its end waits out the time it had left.
TEST_F(ВремОбратТест, ЦиклСценыПослеКонцаОтсчёта) {
    for (const auto затем : {ПаузаСцены::Затем::сигнал, ПаузаСцены::Затем::доКонца}) {
        АренаКонтекст своя{&бот, "Своя"};
        auto о = ВремОбрат::НовВремОбрат(&своя, 5ms);
        int проходов = 0;
        ПовторятьСцену(бот.Контекст(), *о, {}, [&]() -> Задача<std::optional<ПаузаСцены>> {
            ++проходов;
            EXPECT_TRUE(о->Уст("10"));
            co_return ПаузаСцены{0ms, затем};
        });
        Часы::Вперёд(2s);
        о->Стоп();
        Часы::Вперёд(7s);
        EXPECT_EQ(проходов, 1);
        Часы::Вперёд(2s);
        EXPECT_EQ(проходов, затем == ПаузаСцены::Затем::сигнал ? 1 : 2);
        своя.Отмена();
    }
}

// ---- The parser, through the countdown's Уст ----

struct СлучайВремени {
    const char* имя;
    const char* текст;
    std::uint64_t мс;     // on success
    const char* ошибка;   // the parser's error text, or nullptr
};

const СлучайВремени кСлучаи[] = {
    {"HoursMinutesSeconds", "00:00:05", 5000, nullptr},
    {"SecondsOnly", "5", 5000, nullptr},
    {"OneDigitHours", "1:02:03", 3723000, nullptr},
    {"Minute", "01:00", 60000, nullptr},
    {"LeadingPlus", "+7", 7000, nullptr},
    {"ManyHours", "100:00:00", 360000000, nullptr},
    {"SixtySeconds", "00:60", 0,
     "ПарсерВремя.Уст().фнМинУст(): при установке секунд, ош=\n\t"
     "ПарсерВремя.Уст().фнСекУст(): при установке секунд, ош=\n\t"
     "ПарсерСекунд.Уст(): при внутренней установке, ош=\n\t"
     "ПарсерСекунд.уст(): секунды(60) не в диапазоне 0..60"},
    {"FourParts", "1:2:3:4", 0, "ПарсерВремя.Уст(): сбойная строка времени(\"1:2:3:4\")"},
    {"Empty", "", 0, "CountTime.Set(): val is empty"},
    {"MinusOne", "-1", 0,
     "ПарсерВремя.Уст().фнСекУст(): при установке секунд, ош=\n\t"
     "ПарсерСекунд.Уст(): при внутренней установке, ош=\n\t"
     "ПарсерСекунд.уст(): секунды(18446744073709551615) не в диапазоне 0..60"},
    {"SecondsNotNumber", "1 0", 0,
     "ПарсерВремя.Уст().фнСекУст(): при установке секунд, ош=\n\t"
     "ПарсерСекунд.Уст(): секунды(1 0) не число, ош=\n\tparsing \"1 0\": invalid syntax"},
    {"MinutesNotNumber", "x:00", 0,
     "ПарсерВремя.Уст().фнМинУст(): при установке минут, ош=\n\t"
     "ПарсерМинут.Parse(): минуты(x) не число, err=parsing \"x\": invalid syntax"},
    {"MinutesOutOfRange", "1:60:00", 0,
     "ПарсерВремя.Уст().фнЧасУст(): при установке минут, ош=\n\t"
     "ПарсерМинут.Parse(): in internal set, err=\n\t"
     "ПарсерМинут.set(): минуты не в диапазоне(60) 0..60"},
    {"HoursBelowZero", "-1:00:00", 0,
     "ПарсерВремя.Уст().фнЧасУст(): при установке часов, ош=\n\t"
     "ПарсерЧас.Уст(): часы(\"-1\") меньше нуля, err=\n\t%!w(<nil>)"},
};

class ПарсерВремяТест : public ::testing::TestWithParam<СлучайВремени> {};

TEST_P(ПарсерВремяТест, Уст) {
    const auto& с = GetParam();
    ВремОбрат в(Контекст::Фон().Дочерний());  // no tasks: only Уст is exercised
    ASSERT_TRUE(в.Уст("00:10"));
    auto р = в.Уст(с.текст);
    if (!с.ошибка) {
        ASSERT_TRUE(р) << р.error().текст;
        EXPECT_EQ(в.ПолучМилСек(), static_cast<std::int64_t>(с.мс));
        EXPECT_EQ(в.Парсер().ПолучМилСек(), с.мс);
        return;
    }
    ASSERT_FALSE(р);
    EXPECT_EQ(р.error().текст, std::string("ВремОбрат(): ошибка при установке времени, ош=\n\t") + с.ошибка);
    // A refused text keeps the previous period and remaining time.
    EXPECT_EQ(в.Парсер().ПолучМилСек(), 10000u);
    EXPECT_EQ(в.ПолучМилСек(), 10000);
}

INSTANTIATE_TEST_SUITE_P(Тексты, ПарсерВремяТест, ::testing::ValuesIn(кСлучаи),
                         [](const auto& и) { return std::string(и.param.имя); });

TEST(ПарсерЧасти, ЧисловыеУстановщикиДержатГраницы) {
    ПарсерЧас ч;
    ПарсерМинут м;
    ПарсерСекунд с;
    EXPECT_TRUE(ч.УстЧас(1000));
    EXPECT_EQ(ч.ПолучМилСек(), 3600000000u);
    EXPECT_EQ(ч.УстЧас(-2).error().текст,
              "ПарсерЧас.УстЧас(): in internal set hour(-2), err=\n\tПарсерЧас.уст(): часы(-2) меньше нуля");
    EXPECT_TRUE(м.УстМин(59));
    EXPECT_EQ(м.String(), "59");
    EXPECT_EQ(м.УстМин(60).error().текст,
              "ПарсерМинут.Set(): in internal set, err=\n\tПарсерМинут.set(): минуты не в диапазоне(60) 0..60");
    EXPECT_EQ(м.Получ(), 59u);
    EXPECT_TRUE(с.УстСек(7));
    EXPECT_EQ(с.String(), "07");
    EXPECT_EQ(с.УстСек(60).error().текст,
              "ПарсерСекунд.Уст(): при установке числа секунд, ош=\n\t"
              "ПарсерСекунд.уст(): секунды(60) не в диапазоне 0..60");
    с.Сброс();
    EXPECT_EQ(с.Получ(), 0u);
}

}  // namespace
}  // namespace zv
