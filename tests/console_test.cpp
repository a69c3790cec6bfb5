// The console for a farm: plain words for the operator, the bots' last known figures through a
// restart, what a bot really does, and the bot list's filters, pages and deadlines.
#include "server/figures.hpp"
#include "web/web_console.hpp"
#include "web/web_health.hpp"
#include "web/web_words.hpp"
#include "web_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zv {
namespace {

using ::testing::HasSubstr;

TEST(СловаОператора, ДлительностиПоРусски) {
    const std::vector<std::tuple<std::int64_t, std::string, std::string>> случаи = {
        {0, "0 с", "0 с назад"},
        {999, "0 с", "0 с назад"},
        {8'000, "8 с", "8 с назад"},
        {60'000, "1 мин", "1 мин назад"},
        {1'302'000, "21 мин 42 с", "21 мин назад"},
        {3'600'000, "1 ч", "1 ч назад"},
        {3'605'000, "1 ч", "1 ч назад"},
        {11'100'000, "3 ч 5 мин", "3 ч 5 мин назад"},
        {2 * 86'400'000 + 4 * 3'600'000 + 59'000, "2 д 4 ч", "2 д 4 ч назад"},
        {-5'000, "0 с", "0 с назад"},
    };
    for (const auto& [мс, длит, назад] : случаи) {
        EXPECT_EQ(ДлитРус(мс), длит) << мс;
        EXPECT_EQ(НазадРус(мс), назад) << мс;
    }
}

TEST(СловаОператора, ОшибкаОднимПредложением) {
    const std::vector<std::pair<std::string, std::string>> случаи = {
        {"NewZelBot(): in make IBotNet, err=\n\tНовЗелБотСеть(): при создании BotNetLogin, err=\n\tБотСетьЛогин."
         "проверитьВход(): игра не приняла логин или пароль, страница /",
         "Игра не приняла логин или пароль"},
        {"ВебВоркер.Получ(): при выполнении GET-запроса, err=\n\tHttpКлиент.Get(): Timeout was reached", "Игровой сайт не отвечает"},
        {"ВебВоркер.Получ(): code=503, status=503 Service Unavailable", "Игровой сайт не отвечает"},
        {"ВебВоркер.Получ(): пустое тело ответа, err=\n\t%!w(<nil>)", "пустую страницу"},
        {"БотоФерма.НовБот(): логин или пароль не UTF-8 или содержит управляющие символы", "недопустимые символы"},
        {"что-то совсем новое", "Что-то пошло не так"},
    };
    for (const auto& [цепочка, начало] : случаи) {
        const auto т = ПростымиСловами(цепочка);
        EXPECT_THAT(т, HasSubstr(начало)) << цепочка;
        // One sentence, in Russian words: no chain, no Latin function names.
        EXPECT_EQ(т.find("():"), std::string::npos) << т;
        EXPECT_EQ(т.find('\n'), std::string::npos) << т;
        EXPECT_EQ(т.back(), '.') << т;
    }
}

TEST(ХодБота, ЧтоБотДелаетНаСамомДеле) {
    фейк::Бот бот;
    auto ход = [&] { return std::string(Ход(бот, бот.здоровье.Снимок()).код); };
    EXPECT_EQ(ход(), "logging_in");
    бот.здоровье.ВходНеУдался(ПричинаВхода::сайт, "e", 1);
    EXPECT_EQ(ход(), "retry");
    бот.здоровье.Вошёл();
    EXPECT_EQ(ход(), "idle");  // in, not started, no auto-run
    EXPECT_EQ(СловаЗдоровья(бот.здоровье.Снимок()), "не запущен");
    бот.авто = true;
    EXPECT_EQ(ход(), "starting");
    бот.здоровье.Запущен(true);
    EXPECT_EQ(ход(), "playing");
    бот.здоровье.СессияПотеряна();
    EXPECT_EQ(ход(), "logging_in");
    бот.здоровье.Остановлен();
    EXPECT_EQ(ход(), "stopped");
    EXPECT_EQ(СловаЗдоровья(бот.здоровье.Снимок()), "остановлен");
}

// A farm of bots and the server that keeps their figures, on the virtual clock.
class ИзвестныеЦифрыТест : public ::testing::Test {
protected:
    void SetUp() override {
        серв.ферма = &ферма;
        for (int i = 1; i <= 3; ++i) ферма.Добавить(fmt::format("bot{}", i), i);
    }
    // Every bot's figures through ц, as after a start with that component.
    void Подключить(ИзвестныеЦифры& ц) {
        for (auto& в : ферма.боты) в.бот->серв.цифры = &ц;
    }
    static void Прочитан(фейк::Ангар& а, std::int64_t золото) {
        а.уровень->Уст(12);
        а.золото->Уст(золото);
        а.серебро->Уст(золото * 10);
        а.топливо->Уст(25);
    }
    ВиртуальныеЧасы вч;
    фейк::Сервер серв;
    фейк::Ферма ферма;
};

TEST_F(ИзвестныеЦифрыТест, ПослеПерезапускаПоследниеСВозрастом) {
    const auto занятие = [](ИБот& б) { return "занят " + б.Имя(); };
    {
        ИзвестныеЦифры ц(&серв, занятие);
        Прочитан(ферма.АнгарБота(1), 100);
        Прочитан(ферма.АнгарБота(2), 200);  // bot 3's hangar never read: nothing kept for it
        ферма.боты[0].бот->здоровье.СтраницаПолучена();
        ц.Записать();
        EXPECT_TRUE(серв.хран.данные.contains("/figures/1"));
        EXPECT_TRUE(серв.хран.данные.contains("/figures/2"));
        EXPECT_FALSE(серв.хран.данные.contains("/figures/3"));
    }
    const auto тогда = Часы::СейчасМс();
    Часы::Вперёд(8min);
    // The next start: new bots, no page yet.
    ферма.боты.clear();
    for (int i = 1; i <= 3; ++i) ферма.Добавить(fmt::format("bot{}", i), i);
    ИзвестныеЦифры ц(&серв, занятие);
    Подключить(ц);
    const auto п = ц.Показать(*ферма.Get(1));
    EXPECT_TRUE(п.прежние);
    EXPECT_EQ(п.золото, 100);
    EXPECT_EQ(п.серебро, 1000);
    EXPECT_EQ(п.топливо, 25);
    EXPECT_EQ(п.уровень, 12);
    EXPECT_EQ(п.занятие, "занят bot1");
    EXPECT_EQ(п.мс, тогда);
    EXPECT_EQ(ц.Показать(*ферма.Get(3)).мс, 0);  // none known

    // The list counts them, with their age, until the bot's own hangar is read.
    ЛентаБотов лента(ферма, 0ms);
    auto j = nlohmann::json::parse(лента.Ответ(""));
    EXPECT_EQ(j["summary"]["gold"], 300);
    EXPECT_EQ(j["summary"]["staleBots"], 2);
    EXPECT_TRUE(j["rows"][0]["stale"].get<bool>());
    EXPECT_EQ(j["rows"][0]["figuresMs"], тогда);
    EXPECT_EQ(j["rows"][0]["doing"], "занят bot1");
    EXPECT_FALSE(j["rows"][2]["stale"].get<bool>());
    Прочитан(ферма.АнгарБота(1), 150);
    j = nlohmann::json::parse(лента.Ответ(""));
    EXPECT_FALSE(j["rows"][0]["stale"].get<bool>());
    EXPECT_EQ(j["rows"][0]["gold"], 150);
    EXPECT_EQ(j["summary"]["gold"], 350);

    // Removed: its figures go, from the store too.
    ц.Забыть(2);
    EXPECT_FALSE(серв.хран.данные.contains("/figures/2"));
    EXPECT_EQ(ц.Показать(*ферма.Get(2)).мс, 0);
}

TEST_F(ИзвестныеЦифрыТест, ЗаписьНеЧащеРазаВМинутуЕслиНеМенялись) {
    ИзвестныеЦифры ц(&серв, nullptr);
    Прочитан(ферма.АнгарБота(1), 100);
    auto& здоровье = ферма.боты[0].бот->здоровье;
    здоровье.СтраницаПолучена();
    ц.Записать();
    const auto первая = серв.хран.данные.at("/figures/1");
    Часы::Вперёд(30s);
    здоровье.СтраницаПолучена();
    ц.Записать();
    EXPECT_EQ(серв.хран.данные.at("/figures/1"), первая);  // the same figures, 30 s newer: not yet
    Часы::Вперёд(30s);
    здоровье.СтраницаПолучена();
    ц.Записать();
    EXPECT_NE(серв.хран.данные.at("/figures/1"), первая);  // a minute newer: the age is kept right
    // A store that takes no writes: nothing stops, nothing is written.
    const auto было = серв.хран.данные;
    серв.хран.сломано = true;
    Прочитан(ферма.АнгарБота(1), 999);
    ц.Записать();
    серв.хран.сломано = false;
    EXPECT_EQ(серв.хран.данные, было);
}

TEST_F(ИзвестныеЦифрыТест, ОтказПароляПереживаетСохранённуюСессию) {
    auto& здоровье = ферма.боты[0].бот->здоровье;
    {
        ИзвестныеЦифры ц(&серв, nullptr);
        здоровье.ВходНеУдался(ПричинаВхода::отказ, "игра не приняла логин или пароль", 0);
        ц.Заметить(*ферма.Get(1));
        EXPECT_THAT(серв.хран.данные.at("/figures/1"), HasSubstr("refusedMs"));
    }
    ИзвестныеЦифры ц(&серв, nullptr);
    const auto отказ = ц.ОтказПароляМс(1);
    EXPECT_GT(отказ, 0);
    ЗдоровьеБота новое;  // the bot of the next start
    новое.ОтказПароляУст(отказ);
    новое.Вошёл(false);  // a saved session goes on: the password was not tried
    EXPECT_EQ(новое.Снимок().отказПароляМс, отказ);
    новое.Вошёл(true);  // a login with the password: the mark goes
    EXPECT_EQ(новое.Снимок().отказПароляМс, 0);
}

// A farm of n bots "bot1".."botN", on the virtual clock.
class ЛентаОтбор : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 250; ++i) ферма.Добавить(i % 50 == 0 ? fmt::format("Танкист{}", i) : fmt::format("bot{}", i), i);
        for (int i : {3, 77, 140}) ферма.боты[static_cast<std::size_t>(i - 1)].бот->здоровье.ВходНеУдался(ПричинаВхода::отказ, "e", 0);
    }
    static std::vector<std::int64_t> Номера(const nlohmann::json& j) {
        std::vector<std::int64_t> н;
        for (const auto& р : j["rows"]) н.push_back(р["number"].get<std::int64_t>());
        return н;
    }
    ВиртуальныеЧасы вч;
    фейк::Ферма ферма;
};

TEST_F(ЛентаОтбор, ЗдоровьеИмяСтраница) {
    ЛентаБотов лента(ферма, 0ms);
    auto j = nlohmann::json::parse(лента.Отбор("login_failed", "", 1, 100));
    EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{3, 77, 140}));
    EXPECT_EQ(j["matched"], 3);
    EXPECT_EQ(Номера(nlohmann::json::parse(лента.Отбор("problems", "", 1, 100))), (std::vector<std::int64_t>{3, 77, 140}));
    j = nlohmann::json::parse(лента.Отбор("", "", 3, 100));
    EXPECT_EQ(j["pages"], 3);
    EXPECT_EQ(j["page"], 3);
    ASSERT_EQ(j["rows"].size(), 50u);
    EXPECT_EQ(j["rows"][0]["number"], 201);
    EXPECT_EQ(j["matched"], 250);
    // A page past the last gives the last.
    EXPECT_EQ(nlohmann::json::parse(лента.Отбор("", "", 9, 100))["page"], 3);
    // Letters of either case, Cyrillic too.
    EXPECT_EQ(Номера(nlohmann::json::parse(лента.Отбор("", "ТАНКИСТ", 1, 100))),
              (std::vector<std::int64_t>{50, 100, 150, 200, 250}));
    EXPECT_EQ(Номера(nlohmann::json::parse(лента.Отбор("", "BOT24", 1, 100))),
              (std::vector<std::int64_t>{24, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249}));
    EXPECT_EQ(nlohmann::json::parse(лента.Отбор("playing", "", 1, 100))["matched"], 0);
}

