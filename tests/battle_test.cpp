// The battle scene, its fight and its alarm, on the virtual clock with the fake page fetcher and
// a fake tone program.
#include "battle/battle.hpp"
#include "battle/battleon.hpp"
#include "battle/health.hpp"
#include "battle/manevr.hpp"
#include "battle/shot.hpp"
#include "battle/repair_time.hpp"
#include "battle/sound.hpp"
#include "fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using фейк::Стр;

const std::string кИ = фейк::кИгра;
const std::string кТитул = "<title>Сражения</title>";
const std::string кПодъём = "ILinkListener-currentOverview-apply";
const std::string кПерваяСсылка = "/pve?0-1.ILinkListener-currentOverview-apply";

std::string КнопкаПодъёма(const std::string& href) {
    return "<a class=\"simple-but border\" href=\"" + href +
           ".ILinkListener-currentOverview-apply\"><span><span>Взвод, подъем! В атаку!</span></span></a>";
}
std::string КнопкаМанёвра(const std::string& надпись, const std::string& href = "pve?7-1.ILinkListener-currentControl-maneuverLink") {
    return "<a href=\"" + href + "\" class=\"simple-but blue\"><span><span>" + надпись + "</span></span></a>";
}
const std::string кГотов = КнопкаМанёвра("Маневр");
// The fight page with its maneuver line.
Страница Бой(const std::string& манёвр) {
    return Страница::ИзСтрок({"<html><head>", кТитул, "</head><body>", манёвр, "</body></html>"});
}
Страница Отсчёт(const std::string& время) {
    return Страница::ИзСтрок({"<html><head>", кТитул, "</head><body>", "<span>до начала " + время + " (14:30)</span>",
                              "</body></html>"});
}

// Records every run of the tone program with its time; each run takes no time.
class ФейкТон final : public ИТон {
public:
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> вызовы;
    Задача<void> Звук(std::vector<std::string> арг) override {
        вызовы.emplace_back(Часы::СейчасМс(), std::move(арг));
        co_return;
    }
};

// A fake bot whose page fetcher answers from a handler by path (without the origin) and
// records each request's path with its time since the test began.
class БойТест : public ::testing::Test {
protected:
    void SetUp() override {
        бот.Воркер().обработчик = [this](const std::string& адрес) -> Рез<Страница> {
            const auto путь = адрес.substr(кИ.size());
            запросы.emplace_back(Прошло(), путь);
            return ответ ? ответ(путь) : Рез<Страница>(Ош("ВебВоркер.Получ(): code=404, status=404 Not Found"));
        };
    }
    void TearDown() override {
        бот.Закончить();
        Часы::Вперёд(11s);  // every task sees the bot's end
    }
    std::int64_t Прошло() const { return Часы::СейчасМс() - старт; }
    // The times of the requests whose path holds что.
    std::vector<std::int64_t> Когда(const std::string& что) const {
        std::vector<std::int64_t> т;
        for (const auto& [мс, путь] : запросы)
            if (путь.find(что) != std::string::npos) т.push_back(мс);
        return т;
    }
    std::vector<std::string> Пути(const std::string& что) const {
        std::vector<std::string> п;
        for (const auto& [мс, путь] : запросы)
            if (путь.find(что) != std::string::npos) п.push_back(путь);
        return п;
    }

    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    const std::int64_t старт = Часы::СейчасМс();
    std::function<Рез<Страница>(const std::string&)> ответ;
    std::vector<std::pair<std::int64_t, std::string>> запросы;
};

// ---- Waiting ----

TEST(ПаузаОжидания, ПоТаблице) {
    const std::pair<const char*, std::optional<Длит>> случаи[] = {
        {"01:00:00", 1h},  {"00:59:59", 10min}, {"00:10:00", 1min}, {"00:01:30", 1s},
        {"00:00:59", 1s},  {"00:00:30", 5s},    {"00:00:05", 1s},   {"00:00:06", 5s},
        {"45", std::nullopt},
    };
    for (const auto& [время, пауза] : случаи) EXPECT_EQ(ПаузаОжидания(время), пауза) << время;
}

