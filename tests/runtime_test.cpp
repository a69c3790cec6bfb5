// The runtime on the virtual clock: contexts, sleeps, the signal queue, the async mutex.
#include "runtime/alarm_wheel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/pace.hpp"
#include "runtime/sync.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zv {
namespace {

TEST(Контекст, ОтменаРодителяЗавершаетДетей) {
    ВиртуальныеЧасы вч;
    auto корень = Контекст::Фон().Дочерний();
    auto ребёнок = корень.Дочерний();
    auto внук = ребёнок.Дочерний();
    bool ждалЗавершения = false;
    Запустить([](Контекст в, bool& флаг) -> Задача<void> {
        co_await в.Done();
        флаг = true;
    }(внук, ждалЗавершения));
    Часы::Простой();
    EXPECT_FALSE(ждалЗавершения);
    корень.Отменить();
    Часы::Простой();
    EXPECT_TRUE(ребёнок.Завершён());
    EXPECT_TRUE(внук.Завершён());
    EXPECT_TRUE(ждалЗавершения);
    EXPECT_FALSE(Контекст::Фон().Завершён());
    // A child of an ended context is born ended.
    EXPECT_TRUE(корень.Дочерний().Завершён());
}

// Children leave their parent as they are freed, in any order, even while the parent ends: a
// child's end may free a sibling that has not ended yet.
TEST(Контекст, ДетиУходятВЛюбомПорядке) {
    ВиртуальныеЧасы вч;
    auto родитель = Контекст::Фон().Дочерний();
    std::vector<std::optional<Контекст>> дети;
    for (int i = 0; i < 5; ++i) дети.emplace_back(родитель.Дочерний());
    дети[2].reset();
    дети[0].reset();
    int концов = 0;
    auto п1 = дети[1]->ПриОтмене([&] { ++концов; });
    auto п4 = дети[4]->ПриОтмене([&] { ++концов; дети[3].reset(); дети[1].reset(); });
    auto внук = дети[4]->Дочерний();
    родитель.Отменить();
    EXPECT_EQ(концов, 2);
    EXPECT_TRUE(внук.Завершён());
    EXPECT_FALSE(дети[3].has_value());
    дети.clear();
    EXPECT_TRUE(родитель.Дочерний().Завершён());
}

TEST(Контекст, ОтменаРебёнкаНеТрогаетРодителя) {
    ВиртуальныеЧасы вч;
    auto родитель = Контекст::Фон().Дочерний();
    auto ребёнок = родитель.Дочерний();
    ребёнок.Отменить();
    EXPECT_FALSE(родитель.Завершён());
}

// Subscriptions are nodes of the context's list: a moved one still fires, an ended one does
// not, and a call may end other subscriptions of the same context.
TEST(Контекст, ПодпискиЖивутСвоимиУзлами) {
    auto к = Контекст::Фон().Дочерний();
    std::vector<std::string> вызовы;
    auto первая = к.ПриОтмене([&] { вызовы.push_back("первая"); });
    Контекст::Подписка перенесённая;
    {
        auto временная = к.ПриОтмене([&] { вызовы.push_back("перенесённая"); });
        перенесённая = std::move(временная);
    }
    { auto ушедшая = к.ПриОтмене([&] { вызовы.push_back("ушедшая"); }); }
    auto снимаемая = std::make_unique<Контекст::Подписка>(к.ПриОтмене([&] { вызовы.push_back("снятая"); }));
    auto снимающая = к.ПриОтмене([&] {
        вызовы.push_back("снимающая");
        снимаемая.reset();
    });
    к.Отменить();
    EXPECT_EQ(вызовы, (std::vector<std::string>{"снимающая", "перенесённая", "первая"}));
    к.Отменить();
    EXPECT_EQ(вызовы.size(), 3u);
    bool сразу = false;
    auto поздняя = к.ПриОтмене([&] { сразу = true; });
    EXPECT_TRUE(сразу);
}

TEST(Контекст, ЛимитВремениЗавершаетКонтекст) {
    ВиртуальныеЧасы вч;
    auto к = Контекст::Фон().СЛимитом(10s);
    Часы::Вперёд(9999ms);
    EXPECT_FALSE(к.Завершён());
    Часы::Вперёд(1ms);
    EXPECT_TRUE(к.Завершён());
}

TEST(Сон, СпатьНеПрерываетсяАЖдатьПрерывается) {
    ВиртуальныеЧасы вч;
    auto к = Контекст::Фон().Дочерний();
    int спал = 0;
    std::optional<bool> ждал;
    Запустить([](Контекст к, int& спал) -> Задача<void> {
        co_await Спать(100s);
        спал = 1;
    }(к, спал));
    Запустить([](Контекст к, std::optional<bool>& ждал) -> Задача<void> {
        ждал = co_await Ждать(к, 100s);
    }(к, ждал));
    Часы::Вперёд(50s);
    к.Отменить();
    Часы::Простой();
    ASSERT_TRUE(ждал.has_value());
    EXPECT_FALSE(*ждал);
    EXPECT_EQ(спал, 0);
    Часы::Вперёд(50s);
    EXPECT_EQ(спал, 1);
}

// Waits on the loop's clock end on a whole step: never sooner than asked, never later by more than
// a millisecond, or 20 ms of the game's time where the clock runs faster.
TEST(Сон, СрокНаШаге) {
    using std::chrono::microseconds, std::chrono::nanoseconds;
    const std::chrono::steady_clock::time_point ноль{};
    struct Случай {
        nanoseconds срок;
        double масштаб;
        nanoseconds ждём;
    };
    for (const auto& [срок, масштаб, ждём] : std::initializer_list<Случай>{
             {nanoseconds(5'000'000), 1, nanoseconds(5'000'000)},   // already on a step
             {nanoseconds(5'000'001), 1, nanoseconds(6'000'000)},   // just after: the next step
             {nanoseconds(5'999'999), 1, nanoseconds(6'000'000)},
             {nanoseconds(5'000'001), 20, nanoseconds(6'000'000)},  // 20 ms of the game is 1 ms
             {nanoseconds(5'000'001), 1000, nanoseconds(5'020'000)},  // 20 ms of the game: 20 µs
             {nanoseconds(5'000'001), 1e12, nanoseconds(5'000'001)},  // a step too small: as it is
         }) {
        const auto т = СрокНаШаге(ноль + срок, масштаб);
        EXPECT_EQ(т - ноль, ждём) << срок.count() << " ns at scale " << масштаб;
        EXPECT_GE(т - ноль, срок);
    }
}

// The wheel of alarms against a plain list of deadlines: alarms from a tick to beyond the top
// level's reach, taken off, set again from inside a call, and sweeps of every length. Each call
// runs at the first sweep that reaches its tick, in the order of the ticks, and the wheel never
// asks to be looked at later than the next tick due.
TEST(КолесоСроков, КакСписокСроков) {
    for (const std::int64_t разброс : {std::int64_t{300}, std::int64_t{1} << 16, std::int64_t{1} << 40}) {
        std::mt19937_64 г(static_cast<std::uint64_t>(разброс));
        const std::int64_t начало = 1'000'003;
        КолесоСроков к(начало);
        std::vector<УзелСрока> узлы(200);
        std::map<std::size_t, std::int64_t> ждут;  // node: its tick
        std::vector<std::pair<std::size_t, std::int64_t>> сработали;
        std::int64_t сейчас = начало;
        std::function<void(std::size_t, std::int64_t)> поставить = [&](std::size_t и, std::int64_t срок) {
            ждут[и] = std::max(срок, к.Текущий() + 1);
            к.Поставить(узлы[и], срок, [&, и] {
                сработали.emplace_back(и, к.Текущий());
                ASSERT_EQ(ждут.at(и), к.Текущий()) << и;
                ждут.erase(и);
                // Every third call sets its node again, within the spread.
                if (и % 3 == 0) поставить(и, к.Текущий() + 1 + static_cast<std::int64_t>(г() % static_cast<std::uint64_t>(разброс)));
            });
        };
        for (int шаг = 0; шаг < 20'000; ++шаг) {
            const auto и = static_cast<std::size_t>(г() % узлы.size());
            switch (г() % 4) {
            case 0:
            case 1: поставить(и, сейчас + static_cast<std::int64_t>(г() % static_cast<std::uint64_t>(разброс)) - 5); break;
            case 2:
                к.Снять(узлы[и]);
                ждут.erase(и);
                break;
            case 3: {
                if (const auto б = к.Ближайший()) {
                    ASSERT_FALSE(ждут.empty());
                    std::int64_t первый = INT64_MAX;
                    for (const auto& [_, т] : ждут) первый = std::min(первый, т);
                    ASSERT_LE(*б, первый);
                    ASSERT_GT(*б, к.Текущий());
                    // Up to the tick asked for, or a random way on.
                    сейчас = г() % 2 ? *б : сейчас + static_cast<std::int64_t>(г() % static_cast<std::uint64_t>(разброс / 4 + 2));
                } else {
                    ASSERT_TRUE(ждут.empty());
                    сейчас += 7;
                }
                сработали.clear();
                к.Собрать(сейчас);
                for (std::size_t i = 1; i < сработали.size(); ++i) ASSERT_LE(сработали[i - 1].second, сработали[i].second);
                for (const auto& [_, т] : ждут) ASSERT_GT(т, сейчас);
                break;
            }
            }
            ASSERT_EQ(к.Всего(), ждут.size());
        }
        for (auto& у : узлы) к.Снять(у);
        EXPECT_TRUE(к.Пусто());
        EXPECT_FALSE(к.Ближайший());
    }
}

// Ticks of another length (the clock's scale changed): every alarm keeps its time.
TEST(КолесоСроков, ПереводНаДругиеТики) {
    КолесоСроков к(100);
    УзелСрока а, б;
    std::vector<std::string> порядок;
    к.Поставить(а, 150, [&] { порядок.push_back("а"); });
    к.Поставить(б, 5000, [&] { порядок.push_back("б"); });
    к.Перевести(1000, [](std::int64_t т) { return т * 10; });  // ticks ten times shorter
    к.Собрать(1499);
    EXPECT_TRUE(порядок.empty());
    к.Собрать(1500);
    EXPECT_EQ(порядок, (std::vector<std::string>{"а"}));
    к.Собрать(50'000);
    EXPECT_EQ(порядок, (std::vector<std::string>{"а", "б"}));
}

TEST(Сон, ЖдатьДоКонцаДаётИстину) {
    ВиртуальныеЧасы вч;
    std::optional<bool> ждал;
    auto старт = Часы::СейчасМс();
    Запустить([](std::optional<bool>& ждал) -> Задача<void> {
        ждал = co_await Ждать(Контекст::Фон(), 60s);
    }(ждал));
    Часы::Вперёд(59s);
    EXPECT_FALSE(ждал.has_value());
    Часы::Вперёд(1s);
    ASSERT_TRUE(ждал.has_value());
    EXPECT_TRUE(*ждал);
    EXPECT_EQ(Часы::СейчасМс() - старт, 60000);
}

TEST(ОчередьСиг, ПолнаяОчередьЗаставляетОтправителяЖдать) {
    ВиртуальныеЧасы вч;
    ОчередьСиг о(2);
    int отправлено = 0;
    Запустить([](ОчередьСиг& о, int& n) -> Задача<void> {
        for (int i = 1; i <= 3; ++i) {
            co_await о.Послать(i);
            n = i;
        }
    }(о, отправлено));
    Часы::Простой();
    EXPECT_EQ(отправлено, 2);
    EXPECT_EQ(о.ПопробоватьПринять(), 1);
    Часы::Простой();
    EXPECT_EQ(отправлено, 3);
    EXPECT_EQ(о.ПопробоватьПринять(), 2);
    EXPECT_EQ(о.ПопробоватьПринять(), 3);
    EXPECT_EQ(о.ПопробоватьПринять(), std::nullopt);
}

TEST(ОчередьСиг, ЗакрытиеБудитВсехПолучателей) {
    ВиртуальныеЧасы вч;
    ОчередьСиг о(2);
    std::vector<std::optional<int>> получено;
    for (int i = 0; i < 3; ++i)
        Запустить([](ОчередьСиг& о, std::vector<std::optional<int>>& п) -> Задача<void> {
            п.push_back(co_await о.Принять());
        }(о, получено));
    Часы::Простой();
    EXPECT_TRUE(получено.empty());
    о.Закрыть();
    Часы::Простой();
    ASSERT_EQ(получено.size(), 3u);
    for (auto& з : получено) EXPECT_EQ(з, std::nullopt);
}

// Whatever the capacity (kept inside the queue or in a buffer of its own), values come out in
// their order across the wrap of the ring, and a full queue refuses without waiting.
TEST(ОчередьСиг, ПорядокПриЛюбойЁмкости) {
    for (std::size_t ёмкость : {1u, 2u, 4u, 5u, 32u}) {
        ОчередьСиг о(ёмкость);
        int след = 0, ждём = 0;
        for (int круг = 0; круг < 3; ++круг) {
            while (о.ПопробоватьПослать(след)) ++след;
            EXPECT_EQ(о.Размер(), ёмкость);
            for (std::size_t i = 0; i < (ёмкость + 1) / 2; ++i) EXPECT_EQ(о.ПопробоватьПринять(), ждём++) << ёмкость;
        }
        while (auto з = о.ПопробоватьПринять()) EXPECT_EQ(*з, ждём++) << ёмкость;
        EXPECT_EQ(ждём, след);
    }
}

// A receiver whose context ends leaves the queue's list: the next value stays for whoever
// takes it, and closing wakes the senders still waiting.
TEST(ОчередьСиг, УшедшийПолучательНеЗабираетЗначение) {
    ВиртуальныеЧасы вч;
    ОчередьСиг о(1);
    auto к = Контекст::Фон().Дочерний();
    std::optional<std::optional<int>> ушедший;
    Запустить([](ОчередьСиг& о, Контекст к, std::optional<std::optional<int>>& р) -> Задача<void> {
        р = co_await о.Принять(к);
    }(о, к, ушедший));
    Часы::Простой();
    к.Отменить();
    Часы::Простой();
    ASSERT_TRUE(ушедший.has_value());
    EXPECT_EQ(*ушедший, std::nullopt);
    EXPECT_TRUE(о.ПопробоватьПослать(7));
    std::vector<bool> послано;
    for (int i = 0; i < 2; ++i)
        Запустить([](ОчередьСиг& о, std::vector<bool>& п) -> Задача<void> {
            п.push_back(co_await о.Послать(8));
        }(о, послано));
    Часы::Простой();
    EXPECT_TRUE(послано.empty());
    EXPECT_EQ(о.ПопробоватьПринять(), 7);
    Часы::Простой();
    EXPECT_EQ(послано, (std::vector<bool>{true}));
    о.Закрыть();
    Часы::Простой();
    EXPECT_EQ(послано, (std::vector<bool>{true, false}));
}

// A receiver without a task is called after the step a value comes in, the parked receivers
// served first; at once when a value waits; on close; never once it is dropped.
TEST(ОчередьСиг, ПолучательБезЗадачи) {
    ВиртуальныеЧасы вч;
    ОчередьСиг о(2);
    std::vector<std::string> было;
    auto вызов = [&] { было.push_back(о.Закрыта() ? "закрыта" : std::to_string(о.ПопробоватьПринять().value_or(-1))); };
    о.ПриЗначении(вызов);
    Часы::Простой();
    EXPECT_TRUE(было.empty());
    EXPECT_TRUE(о.ПопробоватьПослать(1));
    EXPECT_TRUE(было.empty());  // after the sender's step, not inside it
    Часы::Простой();
    EXPECT_EQ(было, (std::vector<std::string>{"1"}));
    // A parked receiver takes the next value; the one without a task waits for the one after.
    std::optional<int> парковый;
    Запустить([](ОчередьСиг& о, std::optional<int>& р) -> Задача<void> { р = co_await о.Принять(); }(о, парковый));
    Часы::Простой();
    о.ПриЗначении(вызов);
    EXPECT_TRUE(о.ПопробоватьПослать(2));
    Часы::Простой();
    EXPECT_EQ(парковый, 2);
    EXPECT_EQ(было.size(), 1u);
    EXPECT_TRUE(о.ПопробоватьПослать(3));
    Часы::Простой();
    EXPECT_EQ(было, (std::vector<std::string>{"1", "3"}));
    // A value already there: called at once (after the step); a dropped one is never called.
    EXPECT_TRUE(о.ПопробоватьПослать(4));
    о.ПриЗначении(вызов);
    Часы::Простой();
    EXPECT_EQ(было.back(), "4");
    о.ПриЗначении(вызов);
    о.ПриЗначении(nullptr);
    EXPECT_TRUE(о.ПопробоватьПослать(5));
    Часы::Простой();
    EXPECT_EQ(было.size(), 3u);
    EXPECT_EQ(о.ПопробоватьПринять(), 5);
    о.ПриЗначении(вызов);
    о.Закрыть();
    Часы::Простой();
    EXPECT_EQ(было.back(), "закрыта");
}

TEST(АсинхМьютекс, ОдинВладелецПоОчереди) {
    ВиртуальныеЧасы вч;
    АсинхМьютекс м;
    std::vector<std::string> порядок;
    auto работа = [](АсинхМьютекс& м, std::vector<std::string>& п, std::string имя) -> Задача<void> {
        auto замок = co_await м.Захватить();
        п.push_back(имя + "+");
        co_await Спать(1s);
        п.push_back(имя + "-");
    };
    Запустить(работа(м, порядок, "a"));
    Запустить(работа(м, порядок, "b"));
    Запустить(работа(м, порядок, "c"));
    Часы::Вперёд(5s);
    EXPECT_EQ(порядок, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_FALSE(м.Занят());
}

// Two places: the third waits its turn, first come first served; a waiter whose context ends
// leaves the line without a place and takes nobody's turn; fewer places hold back the next.
TEST(АсинхСемафор, МестаПоОчередиИОтменаВОчереди) {
    ВиртуальныеЧасы вч;
    АсинхСемафор с(2);
    std::vector<std::string> порядок;
    auto работа = [](АсинхСемафор& с, std::vector<std::string>& п, std::string имя, Контекст к) -> Задача<void> {
        auto место = co_await с.Занять(к);
        if (!место) {
            п.push_back(имя + "x");
            co_return;
        }
        п.push_back(имя + "+");
        co_await Спать(1s);
        п.push_back(имя + "-");
    };
    const auto фон = Контекст::Фон();
    const auto отменён = фон.Дочерний();
    Запустить(работа(с, порядок, "a", фон));
    Запустить(работа(с, порядок, "b", фон));
    Запустить(работа(с, порядок, "c", отменён));
    Запустить(работа(с, порядок, "d", фон));
    Часы::Простой();
    EXPECT_EQ(с.Занято(), 2u);
    отменён.Отменить();
    Часы::Простой();
    Часы::Вперёд(1500ms);
    EXPECT_EQ(порядок, (std::vector<std::string>{"a+", "b+", "cx", "a-", "d+", "b-"}));
    с.Мест(0);
    Запустить(работа(с, порядок, "e", фон));
    Часы::Вперёд(5s);
    EXPECT_EQ(порядок.back(), "d-");  // e waits: no place left
    EXPECT_EQ(с.Занято(), 0u);
    с.Мест(1);
    Часы::Вперёд(5s);
    EXPECT_EQ(порядок.back(), "e-");
    EXPECT_EQ(с.Занято(), 0u);
}

// The first step after the first pause, then after each pause the step answers; no task while
// it waits; an answer of nothing or the end of the context ends it.
TEST(Повторять, ШагиПоПаузамБезЗадачиВОжидании) {
    ВиртуальныеЧасы вч;
    std::vector<std::int64_t> когда;
    const auto старт = Часы::СейчасМс();
    const auto к = Контекст::Фон().Дочерний();
    const auto задачДо = ЖивыхЗадач();
    Повторять(к, 5s, [&]() -> Задача<std::optional<Длит>> {
        когда.push_back((Часы::СейчасМс() - старт) / 1000);
        co_await Спать(1s);  // a step may wait inside
        co_return когда.size() < 3 ? std::optional<Длит>(60s) : std::optional<Длит>(10s);
    });
    Часы::Вперёд(4s);
    EXPECT_TRUE(когда.empty());
    EXPECT_EQ(ЖивыхЗадач(), задачДо);
    Часы::Вперёд(2s);
    EXPECT_EQ(когда, (std::vector<std::int64_t>{5}));
    Часы::Вперёд(1s);
    EXPECT_EQ(ЖивыхЗадач(), задачДо);  // the step is over; the pause holds no task
    Часы::Вперёд(200s);
    EXPECT_EQ(когда, (std::vector<std::int64_t>{5, 66, 127, 138, 149, 160, 171, 182, 193, 204}));
    к.Отменить();
    Часы::Вперёд(100s);
    EXPECT_EQ(когда.size(), 10u);
    // Nothing as the answer ends the loop.
    int шагов = 0;
    Повторять(Контекст::Фон(), 1s, [&]() -> Задача<std::optional<Длит>> {
        ++шагов;
        co_return std::nullopt;
    });
    Часы::Вперёд(10s);
    EXPECT_EQ(шагов, 1);
}

// While the loop lags nobody goes; once it keeps up, the waiters go in their order, a
// growing number each look, and one whose context ended leaves the line.
TEST(Черёд, ПриОтставанииПоОчереди) {
    ВиртуальныеЧасы вч;
    Черёд ч;
    EXPECT_TRUE(ч.Сразу());
    constexpr auto порог = Черёд::кПорог;
    ч.Замер(порог * 3);
    EXPECT_TRUE(ч.Отстаёт());
    EXPECT_FALSE(ч.Сразу());
    std::vector<int> пошли;
    auto проход = [](Черёд& ч, std::vector<int>& п, int номер, Контекст к) -> Задача<void> {
        if (!ч.Сразу()) {
            const bool дождался = co_await ч.Встать(к);
            if (!дождался) {
                п.push_back(-номер);
                co_return;
            }
        }
        п.push_back(номер);
    };
    const auto фон = Контекст::Фон();
    const auto ушёл = фон.Дочерний();
    for (int i = 1; i <= 200; ++i) Запустить(проход(ч, пошли, i, i == 3 ? ушёл : фон));
    Часы::Простой();
    EXPECT_EQ(ч.Ждут(), 200u);
    ушёл.Отменить();
    Часы::Простой();
    EXPECT_EQ(пошли, std::vector<int>{-3});
    ч.Замер(порог * 2);  // still lagging: nobody goes
    Часы::Простой();
    EXPECT_EQ(ч.Ждут(), 199u);
    ч.Замер(порог);  // keeping up: the first ones go (a quarter of the first quota, two lags on)
    Часы::Простой();
    EXPECT_EQ(пошли.size(), 1u + 16u);
    EXPECT_EQ(пошли[1], 1);
    EXPECT_EQ(пошли[2], 2);
    EXPECT_EQ(пошли[3], 4);
    EXPECT_FALSE(ч.Сразу());  // a newcomer queues behind the ones waiting
    ч.Замер(порог / 4);  // room to spare: twice as many the next look, and so on
    Часы::Простой();
    EXPECT_EQ(пошли.size(), 1u + 16u + 32u);
    ч.Замер(порог / 4);
    Часы::Простой();
    EXPECT_EQ(пошли.size(), 1u + 16u + 32u + 64u);
    ч.Замер(порог / 4);  // no more than 64 a look: a burst let go at once comes back as a wave
    Часы::Простой();
    EXPECT_EQ(пошли.size(), 1u + 16u + 32u + 64u + 64u);
    ч.Замер(порог / 4);
    Часы::Простой();
    EXPECT_EQ(пошли.size(), 200u);
    EXPECT_TRUE(std::is_sorted(пошли.begin() + 1, пошли.end()));
    EXPECT_FALSE(ч.Отстаёт());
    EXPECT_TRUE(ч.Сразу());
}

// After an operator's request the next 20 looks let at most 8 go each; then the quota grows
// again as after a lag.
TEST(Черёд, ПриОператореВолныМеньше) {
    ВиртуальныеЧасы вч;
    Черёд ч;
    constexpr auto порог = Черёд::кПорог;
    ч.Замер(порог * 3);
    std::size_t пошли = 0;
    auto проход = [](Черёд& ч, std::size_t& п) -> Задача<void> {
        if (co_await ч.Встать(Контекст::Фон())) ++п;
    };
    for (int i = 0; i < 100; ++i) Запустить(проход(ч, пошли));
    Часы::Простой();
    ч.ОтветОператору();
    for (int i = 0; i < 10; ++i) ч.Замер(порог / 4);
    Часы::Простой();
    EXPECT_EQ(пошли, 80u);
    for (int i = 0; i < 10; ++i) ч.Замер(порог / 4);
    Часы::Простой();
    EXPECT_EQ(пошли, 100u);
    for (int i = 0; i < 200; ++i) Запустить(проход(ч, пошли));
    Часы::Простой();
    ч.Замер(порог * 3);  // a lag: everyone waits
    ч.ОтветОператору();
    for (int i = 0; i < 20; ++i) ч.Замер(порог / 4);
    Часы::Простой();
    EXPECT_EQ(пошли, 100u + 160u);
    ч.Замер(порог / 4);  // then twice as many each look, as after a lag
    Часы::Простой();
    EXPECT_EQ(пошли, 100u + 160u + 16u);
    ч.Замер(порог / 4);
    Часы::Простой();
    EXPECT_EQ(пошли, 300u);
}

}  // namespace
}  // namespace zv
