// The events journal and the charts' points: kept in the store, bounded, read back after a
// restart; a bot's health tells the journal of its changes once each.
#include "server/alerts.hpp"
#include "server/charts.hpp"
#include "server/events.hpp"

#include "fakes.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace zv {
namespace {

std::size_t ключей(const фейк::Хранилище& х, std::string_view префикс) {
    return static_cast<std::size_t>(std::ranges::count_if(
        х.данные, [&](const auto& п) { return std::string_view(п.first).starts_with(префикс); }));
}

class СобытияТест : public ::testing::Test {
protected:
    ВиртуальныеЧасы вч;
    фейк::Сервер серв;
};

TEST_F(СобытияТест, НовейшиеДесятьТысячПереживаютПерезапуск) {
    {
        auto ж = НовСобытия(&серв);
        for (int i = 1; i <= static_cast<int>(кСобытийХранится) + 5; ++i)
            ж->Записать(i % 2 ? 1 : 2, i % 2 ? "alpha" : "beta", i % 3 ? "built" : "login", std::to_string(i));
        EXPECT_EQ(ключей(серв.хран, "/events/"), кСобытийХранится);
    }
    auto ж = НовСобытия(&серв);  // the next start reads them back
    auto все = ж->Найти(0, "", 100000);
    ASSERT_EQ(все.size(), кСобытийХранится);
    EXPECT_EQ(все.front().текст, std::to_string(кСобытийХранится + 5));  // the newest first
    EXPECT_EQ(все.back().текст, "6");
    auto бетаВход = ж->Найти(2, "login", 3);
    ASSERT_EQ(бетаВход.size(), 3u);
    for (const auto& с : бетаВход) {
        EXPECT_EQ(с.имя, "beta");
        EXPECT_EQ(с.вид, "login");
    }
    ж->Записать(1, "alpha", "reward", std::string(1000, 'x'));
    EXPECT_LE(ж->Найти(1, "reward", 1).front().текст.size(), 310u);  // long texts are cut
    EXPECT_EQ(СловаСобытия("login_failed"), "вход не удался");
}

TEST_F(СобытияТест, ЗдоровьеСообщаетПеременыПоРазу) {
    std::vector<std::string> виды;
    ЗдоровьеБота з;
    з.Наблюдать([&](std::string_view вид, std::string текст) { виды.push_back(std::string(вид) + ":" + текст); });
    з.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    з.ВходНеУдался(ПричинаВхода::отказ, "e", 0);  // the same reason again: no second event
    з.ВходНеУдался(ПричинаВхода::сайт, "e", 0);
    з.Вошёл();
    з.Вошёл();
    з.СессияПотеряна();
    з.Вошёл();
    for (int i = 0; i < кПромаховДоНечитаемой + 2; ++i) з.Промах("Шахта", "нет заголовка");
    з.Запущен(true);
    з.Остановлен();
    з.Остановлен();
    EXPECT_THAT(виды, ::testing::ElementsAre("login_failed:игра не приняла логин или пароль",
                                             "login_failed:игровой сайт не отвечает", "login:",
                                             "session_lost:игра завершила сессию", "login:заново, после потери сессии",
                                             "page_unreadable:Шахта: нет заголовка", "started:", "stopped:"));
}

TEST_F(СобытияТест, ТочкаВМинутуСемьДней) {
    struct ПустаяФерма final : ИБотоФерма {
        Задача<Рез<>> BotStart(БотНомер) override { co_return Рез<>{}; }
        std::shared_ptr<ИБот> Get(БотНомер) override { return nullptr; }
        std::vector<std::shared_ptr<ИБот>> ListBot() override { return {}; }
        Задача<Рез<>> НовБот(std::string, std::string, bool) override { co_return Рез<>{}; }
        bool ЕстьЛогин(const std::string&) override { return false; }
        Задача<Рез<>> Перезапустить(БотНомер) override { co_return Рез<>{}; }
        Задача<Рез<>> Удалить(БотНомер) override { co_return Рез<>{}; }
    } ферма;
    серв.ферма = &ферма;
    {
        Графики г(&серв);
        г.Пуск();
        Часы::Вперёд(3min);
        ASSERT_EQ(г.Точки(0).size(), 3u);
        EXPECT_TRUE(г.Точки(0)[0].старт);
        EXPECT_FALSE(г.Точки(0)[1].старт);
        Часы::Вперёд(std::chrono::seconds(кГрафикиХранятсяСек));
        // Seven days later the first points have gone, from the store too.
        const auto точки = г.Точки(0);
        EXPECT_EQ(точки.size(), static_cast<std::size_t>(кГрафикиХранятсяСек / 60) + 1);
        EXPECT_EQ(ключей(серв.хран, "/chart/"), точки.size());
        серв.кнт.Отменить();
        Часы::Вперёд(1min);
    }
    Графики г(&серв);  // the next start reads them back and marks its own first point
    EXPECT_EQ(г.Точки(0).size(), ключей(серв.хран, "/chart/"));
    г.Отметить();
    EXPECT_TRUE(г.Точки(0).back().старт);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Bots whose health a test sets, in a farm the alerts look at.
class ОповещенияТест : public ::testing::Test {
protected:
    struct Ферма final : ИБотоФерма {
        std::vector<std::shared_ptr<фейк::Бот>> боты;
        Задача<Рез<>> BotStart(БотНомер) override { co_return Рез<>{}; }
        std::shared_ptr<ИБот> Get(БотНомер) override { return nullptr; }
        std::vector<std::shared_ptr<ИБот>> ListBot() override { return {боты.begin(), боты.end()}; }
        Задача<Рез<>> НовБот(std::string, std::string, bool) override { co_return Рез<>{}; }
        bool ЕстьЛогин(const std::string&) override { return false; }
        Задача<Рез<>> Перезапустить(БотНомер) override { co_return Рез<>{}; }
        Задача<Рез<>> Удалить(БотНомер) override { co_return Рез<>{}; }
    };
    ОповещенияТест() {
        for (int i = 1; i <= 4; ++i) {
            auto б = std::make_shared<фейк::Бот>("bot" + std::to_string(i), i);
            б->здоровье.Вошёл();
            б->здоровье.Запущен(true);
            ферма.боты.push_back(б);
        }
        серв.ферма = &ферма;
    }
    std::unique_ptr<Оповещения> Новые() {
        return std::make_unique<Оповещения>(&серв, 0.25, [this](std::string json) -> Задача<Рез<>> {
            виды.push_back(nlohmann::json::parse(json)["kind"]);
            co_return Рез<>{};
        });
    }
    void Шаг(Оповещения& о) { фейк::Выполнить(о.Шаг()); }
    void СайтНеОтвечает(bool да) {
        for (auto& б : ферма.боты)
            if (да) б->здоровье.ОшибкаЗагрузки("code=503", true);
            else б->здоровье.СтраницаПолучена();
    }

    ВиртуальныеЧасы вч;
    фейк::Сервер серв;
    Ферма ферма;
    std::vector<std::string> виды;
};

TEST_F(ОповещенияТест, СайтИБотыПоРазуВДесятьМинут) {
    auto о = Новые();
    Шаг(*о);
    EXPECT_TRUE(виды.empty());
    СайтНеОтвечает(true);
    Шаг(*о);
    Шаг(*о);  // still down: nothing new
    СайтНеОтвечает(false);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"site_down", "site_up"}));
    СайтНеОтвечает(true);
    Шаг(*о);  // down again within ten minutes of the last "site_down": not sent
    EXPECT_EQ(виды.size(), 2u);
    СайтНеОтвечает(false);
    Часы::Вперёд(11min);
    // One bot of four in trouble is a quarter, not more; two are.
    ферма.боты[0]->здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    Шаг(*о);
    EXPECT_EQ(виды.size(), 3u);
    ферма.боты[1]->здоровье.Промах("Шахта", "нет заголовка");
    for (int i = 1; i < кПромаховДоНечитаемой; ++i) ферма.боты[1]->здоровье.Промах("Шахта", "нет заголовка");
    Шаг(*о);
    ASSERT_EQ(виды.size(), 4u);
    EXPECT_EQ(виды[2], "site_up");
    EXPECT_EQ(виды[3], "bots_failing");
    // A restart remembers what was sent: no second "bots_failing".
    о = Новые();
    Шаг(*о);
    EXPECT_EQ(виды.size(), 4u);
    ферма.боты[0]->здоровье.Вошёл();
    ферма.боты[1]->здоровье.Попадание("Шахта");
    Шаг(*о);
    EXPECT_EQ(виды.back(), "bots_recovered");
}

