// The fuel attack on a fake hangar, the fake page fetcher and the virtual clock: the threshold,
// the fight and its two shots, the fault reports and the task.
#include "angar/fuel_attack.hpp"
#include "fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace zv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using фейк::Стр;

// A std::string copy of the plain C string, so that addresses can be built with +.
const std::string кИ = фейк::кИгра;
// Links as they stand in the pages, relative to the game's address. Each is different, so the list
// of requests shows which button was followed and in what order.
const std::string кВбой = "battle?0-1.ILinkListener-root-fight";
const std::string кСоперник = "battle?0-2.ILinkListener-opponents-opponents-0-link";
const std::string кДобить = "battle?0-3.ILinkListener-fight-finish";
const std::string кУничтожить = "battle?0-4.ILinkListener-fight-destroy";
const std::string кРеванш = "battle?0-5.ILinkListener-fight-revenge";

// Link and label share one line, because the fight looks for the link in the very line where it
// found the button.
std::string Кнопка(const std::string& ссылка, const std::string& текст) {
    return "<a class=\"simple-but border\" href=\"" + ссылка + "\"><span><span>" + текст + "</span></span></a>";
}
std::string СтрокаСоперника(const std::string& ссылка) {
    return "<tr class=\"opponents-opponents-0\"><td class=\"cntr\"><a href=\"" + ссылка +
           "\"><img class=\"tank-img\" alt=\"tank\" src=\"/tankimg?t=3\"/></a></td><td>Слабак</td></tr>";
}
// Стр fills the gaps with empty lines, so this page has five lines with the button at index 4.
Страница СтраницаАнгара(const std::string& ссылка) {
    return Стр({{0, "<title>Ангар</title>"},
                {4, "<a class=\"simple-but border mb1\" href=\"" + ссылка + "\"><span><span>В бой!</span></span></a>"}});
}


// A file that can't be opened gives an empty string, so a missing report fails the text checks
// instead of stopping the run.
std::string Прочесть(const fs::path& п) {
    std::ifstream ф(п, std::ios::binary);
    return {std::istreambuf_iterator<char>(ф), {}};
}
// The zeroed struct makes a failed stat give 0, which matches none of the expected modes.
unsigned Режим(const fs::path& п) {
    struct stat s{};
    ::stat(п.c_str(), &s);
    // Drops the file type bits, so a directory of mode 040700 compares as 0700.
    return s.st_mode & 0777;
}

class ТопливоБойТест : public фейк::СБотомТест {
protected:
    void SetUp() override {
        // The process number keeps test processes running side by side out of each other's
        // directories.
        каталог = fs::temp_directory_path() / ("zv-fuel-attack-" + std::to_string(::getpid()));
        fs::remove_all(каталог);
        fs::create_directories(каталог);
        // Left uncreated on purpose: tests check that a clean fight makes no such directory, and
        // one puts a plain file in its place.
        отчёты = каталог / "errors";
        бой = *НовТопливоБой(&ангар, отчёты.string());
        ASSERT_TRUE(ангар.СтрОбновить(СтраницаАнгара(кВбой)));
    }
    void TearDown() override {
        // The base ends the bot and lets its tasks finish first, so none of them can still write a
        // report while the directory is removed.
        СБотомТест::TearDown();
        fs::remove_all(каталог);
    }
    // The fetcher's table is keyed by full address, so the game's address is put in front.
    void страница(const std::string& путь, Страница с) { в.страницы[кИ + "/" + путь] = std::move(с); }
    std::vector<std::string> запросы() {
        std::vector<std::string> з;
        for (const auto& а : в.запросы) з.push_back(а.substr(кИ.size() + 1));
        return з;
    }
    // Runs one cycle with the process log captured.
    std::string цикл() {
        ::testing::internal::CaptureStderr();
        фейк::Выполнить(бой->Цикл());
        return ::testing::internal::GetCapturedStderr();
    }
    // The whole fight: "/battle", the first opponent, "Добить", "Уничтожить".
    void весьБой() {
        // Each page holds the link to the next one. Tests call this first and then replace a
        // single page to break the chain at that step.
        страница(кВбой, Стр({{0, "<title>Бой</title>"}, {7, СтрокаСоперника(кСоперник)}}));
        страница(кСоперник, Стр({{0, "<title>Бой</title>"}, {5, Кнопка(кДобить, "Добить")}}));
        страница(кДобить, Стр({{0, "<title>Бой</title>"}, {5, Кнопка(кУничтожить, "Уничтожить")}}));
        страница(кУничтожить, Стр({{0, "<title>Бой</title>"}, {5, "<div>Победа!</div>"}}));
    }

    // Declared before the fight, which keeps a pointer to it, and so destroyed after it.
    фейк::ГолыйАнгар ангар{&бот};
    fs::path каталог, отчёты;
    std::shared_ptr<ТопливоБой> бой;
};