// A failed request or another page is looked at again a second later; neither starts the fight.
TEST_F(БойТест, ОжиданиеСмотритОтсчётПоТаблицеДоЕгоКонца) {
    СхваткаОжидание ожидание(&бот);
    int n = 0;
    ответ = [&](const std::string& путь) -> Рез<Страница> {
        if (путь != "/pve") return Ош("404");
        ++n;
        if (n == 1) return Ош("ВебВоркер.Получ(): code=502");
        if (n == 2) return Страница::ИзСтрок({"<title>Вы сделали слишком большую паузу</title>"});
        if (n == 3) return Отсчёт("00:01:00");
        if (n == 4) return Отсчёт("00:00:30");
        return Бой(кГотов);
    };
    CaptureStderr();
    фейк::Выполнить(ожидание.Ожидать());
    const auto лог = GetCapturedStderr();
    EXPECT_THAT(лог, HasSubstr("ERRO СхваткаОжидание.ждать(): при выполнении запроса, err=\n\t"));
    EXPECT_THAT(лог, HasSubstr("ERRO СхваткаОжидание.ждать(): при обновлении строк, err=\n\t"));
    EXPECT_THAT(Когда("/pve"), ElementsAre(0, 1000, 2000, 3000, 8000));
    EXPECT_EQ(ожидание.ВремяОстат().ПолучМилСек(), 25000);
}

// A page that breaks the countdown's fields sends the cycle on to the fight after one look.
TEST_F(БойТест, СбойныйОтсчётВедётКБою) {
    for (const char* время : {"45", "00:61:00", ""}) {
        СхваткаОжидание ожидание(&бот);
        запросы.clear();
        ответ = [&](const std::string&) -> Рез<Страница> { return Отсчёт(время); };
        фейк::Выполнить(ожидание.Ожидать());
        EXPECT_EQ(запросы.size(), 1u) << время;
    }
}

// ---- Registration ----

TEST_F(БойТест, РегистрацияПовторяетКороткуюСтраницуИИдётПоКнопке) {
    СхваткаРегистрация регистрация(&бот);
    ответ = [&](const std::string& путь) -> Рез<Страница> {
        const auto n = запросы.size();
        if (n == 1) return Стр({{0, кТитул}}, 113);                                 // 113 lines: again
        if (n == 2) return Стр({{0, кТитул}, {113, КнопкаПодъёма("pve?3-1")}});     // 114: still the button
        if (n == 3) return Ош("ВебВоркер.Получ(): code=500");                       // failed: again
        return Стр({{0, кТитул}, {113, "<span>Вы записаны</span>"}});
    };
    CaptureStderr();
    фейк::Выполнить(регистрация.Зарегистрироваться());
    const auto лог = GetCapturedStderr();
    ASSERT_EQ(запросы.size(), 4u);
    EXPECT_THAT(Когда("/pve"), ElementsAre(1000, 2000, 3000, 4000));
    EXPECT_EQ(запросы[0].second, кПерваяСсылка);
    EXPECT_EQ(запросы[1].second, кПерваяСсылка);
    EXPECT_EQ(запросы[2].second, "/pve?3-1.ILinkListener-currentOverview-apply");
    EXPECT_EQ(запросы[3].second, "/pve?3-1.ILinkListener-currentOverview-apply");
    EXPECT_EQ(регистрация.СписПолучить().size(), 114u);
    EXPECT_EQ(фейк::Сколько(лог, "СражениеРегистрация.Зарегистрироваться(): регистрация не прошла\n"), 1u);
    EXPECT_THAT(лог, HasSubstr("ERRO СражениеРегистрация.Зарегистрироваться(): при выполнении GET-команды на "
                               "подъём в атаку, err=\n\tАренаСеть.Get(): err=\n\tВебВоркер.Получ(): code=500\n"));
}