TEST_F(ОповещенияТест, БотыВПорядкеТолькоКогдаОниСноваИграют) {
    for (int i = 5; i <= 7; ++i) {
        auto б = std::make_shared<фейк::Бот>("bot" + std::to_string(i), i);
        б->здоровье.Вошёл();
        б->здоровье.Запущен(true);
        ферма.боты.push_back(б);
    }
    auto о = Новые();
    for (int i = 0; i < 4; ++i) ферма.боты[i]->здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"bots_failing"}));
    // The site goes down for every bot: its own alert, and no word that the bots are fine.
    Часы::Вперёд(11min);
    СайтНеОтвечает(true);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"bots_failing", "site_down"}));
    // The site answers again while four of seven still fail: still not recovered.
    Часы::Вперёд(11min);
    СайтНеОтвечает(false);
    Шаг(*о);
    EXPECT_EQ(виды.back(), "site_up");
    // Logging in again is not back yet; one of seven failing is within the share, so it is.
    for (int i = 0; i < 4; ++i) ферма.боты[i]->здоровье.Вход();
    Шаг(*о);
    EXPECT_EQ(виды.back(), "site_up");
    for (int i = 1; i < 4; ++i) ферма.боты[i]->здоровье.Вошёл();
    ферма.боты[0]->здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    Шаг(*о);
    EXPECT_EQ(виды, (std::vector<std::string>{"bots_failing", "site_down", "site_up", "bots_recovered"}));
}

}  // namespace
}  // namespace zv