TEST_F(ТопливоБойТест, ПорогТопливаИДваВыстрела) {
    весьБой();
    // 298 is the last value that starts nothing and 299 the first that does.
    ангар.топливо->Уст(298);
    EXPECT_THAT(цикл(), Not(HasSubstr("Fuel.Run")));
    EXPECT_THAT(в.запросы, IsEmpty());

    ангар.топливо->Уст(299);
    const auto лог = цикл();
    EXPECT_THAT(лог, HasSubstr("Fuel.Run: val=299\n"));
    EXPECT_THAT(лог, Not(HasSubstr("ERRO")));
    EXPECT_THAT(запросы(), ElementsAre(кВбой, кСоперник, кДобить, кУничтожить));
    // Each shot takes 30 from the figure, so two shots leave 239.
    EXPECT_EQ(ангар.топливо->Получ(), 299 - 60);
    EXPECT_EQ(ангар.ресурсов, 1);
    EXPECT_FALSE(fs::exists(отчёты));
}

TEST_F(ТопливоБойТест, РеваншИСтраницаБезКнопокДальше) {
    весьБой();
    // No opponent list: the fight page itself goes on; no finishing button: to the second shot.
    страница(кВбой, Стр({{0, "<title>Бой</title>"}, {5, Кнопка(кРеванш, "Взять реванш")}}));
    // The revenge link counts as the first shot and "Уничтожить" here as the second: 300 - 30 - 30
    // = 240.
    страница(кРеванш, Стр({{0, "<title>Бой</title>"}, {6, "<div>Бой окончен</div>"}, {7, Кнопка(кУничтожить, "Уничтожить")}}));
    ангар.топливо->Уст(300);
    цикл();
    EXPECT_THAT(запросы(), ElementsAre(кВбой, кРеванш, кУничтожить));
    EXPECT_EQ(ангар.топливо->Получ(), 240);

    // The fetcher's record grows over cycles, so it is emptied before the next one is checked.
    в.запросы.clear();
    страница(кВбой, Стр({{0, "<title>Бой</title>"}, {5, Кнопка(кУничтожить, "Уничтожить")}}));
    // The first cycle left 240, below the threshold. This time the first shot has no button and
    // costs nothing, so one shot leaves 270.
    ангар.топливо->Уст(300);
    цикл();
    EXPECT_THAT(запросы(), ElementsAre(кВбой, кУничтожить));
    EXPECT_EQ(ангар.топливо->Получ(), 270);
}

// The second shot finds no button: its report, and the cycle ends without a log line.
TEST_F(ТопливоБойТест, ОтчётВторогоВыстрела) {
    весьБой();
    страница(кДобить, Стр({{0, "<title>Бой</title>"}, {5, "<div>Противник ушёл</div>"}}));
    ангар.топливо->Уст(299);
    const auto лог = цикл();
    EXPECT_THAT(лог, Not(HasSubstr("ERRO")));
    EXPECT_EQ(ангар.топливо->Получ(), 269);  // the first shot went through
    // A missing button is reported but is not an error of the cycle, so the resources are still
    // refreshed.
    EXPECT_EQ(ангар.ресурсов, 1);
    const auto файл = отчёты / "attack_shoot3.html";
    ASSERT_TRUE(fs::exists(файл));
    EXPECT_EQ(Режим(отчёты), 0700u);
    EXPECT_EQ(Режим(файл), 0600u);
    const auto т = Прочесть(файл);
    // The time is checked by its shape alone. The page's last line has index 5, hence six lines.
    EXPECT_TRUE(std::regex_search(т, std::regex("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} fnShoot3\n"
                                               "\tNetClient\\.makeShooting\\(\\)\\.fnShoot3\\(\\)\n"
                                               "\tна странице боя нет кнопки выстрела\n"
                                               "\tстрок на странице: 6\n$")))
        << т;
    // The number 2 belongs to the first shot, which did find its button.
    EXPECT_FALSE(fs::exists(отчёты / "attack_shoot2.html"));
}

// A button line without its link: the report holds the page line; a report is replaced.
TEST_F(ТопливоБойТест, ОтчётСоСтрокойИЗамена) {
    весьБой();
    const std::string сломанная = "<a class=\"simple-but\"><span><span>Уничтожить</span></span></a>";
    страница(кДобить, Стр({{0, "<title>Бой</title>"}, {5, сломанная}}));
    fs::create_directories(отчёты);
    { std::ofstream(отчёты / "attack_shoot3.html") << "старый отчёт, гораздо длиннее нового ................................\n"; }
    // A wider mode on the old file makes the check at the end prove that replacing a report also
    // narrows its mode to the owner.
    fs::permissions(отчёты / "attack_shoot3.html", fs::perms(0644));
    ангар.топливо->Уст(299);
    цикл();
    const auto т = Прочесть(отчёты / "attack_shoot3.html");
    EXPECT_THAT(т, HasSubstr(" fnShoot3\n\tNetClient.makeShooting().fnShoot3()\n\tв строке кнопки выстрела нет ссылки\n\t" +
                             сломанная + "\n"));
    EXPECT_THAT(т, Not(HasSubstr("старый")));
    EXPECT_EQ(Режим(отчёты / "attack_shoot3.html"), 0600u);
}

