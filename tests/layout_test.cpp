// The farm's watch over the game's layouts on the virtual clock: when a scene is marked (a fifth
// of the bots that read it within ten minutes, at least 3), the one event, the back-off with one
// bot trying every ten minutes, the end of the mark, the marks kept across restarts; and the
// pages kept to look at (their secrets taken out, one per scene and bot per hour, the bounds).
#include "fakes.hpp"
#include "net/arena_net.hpp"
#include "pages/kept.hpp"
#include "pages/layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace zv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const Страница кПлохая = Страница::ИзСтрок({"<title>Ангар</title>", "Онлайн: нет"});

// A folder for one test's pages, not made yet, inside a directory made fresh for it: a folder
// of a killed run (or one the file thread wrote to after its test) under a reused process
// number can never be taken for it.
struct Папка {
    fs::path путь = новая() / "pages";
    ~Папка() {
        std::error_code ec;
        fs::remove_all(путь.parent_path(), ec);
    }
    static fs::path новая() {
        std::string шаблон = (fs::temp_directory_path() / "zv-pages-XXXXXX").string();
        if (!::mkdtemp(шаблон.data())) throw std::runtime_error("mkdtemp: " + шаблон);
        return шаблон;
    }
};

// The loop runs until the file thread's work has come back, without moving the clock.
void ДождатьсяФайлов(const std::function<bool()>& готово) {
    for (int i = 0; i < 400 && !готово(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Часы::Простой();
    }
}

// A farm of n fake bots, each with a bare hangar, watched by one server's Разметка.
class РазметкаТест : public ::testing::Test {
protected:
    void SetUp() override { Сделать(10); }
    void TearDown() override {
        for (auto& б : боты) б->Закончить();
        серв.кнт.Отменить();
        Часы::Вперёд(2min);
        // The pages still being written land before the folder goes, not after it.
        ДождатьсяФайлов([&] { return ЖивыхЗадач() <= задачДо; });
    }
    void Сделать(int n) {
        for (int i = 1; i <= n; ++i) {
            боты.push_back(std::make_unique<фейк::Бот>(fmt::format("bot{}", i), i));
            ангары.push_back(std::make_unique<фейк::ГолыйАнгар>(боты.back().get()));
            боты.back()->ангар = ангары.back().get();
        }
    }
    void Прочёл(int i, const std::string& что = {}) { р->Чтение(*боты[i], "Ангар", что, кПлохая); }
    std::size_t Событий(std::string_view вид) const { return серв.журнал.Сколько(вид); }

    ВиртуальныеЧасы вч;
    const std::int64_t задачДо = ЖивыхЗадач();
    Папка папка;
    фейк::Сервер серв;
    std::unique_ptr<Разметка> р =
        std::make_unique<Разметка>(&серв, std::make_unique<ХранительСтраниц>(папка.путь.string()));
    std::vector<std::unique_ptr<фейк::Бот>> боты;
    std::vector<std::unique_ptr<фейк::ГолыйАнгар>> ангары;
};

struct СлучайДоли {
    int читали, неПрочли;
    bool отмечена;
};

class ДоляРазметки : public РазметкаТест, public ::testing::WithParamInterface<СлучайДоли> {
protected:
    void SetUp() override { Сделать(20); }
};

TEST_P(ДоляРазметки, ПятаяЧастьИНеМеньшеТрёх) {
    const auto& с = GetParam();
    for (int i = 0; i < с.читали - с.неПрочли; ++i) Прочёл(i);
    for (int i = с.читали - с.неПрочли; i < с.читали; ++i) Прочёл(i, "нет строки «игроки онлайн»");
    EXPECT_EQ(р->Отметки().size(), с.отмечена ? 1u : 0u) << с.читали << " " << с.неПрочли;
    EXPECT_EQ(Событий("layout"), с.отмечена ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Случаи, ДоляРазметки,
                         ::testing::Values(СлучайДоли{10, 2, false}, СлучайДоли{10, 3, true}, СлучайДоли{20, 3, false},
                                           СлучайДоли{20, 4, true}, СлучайДоли{3, 3, true}, СлучайДоли{2, 2, false}));

TEST_F(РазметкаТест, ОднаОтметкаОдноСобытиеИПосле) {
    for (int i = 0; i < 10; ++i) Прочёл(i, "нет строки «игроки онлайн»");
    ASSERT_EQ(р->Отметки().size(), 1u);
    const auto о = р->Отметки().front();
    EXPECT_EQ(о.сцена, "Ангар");
    EXPECT_EQ(о.ботов, 3);
    EXPECT_EQ(Событий("layout"), 1u);
    EXPECT_EQ(серв.журнал.все.back().текст, "игра изменила страницу: Ангар");
    // A part of the scene judged on its own counts for the scene, but its reading does not end
    // the mark (it may judge lines taken long ago); the scene taking a page that reads does.
    р->Чтение(*боты[0], "Ангар (игроки онлайн)", "нет строки игроков онлайн", кПлохая);
    EXPECT_EQ(Событий("layout"), 1u);
    р->Чтение(*боты[5], "Ангар (статистика танка)", "", кПлохая);
    EXPECT_EQ(р->Отметки().size(), 1u);
    Прочёл(1);
    EXPECT_TRUE(р->Отметки().empty());
    Прочёл(2);
    EXPECT_EQ(Событий("layout_ok"), 1u);
    EXPECT_EQ(серв.журнал.все.back().текст, "страница снова читается: Ангар");
}

TEST_F(РазметкаТест, ПромахиСтаршеДесятиМинутНеСчитаются) {
    Прочёл(0, "нет");
    Прочёл(1, "нет");
    Часы::Вперёд(11min);
    Прочёл(2, "нет");
    EXPECT_TRUE(р->Отметки().empty());
    Прочёл(3, "нет");
    Прочёл(4, "нет");
    EXPECT_EQ(р->Отметки().size(), 1u);
}

TEST_F(РазметкаТест, ОдинБотПробуетРазВДесятьМинутОстальныеПотом) {
    for (int i = 0; i < 3; ++i) Прочёл(i, "нет");
    ASSERT_EQ(р->Отметки().size(), 1u);
    std::vector<int> прошли;
    std::vector<bool> итог(10);
    auto ждать = [&](int i, bool пробовать) {
        Запустить([](Разметка& р, фейк::Бот& б, int i, bool пробовать, std::vector<int>& прошли,
                     std::vector<bool>& итог) -> Задача<void> {
            итог[static_cast<std::size_t>(i)] = co_await р.Очередь(б, "Ангар", б.Контекст(), пробовать);
            прошли.push_back(i);
        }(*р, *боты[static_cast<std::size_t>(i)], i, пробовать, прошли, итог));
    };
    for (int i = 0; i < 5; ++i) ждать(i, true);
    ждать(5, false);  // waits for the end, never tries
    // Another scene goes on at once.
    bool база = false;
    Запустить([](Разметка& р, фейк::Бот& б, bool& г) -> Задача<void> {
        г = co_await р.Очередь(б, "База", б.Контекст(), true);
    }(*р, *боты[6], база));
    Часы::Вперёд(9min);
    EXPECT_TRUE(база);
    EXPECT_TRUE(прошли.empty());
    Часы::Вперёд(1min + 1s);
    ASSERT_EQ(прошли.size(), 1u);  // one bot tries
    Часы::Вперёд(9min);
    EXPECT_EQ(прошли.size(), 1u);
    Часы::Вперёд(1min + 1s);
    ASSERT_EQ(прошли.size(), 2u);  // the page still does not read: the next try ten minutes on
    // A bot that stops while it waits leaves the line.
    боты[4]->Закончить();
    Часы::Вперёд(1s);
    ASSERT_EQ(прошли.size(), 3u);
    EXPECT_FALSE(итог[4]);
    // The try reads: every bot goes on.
    Прочёл(прошли[0]);
    Часы::Вперёд(1s);
    EXPECT_EQ(прошли.size(), 6u);
    for (int i : {0, 1, 2, 3, 5}) EXPECT_TRUE(итог[static_cast<std::size_t>(i)]) << i;
}

TEST_F(РазметкаТест, ОтметкаПереживаетПерезапуск) {
    for (int i = 0; i < 3; ++i) Прочёл(i, "нет");
    ASSERT_EQ(р->Отметки().size(), 1u);
    ASSERT_TRUE(серв.хран.данные.contains("/layout/marks"));
    р = std::make_unique<Разметка>(&серв, std::make_unique<ХранительСтраниц>(папка.путь.string()));
    ASSERT_EQ(р->Отметки().size(), 1u);
    EXPECT_EQ(р->Отметки().front().сцена, "Ангар");
    bool прошёл = false;
    Запустить([](Разметка& р, фейк::Бот& б, bool& п) -> Задача<void> {
        п = co_await р.Очередь(б, "Ангар", б.Контекст(), true);
    }(*р, *боты[3], прошёл));
    Часы::Вперёд(9min);
    EXPECT_FALSE(прошёл);  // the back-off goes on from where it was
    Часы::Вперёд(2min);
    EXPECT_TRUE(прошёл);
    Прочёл(3);
    EXPECT_TRUE(р->Отметки().empty());
    EXPECT_EQ(серв.хран.данные.at("/layout/marks"), "{}");
    EXPECT_EQ(Событий("layout"), 1u);
}

TEST_F(РазметкаТест, ДоступКСценеЖдётСвоейОчереди) {
    // The hangar's accessor waits while the hangar is marked; an accessor of another page that
    // only serves the hangar (the quick fights' "/battle") does not.
    for (int i = 0; i < 3; ++i) Прочёл(i, "нет");
    auto& б = *боты[7];
    б.серв.разметка = р.get();
    б.Воркер().страницы[std::string(фейк::кИгра) + "/angar"] = Страница::ИзСтрок({"<title>Ангар</title>"});
    б.Воркер().страницы[std::string(фейк::кИгра) + "/battle"] = Страница::ИзСтрок({"<title>Бой</title>"});
    auto своя = НовАренаСеть(ангары[7].get(), std::string(фейк::кИгра) + "/angar");
    auto чужая = НовАренаСеть(ангары[7].get(), std::string(фейк::кИгра) + "/battle", false);
    Запустить([](ИАренаСеть& с) -> Задача<void> { co_await с.Обновить(); }(*своя));
    Запустить([](ИАренаСеть& с) -> Задача<void> { (void)co_await с.Get(std::string(фейк::кИгра) + "/battle"); }(*чужая));
    Часы::Вперёд(1s);
    EXPECT_EQ(б.Воркер().Сколько(std::string(фейк::кИгра) + "/battle"), 1u);
    EXPECT_EQ(б.Воркер().Сколько(std::string(фейк::кИгра) + "/angar"), 0u);
    Часы::Вперёд(10min);
    EXPECT_EQ(б.Воркер().Сколько(std::string(фейк::кИгра) + "/angar"), 1u);
    б.серв.разметка = nullptr;
}

// ---- Kept pages ----

TEST(СтраницыБезСекретов, НиКукиНиЛогинаНиНомераНиЗначенийПолей) {
    const std::string тело =
        "<title>Ангар</title>\n"
        "<a href=\"power/10042\"><span>Повысить</span></a> <a href=\"/profile?id=10042\">я</a> 100420 1004\n"
        "<span>Игрок tanker-77, привет</span>\n"
        "<a href=\"angar;jsessionid=ABCDEF0123?x=1\">ссылка</a>\n"
        "<form><input type=\"hidden\" name=\"id1_hf_0\" value=\"секрет-формы\"><input name=login VALUE=tanker-77>"
        "<textarea name=\"t\">мой текст</textarea></form>\n"
        "cookie C00K1E-VALUE here\n";
    const auto т = БезСекретов(тело, {"tanker-77", "C00K1E-VALUE", "ab"}, {});
    SCOPED_TRACE(т);
    for (const char* нет : {"tanker-77", "C00K1E-VALUE", "=10042", "/10042", "ABCDEF0123", "секрет-формы", "мой текст"})
        EXPECT_THAT(т, Not(HasSubstr(нет))) << нет;
    // The rest of the page stays, other numbers too (a number is taken out where it stands whole).
    for (const char* есть : {"<title>Ангар</title>", "power/***", "100420", "1004", "value=\"\"", "VALUE=\"\"",
                             "<textarea name=\"t\"></textarea>", "jsessionid=***?x=1"})
        EXPECT_THAT(т, HasSubstr(есть)) << есть;
}

TEST(ИмяСтраницы, ТудаИОбратно) {
    const std::int64_t мс = 1767360000000;  // a whole second
    const auto имя = ИмяСтраницы("angar", 12, мс);
    auto с = РазобратьИмя(имя);
    ASSERT_TRUE(с) << имя;
    EXPECT_EQ(с->код, "angar");
    EXPECT_EQ(с->бот, 12);
    EXPECT_EQ(с->мс, мс);
    for (const char* чужое : {"../etc/passwd", "angar-1-20260102-180056.html", "Ангар-1-20260102-180056.txt",
                              "angar-x-20260102-180056.txt", "angar-1-2026010-180056.txt", ".txt", "angar-1-.txt"})
        EXPECT_FALSE(РазобратьИмя(чужое)) << чужое;
}

TEST(ПапкаСтраниц, ГраницыСтаршиеУходятПервыми) {
    Папка п;
    ПапкаСтраниц папка(п.путь.string());
    const std::string килобайт(1024, 'x');
    std::vector<СохранённаяСтраница> список;
    for (int i = 0; i < 12; ++i) {
        СохранённаяСтраница с{.имя = ИмяСтраницы("mine", i + 1, 1767360000000 + i * 1000), .код = "mine", .бот = i + 1,
                              .мс = 1767360000000 + i * 1000};
        auto р = папка.Записать(с, килобайт, 5, 3 * 1024);
        ASSERT_TRUE(р) << р.error().текст;
        список = *р;
    }
    ASSERT_EQ(список.size(), 3u);  // the bytes bound is the tighter one here
    EXPECT_EQ(список.back().бот, 12);
    EXPECT_EQ(список.front().бот, 10);
    EXPECT_EQ(std::distance(fs::directory_iterator(п.путь), fs::directory_iterator()), 3);
    struct stat с {};
    ASSERT_EQ(::stat(п.путь.c_str(), &с), 0);
    EXPECT_EQ(с.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((п.путь / список.back().имя).c_str(), &с), 0);
    EXPECT_EQ(с.st_mode & 0777, 0600u);
    // A file the server did not name is neither listed nor read.
    { std::ofstream(п.путь / "notes.txt") << "x"; }
    EXPECT_EQ(папка.Список().size(), 3u);
    EXPECT_FALSE(папка.Прочесть("notes.txt"));
    EXPECT_FALSE(папка.Прочесть("../" + п.путь.filename().string() + "/" + список.back().имя));
    EXPECT_EQ(папка.Прочесть(список.back().имя), килобайт);
}

TEST_F(РазметкаТест, ПерваяСтраницаСценыИБотаВЧас) {
    auto* х = р->Страницы();
    ASSERT_NE(х, nullptr);
    ангары[0]->СтрОбновить(Страница::ИзСтрок({"<title>Ангар</title>"}));
    Прочёл(0, "нет");
    ДождатьсяФайлов([&] { return х->Список().size() == 1; });
    ASSERT_EQ(х->Список().size(), 1u);
    Прочёл(0, "нет");  // the same scene and bot within the hour: not kept again
    Прочёл(1, "нет");  // another bot: kept
    ДождатьсяФайлов([&] { return х->Список().size() == 2; });
    Часы::Вперёд(61min);
    Прочёл(0, "нет");
    ДождатьсяФайлов([&] { return х->Список().size() == 3; });
    ASSERT_EQ(х->Список().size(), 3u);
    EXPECT_EQ(х->Список(1).size(), 2u);
    const auto имя = х->Список(1).front().имя;
    EXPECT_THAT(имя, ::testing::StartsWith("angar-1-"));
    std::optional<std::string> текст;
    bool готово = false;
    Запустить([](ХранительСтраниц& х, std::string имя, std::optional<std::string>& т, bool& г) -> Задача<void> {
        т = co_await х.Прочесть(std::move(имя));
        г = true;
    }(*х, имя, текст, готово));
    ДождатьсяФайлов([&] { return готово; });
    ASSERT_TRUE(текст);
    EXPECT_EQ(*текст, кПлохая.Тело());
    // The server's list is known at its next start.
    ХранительСтраниц снова(папка.путь.string());
    EXPECT_EQ(снова.Список().size(), 3u);
}

}  // namespace
}  // namespace zv