// Both loops that send requests end with the bot: the registration retrying a failing site, the
// waiting in a pause of an hour.
TEST_F(БойТест, РегистрацияИОжиданиеКончаютсяСБотом) {
    СхваткаРегистрация регистрация(&бот);
    СхваткаОжидание ожидание(&бот);
    bool зарегистрировался = false, дождался = false;
    Запустить([](СхваткаРегистрация& р, bool& к) -> Задача<void> {
        co_await р.Зарегистрироваться();
        к = true;
    }(регистрация, зарегистрировался));
    Запустить([](СхваткаОжидание& о, bool& к) -> Задача<void> {
        co_await о.Ожидать();
        к = true;
    }(ожидание, дождался));
    ответ = [&](const std::string& путь) -> Рез<Страница> {
        if (путь == "/pve") return Отсчёт("01:00:00");
        return Ош("ВебВоркер.Получ(): code=500");
    };
    Часы::Вперёд(3500ms);
    EXPECT_EQ(Когда(кПодъём).size(), 3u);
    EXPECT_EQ(Когда("/pve").size(), 4u);
    бот.Закончить();
    Часы::Простой();
    EXPECT_TRUE(зарегистрировался);
    EXPECT_TRUE(дождался);
    Часы::Вперёд(2h);
    EXPECT_EQ(запросы.size(), 4u);
}

// ---- RepairTime ----

TEST(RepairTime, УстановкаУбываниеИзменение) {
    RepairTime в;
    EXPECT_TRUE(в.ЕслиИзменилось());
    EXPECT_TRUE(в.ЕслиМожно());
    ASSERT_TRUE(в.Set("0"));
    EXPECT_TRUE(в.ЕслиИзменилось());
    ASSERT_TRUE(в.Set("12"));
    EXPECT_FALSE(в.ЕслиИзменилось());
    EXPECT_EQ(в.Получ(), 12);
    EXPECT_EQ(в.GetOld(), 0);
    EXPECT_FALSE(в.ЕслиМожно());
    const std::pair<const char*, const char*> ошибки[] = {
        {"-3", "RepairTime.Set(): val(-3) < 0"},
        {"x", "RepairTime.Set(): val(x) не число, err=strconv.Atoi: parsing \"x\": invalid syntax"},
    };
    for (const auto& [текст, ош] : ошибки) {
        auto р = в.Set(текст);
        ASSERT_FALSE(р) << текст;
        EXPECT_EQ(р.error().текст, ош);
        EXPECT_EQ(в.Получ(), 12);
    }
    for (int i = 0; i < 12; ++i) в.Dec();
    EXPECT_EQ(в.Получ(), 0);
    EXPECT_EQ(в.GetOld(), 1);
    в.Dec();
    EXPECT_EQ(в.Получ(), 0);
    EXPECT_EQ(в.GetOld(), 1);
    EXPECT_TRUE(в.ЕслиМожно());
}

// ---- The fight ----

TEST_F(БойТест, ВыстрелыНумеруютсяПодрядРемонтВсегдаНоль) {
    ответ = [&](const std::string& путь) -> Рез<Страница> {
        if (путь.find("6-2.") != std::string::npos) return Ош("ВебВоркер.Получ(): code=500");
        return Бой(КнопкаМанёвра("30 секунд"));
    };
    auto д = НовСражениеДействие(&бот);
    Часы::Вперёд(21s);
    EXPECT_THAT(Пути("attackRegularShellLink"),
                ElementsAre("/pve?6-1.ILinkListener-currentControl-attackRegularShellLink",
                            "/pve?6-2.ILinkListener-currentControl-attackRegularShellLink",
                            "/pve?6-3.ILinkListener-currentControl-attackRegularShellLink",
                            "/pve?6-4.ILinkListener-currentControl-attackRegularShellLink"));
    EXPECT_THAT(Когда("attackRegularShellLink"), ElementsAre(0, 6800, 13600, 20400));
    EXPECT_THAT(Пути("repairLink"), ElementsAre("/pve?19-0.ILinkListener-currentControl-repairLink",
                                                "/pve?19-0.ILinkListener-currentControl-repairLink",
                                                "/pve?19-0.ILinkListener-currentControl-repairLink"));
    EXPECT_THAT(Когда("repairLink"), ElementsAre(0, 10000, 20000));
    EXPECT_EQ(д->Счёт().выстрелов.Получ(), 3);
    EXPECT_EQ(д->Счёт().ремонтов.Получ(), 3);
    EXPECT_FALSE(д->Контекст().Завершён());
}