// A fault choosing the opponent: its report, then the second shot finds no lines and reports too.
TEST_F(ТопливоБойТест, СбойВыбораСоперника) {
    весьБой();
    // The row is recognised by its class but has no link, so the choice fails after one request.
    // No page is left for the shots, which explains the zero lines reported below, and no fuel is
    // taken.
    страница(кВбой, Стр({{0, "<title>Бой</title>"}, {7, "<tr class=\"opponents-opponents-0\"><td>нет ссылки</td></tr>"}}));
    ангар.топливо->Уст(299);
    цикл();
    EXPECT_THAT(запросы(), ElementsAre(кВбой));
    EXPECT_THAT(Прочесть(отчёты / "attack_shoot1.html"),
                HasSubstr(" fnShoot1\n\tNetClient.makeSelectBattle().fnShoot1()\n\tв строке первого соперника нет ссылки"));
    EXPECT_THAT(Прочесть(отчёты / "attack_shoot3.html"), HasSubstr("\tстрок на странице: 0\n"));
    EXPECT_EQ(ангар.топливо->Получ(), 299);
}

TEST_F(ТопливоБойТест, ОтчётНеЗаписанЭтоОшибкаЦикла) {
    весьБой();
    // Without a button the second shot must write a report, and the plain file standing at the
    // directory's path makes that writing fail.
    страница(кДобить, Стр({{0, "<title>Бой</title>"}}));
    { std::ofstream(отчёты) << "не каталог"; }
    ангар.топливо->Уст(299);
    const auto лог = цикл();
    EXPECT_THAT(лог, HasSubstr("ERRO ТопливоБой.findFuel(): in make shooting, err=\n\tТопливоБой.отчёт(): при записи"));
    // This error ends the cycle before the refresh, unlike a report that was written.
    EXPECT_EQ(ангар.ресурсов, 0);
}

TEST_F(ТопливоБойТест, ОшибкиНачалаБояБезЛога) {
    struct {
        const char* имя;
        Страница ангара;
        const char* ошибка;
    } const случаи[] = {
        {"НетКнопки", Стр({{0, "<title>Ангар</title>"}, {3, "<span>В бой!</span>"}}),
         "ТопливоБой.начатьБой(): список строк для атаки пустой"},
        {"ЧужойАдрес", СтраницаАнгара("pve?0-1.ILinkListener-root-fight"),
         "ТопливоБой.начатьБой(): in make GET-request to battle, err=\n\tАренаСеть.Get(): strLink(https://game.test/"
         "pve?0-1.ILinkListener-root-fight) не содержит strUrl(https://game.test/battle)"},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.имя);
        // Puts the case's page in the hangar, since the fight takes its first link from there. The
        // second case has a proper button whose address is not a battle one, and it is refused
        // before any request.
        ASSERT_TRUE(ангар.СтрОбновить(с.ангара));
        auto р = фейк::Выполнить(бой->начатьБой());
        ASSERT_FALSE(р);
        EXPECT_EQ(р.error().текст, с.ошибка);
        // Fuel above the threshold makes the cycle really reach the start of the fight; otherwise
        // the silence checked next would prove nothing.
        ангар.топливо->Уст(300);
        EXPECT_THAT(цикл(), Not(HasSubstr("ERRO")));
        EXPECT_THAT(в.запросы, IsEmpty());
    }
}

TEST_F(ТопливоБойТест, ЗадачаКаждые30СекундИКонецСБотом) {
    весьБой();
    ангар.топливо->Уст(299);
    ASSERT_TRUE(бой->Пуск());
    // The task waits its period before the first cycle: nothing at 29 s, one fight by 31 s.
    Часы::Вперёд(29s);
    EXPECT_THAT(в.запросы, IsEmpty());
    Часы::Вперёд(2s);
    EXPECT_EQ(в.Сколько(кИ + "/" + кВбой), 1u);
    // With plenty of fuel, the end of the bot is what keeps the count at one over the next five
    // minutes, long enough for ten periods.
    ангар.топливо->Уст(400);
    бот.Закончить();
    Часы::Вперёд(5min);
    EXPECT_EQ(в.Сколько(кИ + "/" + кВбой), 1u);
}

}  // namespace
}  // namespace zv