// A number whose record is gone stays in the list, by its number among the others, as trouble,
// until the operator forgets it.
TEST_F(ЛентаОтбор, ПотерянныйНомерВСпискеСвоимРядом) {
    ферма.боты.resize(3);
    ферма.безЗаписи = {5, 2};
    std::erase_if(ферма.боты, [](const auto& в) { return в.бот->Номер() == 2; });
    ЛентаБотов лента(ферма, 1s);
    auto j = nlohmann::json::parse(лента.Ответ(""));
    EXPECT_EQ(Номера(j), (std::vector<std::int64_t>{1, 2, 3, 5}));
    EXPECT_EQ(j["rows"][1]["health"], "record_gone");
    EXPECT_EQ(j["rows"][1]["healthText"], "запись потеряна");
    EXPECT_EQ(j["summary"]["problems"], 3);  // the two gone and bot 3, whose login failed
    EXPECT_EQ(Номера(nlohmann::json::parse(лента.Отбор("problems", "", 1, 100))), (std::vector<std::int64_t>{2, 3, 5}));
    const auto версия = j["version"].get<std::string>();
    // Forgotten: the rows go as removed at the next reading.
    ферма.безЗаписи.clear();
    Часы::Вперёд(1s);
    j = nlohmann::json::parse(лента.Ответ(версия));
    EXPECT_EQ(j["removed"], nlohmann::json({2, 5}));
    EXPECT_TRUE(j["rows"].empty());
}