TEST_F(БойТест, ДействиеКончаетсяЧерез305с) {
    ответ = [&](const std::string&) -> Рез<Страница> { return Бой(КнопкаМанёвра("5 секунд")); };
    Часы::Простой();
    const auto задач = ЖивыхЗадач();
    auto д = НовСражениеДействие(&бот);
    Часы::Вперёд(1s);
    // The action, a ticker and a worker for each of its three parts, and the time limit's timer
    // (the scene's countdown waits without a task).
    EXPECT_EQ(ЖивыхЗадач() - задач, 7 + 1);
    Часы::Вперёд(303900ms);
    EXPECT_FALSE(д->Контекст().Завершён());
    Часы::Вперёд(100ms);
    EXPECT_TRUE(д->Контекст().Завершён());
    // Its tasks end with it: no further request, none of them left.
    const auto n = запросы.size();
    Часы::Вперёд(30s);
    EXPECT_EQ(запросы.size(), n);
    EXPECT_EQ(ЖивыхЗадач(), задач);
}

// The maneuver on its own, with the action's page set by hand; a shot is simulated by УстНадо.
class МанёврТест : public БойТест {
protected:
    void SetUp() override {
        БойТест::SetUp();
        ответ = [this](const std::string& путь) -> Рез<Страница> {
            if (путь.find("maneuverLink") != std::string::npos) return послеНажатия;
            return Ош("404");
        };
    }
    std::shared_ptr<СражениеДействие> д = СражениеДействие::Создать(&бот);
    Страница послеНажатия = Бой(КнопкаМанёвра("12 секунд"));
};

TEST_F(МанёврТест, ЖдётСвоиСекундыИПотомВыстрела) {
    ASSERT_TRUE(д->СтрОбновить(Бой(кГотов)));
    auto м = *НовМанёвр(д);
    Часы::Простой();
    EXPECT_THAT(Когда("maneuverLink"), ElementsAre(0));
    EXPECT_EQ(м->ВремяЖдать().Получ(), 12);
    EXPECT_FALSE(м->ЕслиНадо());
    // The page offers the button again and a shot asks for it: still 12 ticks to wait.
    ASSERT_TRUE(д->СтрОбновить(Бой(кГотов)));
    м->УстНадо();
    Часы::Вперёд(12500ms);
    EXPECT_THAT(Когда("maneuverLink"), ElementsAre(0));
    Часы::Вперёд(1s);
    EXPECT_THAT(Когда("maneuverLink"), ElementsAre(0, 13000));
    // Ready again, but no shot since: no press.
    ASSERT_TRUE(д->СтрОбновить(Бой(кГотов)));
    Часы::Вперёд(30s);
    EXPECT_THAT(Когда("maneuverLink"), ElementsAre(0, 13000));
    м->УстНадо();
    Часы::Вперёд(1s);
    EXPECT_THAT(Когда("maneuverLink"), ElementsAre(0, 13000, 44000));
    EXPECT_EQ(д->Счёт().манёвров.Получ(), 3);
    EXPECT_FALSE(д->Контекст().Завершён());
}

struct СлучайМанёвра {
    const char* имя;
    std::string страница;     // the action's page before the first tick
    std::string послеНажатия;  // the maneuver line of the press's answer
    bool живо;
    const char* сообщение;
};
void PrintTo(const СлучайМанёвра& с, std::ostream* os) { *os << с.имя; }

class МанёврСтраницы : public МанёврТест, public ::testing::WithParamInterface<СлучайМанёвра> {};

TEST_P(МанёврСтраницы, ЧтениеСекунд) {
    const auto& с = GetParam();
    послеНажатия = Бой(с.послеНажатия);
    ASSERT_TRUE(д->СтрОбновить(Бой(с.страница)));
    CaptureStderr();
    auto м = *НовМанёвр(д);
    Часы::Вперёд(1500ms);
    const auto лог = GetCapturedStderr();
    EXPECT_EQ(!д->Контекст().Завершён(), с.живо);
    EXPECT_THAT(лог, HasSubstr(с.сообщение));
}

INSTANTIATE_TEST_SUITE_P(
    Случаи, МанёврСтраницы,
    ::testing::Values(
        СлучайМанёвра{"СекундыЧислом", кГотов, КнопкаМанёвра("12 секунд"), true, "Manevr.findManevrTime(): до манёвра 12\n"},
        СлучайМанёвра{"НадписьНеЧисло", кГотов, кГотов, false,
                      "Manevr.findManevrTime(): при обновлении времени ожидания манёвра\n"},
        СлучайМанёвра{"НетНиСсылкиНиКнопки", "<span>Бой окончен</span>", "", false,
                      "Манёвр.времяМанёврНайти(): не найдено время манёвра\n"},
        СлучайМанёвра{"ДваПоляВСтроке", КнопкаМанёвра("5 секунд") + КнопкаМанёвра("6 секунд"), "", false,
                      "Manevr.findManevrTime(): нет двух полей во времени ожидания, ind=3, "
                      "lstBattleOn[-1]=</head><body>, lstBattleOn[ind]=<a href="},
        СлучайМанёвра{"КнопкаБезСсылки", "<span><span>Маневр</span></span>", "", false,
                      "Manevr.Manevr(): нет ссылки в кнопке маневра"}));

// The last line holds the ready label but no link: the countdown goes to 0 and the fight goes on.
TEST_F(МанёврТест, ПоследняяСтрокаСМанёвромДержитБой) {
    ответ = [](const std::string&) -> Рез<Страница> { return Страница::ИзСтрок({кТитул, "<span>Маневр</span>"}); };
    ASSERT_TRUE(д->СтрОбновить(Бой(КнопкаМанёвра("Маневр", "pve?7-1.dodge"))));
    auto м = *НовМанёвр(д);
    Часы::Вперёд(1500ms);
    EXPECT_EQ(м->ВремяЖдать().Получ(), 0);
    EXPECT_FALSE(д->Контекст().Завершён());
    EXPECT_THAT(Когда("dodge"), ElementsAre(0));
}

// Before any page has been stored the maneuver has nothing to read and waits for one.
TEST_F(МанёврТест, БезСтраницыЖдёт) {
    auto м = *НовМанёвр(д);
    Часы::Вперёд(2500ms);
    EXPECT_FALSE(д->Контекст().Завершён());
    ASSERT_TRUE(д->СтрОбновить(Бой(кГотов)));
    Часы::Вперёд(1s);
    EXPECT_EQ(Когда("maneuverLink").size(), 1u);
}

TEST(Составные, БезДействияОшибка) {
    EXPECT_EQ(НовВыстрел(nullptr).error().текст, "НовВыстрел(): действие==nil");
    EXPECT_EQ(НовЗдоровье(nullptr).error().текст, "НовЗдоровье(): действие==nil");
    EXPECT_EQ(НовМанёвр(nullptr).error().текст, "НовМанёвр(): действие==nil");
}

TEST_F(БойТест, ПодбитыйТанк) {
    auto д = СражениеДействие::Создать(&бот);
    Здоровье з(д);
    ASSERT_TRUE(д->СтрОбновить(Бой(кГотов)));
    EXPECT_FALSE(з.ЕслиМёртвый());
    EXPECT_FALSE(д->Контекст().Завершён());
    ASSERT_TRUE(д->СтрОбновить(Бой("<span class=\"red\">Ваш танк подбит.</span>")));
    EXPECT_TRUE(з.ЕслиМёртвый());
    EXPECT_TRUE(д->Контекст().Завершён());
    EXPECT_EQ(з.Полное(), 0);
}

// ---- The alarm ----

// The tune's arguments, as the tone program receives them.
std::vector<std::vector<std::string>> Напев() {
    std::vector<std::vector<std::string>> н;
    for (const char* f : {"-f=261.63", "-f=293.66", "-f=293.66"}) {
        н.push_back({f, "-t=100", "-v=25"});
        н.push_back({"-f=0", "-t=20", "-v=25"});
    }
    return н;
}

TEST(Тревога, СемьНапевовИТишина) {
    ВиртуальныеЧасы вч;
    auto тон = std::make_shared<ФейкТон>();
    auto звук = NewBattleSound(Контекст::Фон().Дочерний(), тон);
    const auto старт = Часы::СейчасМс();
    звук->Play();
    звук->Play();  // playing: starts nothing
    Часы::Вперёд(300s);
    звук->Play();  // quiet: nothing either
    ASSERT_EQ(тон->вызовы.size(), 42u);
    for (std::size_t i = 0; i < 42; ++i) {
        EXPECT_EQ(тон->вызовы[i].second, Напев()[i % 6]) << i;
        EXPECT_EQ(тон->вызовы[i].first - старт, static_cast<std::int64_t>(i / 6) * 1000) << i;
    }
    // The seventh pause ends at 7 s; 601 s of quiet follow.
    Часы::Вперёд(307900ms);
    звук->Play();
    EXPECT_TRUE(звук->Играет());
    Часы::Вперёд(100ms);
    EXPECT_FALSE(звук->Играет());
    звук->Play();
    Часы::Простой();
    EXPECT_EQ(тон->вызовы.size(), 48u);
    EXPECT_EQ(тон->вызовы[42].first - старт, 608000);
}