TEST_F(ЛентаОтбор, ОтсчётыИдутСрокамиИРядНеМеняется) {
    ферма.боты.resize(1);
    auto& ангар = ферма.АнгарБота(1);
    ангар.сражение.сводка.режим = "ожидание";
    ангар.сражение.сводка.доНачалаМс = 600'000;
    ЛентаБотов лента(ферма, 0ms);
    auto j = nlohmann::json::parse(лента.Ответ(""));
    const auto срок = j["rows"][0]["battleMs"].get<std::int64_t>();
    EXPECT_EQ(срок, Часы::СейчасМс() + 600'000);
    EXPECT_EQ(j["rows"][0]["doing"], "ждёт начала боя");  // the countdown is the page's
    std::string в = j["version"];
    // A second later the countdown reads a second less: the deadline is the same, no row sent.
    Часы::Вперёд(1s);
    ангар.сражение.сводка.доНачалаМс = 599'000;
    j = nlohmann::json::parse(лента.Ответ(в));
    EXPECT_TRUE(j["rows"].empty());
    // The battle moved: the new deadline goes.
    ангар.сражение.сводка.доНачалаМс = 300'000;
    j = nlohmann::json::parse(лента.Ответ(в));
    ASSERT_EQ(j["rows"].size(), 1u);
    EXPECT_EQ(j["rows"][0]["battleMs"], Часы::СейчасМс() + 300'000);
    EXPECT_EQ(ЗанятиеБота(*ферма.Get(1)), "ждёт начала боя, до начала 5 мин");
}

}  // namespace
}  // namespace zv