// Without the tone program the alarm keeps its time: playing and quiet for 608 s.
TEST(Тревога, БезПрограммыВремяТоЖе) {
    ВиртуальныеЧасы вч;
    auto звук = NewBattleSound(Контекст::Фон().Дочерний(), ТонПрограмма("./нет-такой-программы/beep"));
    звук->Play();
    Часы::Вперёд(607900ms);
    EXPECT_TRUE(звук->Играет());
    Часы::Вперёд(100ms);
    EXPECT_FALSE(звук->Играет());
}

// The real program runs with exactly its arguments, without the server's settings in its sight.
TEST(Тревога, ПрограммаСЕёАргументами) {
    namespace fs = std::filesystem;
    const auto кат = fs::temp_directory_path() / ("zv-beep-" + std::to_string(::getpid()));
    fs::create_directories(кат);
    const auto прог = кат / "beep";
    {
        std::ofstream ф(прог);
        ф << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> \"$(dirname \"$0\")/args\"\n"
             "env | grep -c ZELVARK_ >> \"$(dirname \"$0\")/args\"\n";
    }
    fs::permissions(прог, fs::perms::owner_all);
    ::setenv("ZELVARK_SESSION_SECRET", "не для программы", 1);
    bool готово = false;
    Запустить([](std::shared_ptr<ИТон> т, bool& г) -> Задача<void> {
        co_await sound::play(т, 261.63f);
        г = true;
    }(ТонПрограмма(прог.string()), готово));
    // The child runs in real time; the loop is turned until both runs have been awaited.
    for (int i = 0; i < 2000 && !готово; ++i) {
        Часы::Простой();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::unsetenv("ZELVARK_SESSION_SECRET");
    ASSERT_TRUE(готово);
    std::ifstream ф(кат / "args");
    std::string все((std::istreambuf_iterator<char>(ф)), {});
    EXPECT_EQ(все, прог.string() + "|-f=261.63|-t=100|-v=25|0\n" + прог.string() + "|-f=0|-t=20|-v=25|0\n");
    fs::remove_all(кат);
}

// ---- The whole cycle ----

// The game for the cycle: a registration page, a countdown of 3 s, the fight until the page says
// it is over (the maneuver then finds no button), then the next registration.
class ЦиклТест : public БойТест {
protected:
    void SetUp() override {
        БойТест::SetUp();
        ответ = [this](const std::string& путь) -> Рез<Страница> {
            if (путь.find(кПодъём) != std::string::npos) {
                начало = Прошло() + 3000;
                return Стр({{0, кТитул}, {113, "<span>Вы записаны</span>"}});
            }
            const auto т = Прошло();
            if (т < начало) return Отсчёт(fmt::format("00:00:{:02d}", (начало - т + 999) / 1000));
            if (т < начало + 30000) return Бой(путь.find("maneuverLink") != std::string::npos ? КнопкаМанёвра("5 секунд") : кГотов);
            return Бой("<span>Бой окончен</span>");
        };
        auto с = НовСражение(&бот, тон);
        ASSERT_TRUE(с);
        сражение = *с;
    }
    std::string Режим() { return сражение->АренаСостояние().Состояние(); }

    std::shared_ptr<ФейкТон> тон = std::make_shared<ФейкТон>();
    std::shared_ptr<Сражение> сражение;
    std::int64_t начало = std::numeric_limits<std::int64_t>::max();
};

TEST_F(ЦиклТест, РегистрацияОжиданиеБойПаузаИСнова) {
    EXPECT_EQ(сражение->Имя(), "Группа сражения");
    EXPECT_EQ(сражение->ЕслиНачало()->Имя(), "alarm");
    EXPECT_EQ(Режим(), "старт");
    ASSERT_TRUE(сражение->Пуск());
    Часы::Простой();
    EXPECT_EQ(Режим(), "регистрация");
    Часы::Вперёд(1500ms);
    EXPECT_EQ(Режим(), "ожидание");
    EXPECT_THAT(сражение->Сводка().доНачала, ::testing::MatchesRegex("[23]s"));
    Часы::Вперёд(3000ms);
    EXPECT_EQ(Режим(), "бой");
    EXPECT_EQ(тон->вызовы.size(), 6u);  // the first tune at the fight's start
    const auto бой = Когда("attackRegularShellLink");
    ASSERT_FALSE(бой.empty());
    Часы::Вперёд(32s);
    const auto с = сражение->Сводка();
    EXPECT_EQ(с.выстрелов, 5);
    EXPECT_EQ(с.ремонтов, 4);
    EXPECT_GE(с.манёвров, 4);
    // The page says the battle is over: the next successful shot asks for a maneuver, which finds
    // no button and ends the fight; 2 s later the next registration.
    Часы::Вперёд(5s);
    const auto подъёмы = Когда(кПодъём);
    ASSERT_EQ(подъёмы.size(), 2u);
    EXPECT_GT(подъёмы[1], бой.front() + 30000);
    EXPECT_EQ(Режим(), "ожидание");
    // A second fight within the quiet period sounds nothing new.
    Часы::Вперёд(3s);
    EXPECT_EQ(Режим(), "бой");
    EXPECT_EQ(тон->вызовы.size(), 42u);
}

// A battle that would start outside the bot's hours is skipped: no fight, and the next
// registration only once it is over.
TEST_F(ЦиклТест, БойВнеЧасовПропущен) {
    const auto конецЧасов = Часы::СейчасМс() + 2000;
    бот.играет = [конецЧасов](std::int64_t мс) { return мс < конецЧасов; };
    CaptureStderr();
    ASSERT_TRUE(сражение->Пуск());
    Часы::Вперёд(1500ms);
    EXPECT_EQ(Режим(), "ожидание");
    Часы::Вперёд(10s);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("начнётся вне часов игры бота \"alpha\": пропущен"));
    EXPECT_TRUE(Когда("attackRegularShellLink").empty());
    EXPECT_EQ(Когда(кПодъём).size(), 1u);
    Часы::Вперёд(СражениеДействие::кЛимит);
    EXPECT_EQ(Когда(кПодъём).size(), 2u);
    EXPECT_TRUE(Когда("attackRegularShellLink").empty());
}

// A phase that has ended, or a wait between two looks, keeps no page: the next look fetches its
// own; the fight's counts stay.
TEST_F(ЦиклТест, ПрошедшийЭтапНеДержитСтраницы) {
    ASSERT_TRUE(сражение->Пуск());
    Часы::Простой();
    Часы::Вперёд(1500ms);
    ASSERT_EQ(Режим(), "ожидание");
    EXPECT_TRUE(сражение->Регистрация().СписПолучить().empty());
    Часы::Вперёд(3000ms);
    ASSERT_EQ(Режим(), "бой");
    EXPECT_TRUE(сражение->Ожидание().СписПолучить().empty());
    auto действие = сражение->Исполнитель().Действие();
    ASSERT_TRUE(действие);
    Часы::Вперёд(15s);
    EXPECT_FALSE(действие->СписПолучить().empty());  // read while the fight goes on
    Часы::Вперёд(22s);
    ASSERT_EQ(Режим(), "ожидание");
    EXPECT_TRUE(действие->СписПолучить().empty());
    EXPECT_GE(сражение->Сводка().выстрелов, 5);
    EXPECT_TRUE(сражение->Ожидание().СписПолучить().empty());  // nor through a pause of the wait
}

TEST_F(ЦиклТест, ОстановленныйБотНеНачинаетНовогоЦикла) {
    ASSERT_TRUE(сражение->Пуск());
    Часы::Вперёд(5s);
    ASSERT_EQ(Режим(), "бой");
    бот.Закончить();
    Часы::Вперёд(20s);
    const auto n = запросы.size();
    Часы::Вперёд(60s);
    EXPECT_EQ(запросы.size(), n);
    EXPECT_EQ(Когда(кПодъём).size(), 1u);
}

}  // namespace
}  // namespace zv
