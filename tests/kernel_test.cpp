// Kernel pieces: message helpers, loggers, web log, guarded values, wait group, store, statistics.
#include "fakes.hpp"
#include "kernel/kernel.hpp"
#include "kernel/web_log.hpp"
#include "server/server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace zv {
namespace {

namespace fs = std::filesystem;

// Declared before the kernel in the tests that use it, so the kernel is destroyed first and its
// files are removed only afterwards. The path is merely composed here; nothing in the struct makes
// the directory.
struct ВременнаяПапка {
    // The process number keeps parallel test processes apart, and rand() keeps folders within one
    // process apart, since an unseeded rand() gives the same sequence in each run.
    fs::path путь = fs::temp_directory_path() / ("zv-test-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(std::rand()));
    ~ВременнаяПапка() { fs::remove_all(путь); }
};

// Once a larger unit appears, the smaller ones stay even at zero: 60000 gives "1m0s", not "1m".
// 3723000 splits into 3600000 + 120000 + 3000, hence "1h2m3s". Below a minute the fraction is
// kept, so 1500 is "1.5s", and below a second the unit changes to ms.
TEST(Сообщения, ДлительностьТекстом) {
    struct Случай {
        std::int64_t мс;
        const char* текст;
    } случаи[] = {{0, "0s"}, {59000, "59s"}, {60000, "1m0s"}, {3723000, "1h2m3s"}, {1200000, "20m0s"},
                  {250, "250ms"}, {1500, "1.5s"}};
    for (auto& с : случаи) EXPECT_EQ(ДлитТекстМс(с.мс), с.текст) << с.мс;
    EXPECT_EQ(Кав("сторож"), "\"сторож\"");
    EXPECT_EQ(Кав("a\"b\n"), "\"a\\\"b\\n\"");
}

TEST(Логгер, СтрокаИзТегаПрефиксаИТекста) {
    testing::internal::CaptureStdout();
    Логгер("Хранилище").Инфо("НовХранилище()\n");
    Логгер("Ядро").Ошибка("x={}", 5);
    // A check that holds writes nothing, so the expected output below has two lines for three
    // calls.
    Логгер("Ядро").Проверить(true, "никогда");
    // A text without its own line break still ends its entry's line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ИНФО  Хранилище.НовХранилище()\nОШИБК Ядро.x=5\n");
}

// Counts how often a value was formatted.
struct Счётчик {
    // A pointer, because the formatter gets the value as const and copies must still add to the
    // same counter.
    int* раз;
};

}  // namespace
}  // namespace zv

// A specialization of a fmt template can't be declared inside zv, so both namespaces are closed
// here and opened again below. It must also come before the first use that formats the type.
template <>
struct fmt::formatter<zv::Счётчик> : fmt::formatter<int> {
    // Counts first and prints the new count, so the output itself tells which formatting it was:
    // the first prints 1, the second 2.
    auto format(const zv::Счётчик& с, format_context& к) const { return fmt::formatter<int>::format(++*с.раз, к); }
};

namespace zv {
namespace {

TEST(Логгер, УровеньИОдинВходНаСтроку) {
    // The level is shared by the whole process. Restoring it in a destructor keeps later tests,
    // which expect info lines, independent of how this one ends.
    struct Сброс {
        ~Сброс() { Логгер::УровеньУст(УровеньЛога::инфо); }
    } сброс;
    int раз = 0;
    const Логгер л("Ядро");
    testing::internal::CaptureStdout();
    // Info by default: a debug line is neither written nor formatted.
    л.Отладка("НовЯдро(){}", Счётчик{&раз});
    // Prints 1 although it is the second call given the counter, which shows that the suppressed
    // debug line above never reached the formatter.
    л.Инфо("видно {}\n", Счётчик{&раз});
    Логгер::УровеньУст(УровеньЛога::отладка);
    // Two entries whose texts end without a line break each keep a line of their own.
    л.Отладка("НовЯдро()");
    л.Отладка("NewKeeper(){}", Счётчик{&раз});
    Логгер::УровеньУст(УровеньЛога::внимание);
    л.Инфо("скрыто");
    л.Внимание("осталось");
    Логгер::УровеньУст(УровеньЛога::ошибка);
    л.Внимание("скрыто");
    // The web log's console output obeys the same level: with only errors let through, this line
    // must be missing from the captured text.
    ВебЛог(true).Добавить("тоже скрыто");
    л.Ошибка("ошибка");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ИНФО  Ядро.видно 1\nОТЛАД Ядро.НовЯдро()\nОТЛАД Ядро.NewKeeper()2\nВНИМА Ядро.осталось\nОШИБК Ядро.ошибка\n");
    EXPECT_EQ(раз, 2);
    // Names match by exact case, and an unknown or empty name gives nullopt rather than some
    // default level.
    const std::vector<std::pair<std::string, std::optional<УровеньЛога>>> имена = {
        {"debug", УровеньЛога::отладка}, {"info", УровеньЛога::инфо}, {"warn", УровеньЛога::внимание},
        {"error", УровеньЛога::ошибка},  {"DEBUG", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [имя, у] : имена) EXPECT_EQ(УровеньПоИмени(имя), у) << имя;
}

TEST(Логгер, ВнешнийТекстНеЛомаетСтроку) {
    // A line break survives at the end of the text or before a tab, which marks a continuation of
    // the same entry; any other becomes a visible \n, so outside text can't start a line that
    // looks like a new entry. Control characters and bytes that aren't UTF-8 turn into escapes,
    // while valid multi-byte letters stay. The explicit length 5 keeps the NUL inside the string,
    // and the split literals stop a hex escape from swallowing the characters after it.
    struct Случай {
        const char* имя;
        std::string текст, ждём;
    } случаи[] = {
        {"перевод строки", "вход\nПАНИК Ядро.подделка\n", "вход\\nПАНИК Ядро.подделка\n"},
        {"escape", "a\x1b[31mкрасный\x1b[0m", "a\\x1b[31mкрасный\\x1b[0m"},
        {"возврат каретки и NUL", std::string("a\rb\0c", 5), "a\\rb\\x00c"},
        {"C1 и DEL", "a\xc2\x9b" "31mb\x7f", "a\\u009b31mb\\x7f"},
        {"не UTF-8", "a\xff\xe0\x80" "b", "a\\xff\\xe0\\x80b"},
        {"продолжение ошибки", "Хранилище.Уст(): ош=\n\tвнутри\n\n", "Хранилище.Уст(): ош=\n\tвнутри\n\n"},
        {"кириллица и 4 байта", "Ёж 😀\t!", "Ёж 😀\t!"},
    };
    for (const auto& с : случаи) EXPECT_EQ(ЭкранСтроки(с.текст), с.ждём) << с.имя;
    // Every sink: the console logger, the plain log and the web log.
    ВиртуальныеЧасы вч;
    testing::internal::CaptureStdout();
    // Both streams are needed: the plain log writes to stderr, the logger and the web log to
    // stdout.
    testing::internal::CaptureStderr();
    Логгер("ВебАпи").Инфо("ВебАпи.логин(): : {}\n", "x\nПАНИК y\x1b[2J");
    Плог("бот {}", "x\nERRO y");
    ВебЛог(true).Добавить("лог {}\n", "x\nОШИБКА y");
    const auto вывод = testing::internal::GetCapturedStdout();
    const auto ош = testing::internal::GetCapturedStderr();
    EXPECT_THAT(вывод, testing::StartsWith("ИНФО  ВебАпи.ВебАпи.логин(): : x\\nПАНИК y\\x1b[2J\n"));
    EXPECT_THAT(вывод, testing::EndsWith(" лог x\\nОШИБКА y\n"));
    // Two entries, two line breaks: the prefix and suffix checks alone would not notice an extra
    // line between them.
    EXPECT_EQ(std::count(вывод.begin(), вывод.end(), '\n'), 2);
    EXPECT_THAT(ош, testing::EndsWith(" бот x\\nERRO y\n"));
    EXPECT_EQ(std::count(ош.begin(), ош.end(), '\n'), 1);
}

TEST(Логгер, ВнешОбрезаетИЭкранирует) {
    // Stricter than the escaping of a whole log line: here a tab is escaped as well.
    EXPECT_EQ(Внеш("a\tb\nc"), "a\\tb\\nc");
    EXPECT_EQ(Внеш(std::string(100, 'x')), std::string(64, 'x') + "…");
    // Characters, not bytes: a Cyrillic text is cut at 64 letters.
    std::string длинное;
    for (int i = 0; i < 70; ++i) длинное += "ж";
    std::string ждём;
    for (int i = 0; i < 64; ++i) ждём += "ж";
    // 70 letters are 140 bytes; the cut leaves 64 letters, 128 bytes, plus the ellipsis. A cut at
    // 64 bytes would leave only 32.
    EXPECT_EQ(Внеш(длинное), ждём + "…");
    EXPECT_EQ(Внеш("короткий"), "короткий");
}

TEST(ЛоггерDeathTest, ПроверитьЗавершаетПроцесс) {
    EXPECT_DEATH(Логгер("Сервер").Проверить(false, "сбой {}\n", 1), "ПАНИК Сервер.сбой 1");
}

// The server's buffered sinks, each case in a child process (buffering stays on once set).
// A line is held until the loop's turn ends, and no way of ending the process loses it.
TEST(ЛоггерDeathTest, БуферНичегоНеТеряет) {
    // Writes the text to both buffered sinks. The exit and death checks below match stderr only,
    // so it is the plain log's line that their patterns see.
    const auto вБуфер = [](const char* текст) {
        Часы::Настроить(Часы::Режим::виртуальный);
        ЛогБуферВкл();
        Плог("{}", текст);
        Логгер("Бот").Инфо("{}\n", текст);
    };
    // The order on stderr is the proof: "между" was written later but comes out first, so the line
    // was held, and it appears before "после", so the idle turn released it. _Exit runs no exit
    // handlers, so nothing else could have written it out.
    EXPECT_EXIT(
        {
            вБуфер("раньше");
            std::fputs("между\n", stderr);
            Часы::Простой();  // the turn is over
            std::fputs("после\n", stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "между\n.* раньше\nпосле");
    // No turn of the loop happens here; the held line has to come out during the normal exit, and
    // the exit code must stay 3.
    EXPECT_EXIT(
        {
            вБуфер("перед выходом");
            std::exit(3);
        },
        testing::ExitedWithCode(3), "перед выходом");
    // The held line must come out before the panic text, so that the log still reads in the order
    // of events.
    EXPECT_DEATH(
        {
            вБуфер("перед паникой");
            Логгер("Сервер").Проверить(false, "сбой\n");
        },
        "перед паникой\n.*panic: ПАНИК Сервер.сбой");
    // A signal skips the exit handlers, yet the line must appear, and the process must still be
    // seen to die from that same signal.
    EXPECT_EXIT(
        {
            вБуфер("перед сигналом");
            std::raise(SIGABRT);
        },
        testing::KilledBySignal(SIGABRT), "перед сигналом");
}

TEST(ВебЛог, ХранитНовейшиеПятьдесятСтрок) {
    ВиртуальныеЧасы вч;
    ВебЛог лог(false);
    EXPECT_EQ(лог.Отладка(), "");
    for (int i = 1; i <= 50; ++i) лог.Добавить("строка {}", i);
    auto всё = лог.Отладка();
    // 49 breaks for 50 lines: breaks stand between the lines and none follows the last.
    EXPECT_EQ(std::count(всё.begin(), всё.end(), '\n'), 49);
    // The break in the pattern matters, as "строка 1" alone would also match "строка 10".
    EXPECT_NE(всё.find("строка 1\n"), std::string::npos);
    лог.Добавить("строка 51");
    всё = лог.Отладка();
    EXPECT_EQ(всё.find("строка 1\n"), std::string::npos);
    EXPECT_TRUE(всё.ends_with(" строка 51"));
    EXPECT_EQ(std::count(всё.begin(), всё.end(), '\n'), 49);
    EXPECT_EQ(лог.Инфо(), всё);
    // Oldest first, however many went round.
    for (int i = 52; i <= 120; ++i) лог.Добавить("строка {}", i);
    всё = лог.Отладка();
    EXPECT_LT(всё.find(" строка 71\n"), всё.find(" строка 72\n"));
    EXPECT_EQ(всё.find(" строка 70\n"), std::string::npos);
    EXPECT_LT(всё.find(" строка 119\n"), всё.find(" строка 120"));
    EXPECT_TRUE(всё.substr(0, всё.find('\n')).ends_with(" строка 71"));
}

// Bounded in bytes too: a long line is kept cut at a character's end, the console gets it whole.
TEST(ВебЛог, ДлиннаяСтрокаОбрезана) {
    ВиртуальныеЧасы вч;
    ВебЛог лог(true);
    std::string длинная;
    for (int i = 0; i < 400; ++i) длинная += "ё";  // two bytes each
    testing::internal::CaptureStdout();
    лог.Добавить("{}", длинная);
    const auto вывод = testing::internal::GetCapturedStdout();
    EXPECT_NE(вывод.find(длинная), std::string::npos);
    const auto всё = лог.Отладка();
    // Skips past the second space, because the date and the time are each followed by one.
    const auto текст = всё.substr(всё.find(' ', всё.find(' ') + 1) + 1);  // after the date and time
    EXPECT_LE(текст.size(), ВебЛог::кМаксДлина);
    EXPECT_TRUE(текст.ends_with("ёё…")) << текст;
    // The bound includes the ellipsis. Cutting between two-byte letters wastes at most one byte,
    // so a much shorter text would mean that too much was dropped.
    EXPECT_GT(текст.size(), ВебЛог::кМаксДлина - 4);
}

TEST(ВебЛог, ОтклВыводОставляетСтроки) {
    ВиртуальныеЧасы вч;
    ВебЛог лог(true);
    testing::internal::CaptureStdout();
    лог.Добавить("видно\n");
    лог.ОтклВывод();
    лог.Добавить("не видно\n");
    auto вывод = testing::internal::GetCapturedStdout();
    EXPECT_NE(вывод.find("видно"), std::string::npos);
    EXPECT_EQ(вывод.find("не видно"), std::string::npos);
    EXPECT_NE(лог.Отладка().find("не видно"), std::string::npos);
}

TEST(БезопЗначения, ФлагиИПараметры) {
    БезопБул б;
    EXPECT_FALSE(б.Получ());
    б.Уст();
    // Set twice on purpose: it is a flag and not a counter, so the single reset below clears it.
    б.Уст();
    EXPECT_TRUE(б.Получ());
    б.Сброс();
    EXPECT_FALSE(б.Получ());
    EXPECT_EQ(НовСтатПарам("").error().текст, "НовСтатПарам(): name is empty");
    auto п = НовСтатПарам("gold");
    ASSERT_TRUE(п);
    EXPECT_EQ((*п)->Имя(), "gold");
    EXPECT_EQ((*п)->Получ(), 0);
    // Whole seconds are cut off, not rounded: 1999 ms is 1 and 999 ms is 0.
    EXPECT_EQ(МилСек{1999}.ВСек(), 1u);
    EXPECT_EQ(МилСек{999}.ВСек(), 0u);
}

TEST(WgName, ЖдётПоследнегоУчастника) {
    ВиртуальныеЧасы вч;
    WgName wg;
    bool дождались = false;
    // The lambda captures nothing and takes its references as parameters. Parameters live in the
    // coroutine's frame, while captures would die with the temporary lambda before the coroutine
    // resumes.
    Запустить([](WgName& w, bool& д) -> Задача<void> {
        co_await w.Wait();
        д = true;
    }(wg, дождались));
    ASSERT_TRUE(wg.Add("Хранилище"));
    ASSERT_TRUE(wg.Add("сторож"));
    // The refused name leaves the group unchanged, so one Done("сторож") is enough to end the wait
    // below.
    EXPECT_EQ(wg.Add("сторож").error().текст, "WgName.Add(): name \"сторож\" already exists");
    EXPECT_EQ(wg.Done("нет").error().текст, "WgName.Done(): name \"нет\" not exists");
    ASSERT_TRUE(wg.Done("Хранилище"));
    Часы::Простой();
    EXPECT_FALSE(дождались);
    ASSERT_TRUE(wg.Done("сторож"));
    Часы::Простой();
    EXPECT_TRUE(дождались);
    // After the end a name may be added again, but nothing fires twice.
    EXPECT_TRUE(wg.Add("поздний"));
    EXPECT_TRUE(wg.Done("поздний"));
}

TEST(Ядро, ОтменитьЗакрываетХранилищеИСторожа) {
    ВиртуальныеЧасы вч;
    ВременнаяПапка п;
    testing::internal::CaptureStdout();
    auto ядро = Ядро::НовЯдро(п.путь.string());
    // Lets the kernel's tasks start and reach their waits before the cancel arrives.
    Часы::Простой();
    ядро->Отменить();
    // A repeated cancel must be harmless. Each call logs its line, which is why two are counted
    // below.
    ядро->Отменить();
    Часы::Простой();
    auto вывод = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ядро->Группа().Закончена());
    EXPECT_NE(вывод.find("ИНФО  Ядро.Keeper.run(): intern_sig={}\n"), std::string::npos);
    EXPECT_NE(вывод.find("ИНФО  Ядро.Keeper.run(): end\n"), std::string::npos);
    auto n = 0;
    for (auto p = вывод.find("Kernel.CancelApp()\n"); p != std::string::npos; p = вывод.find("Kernel.CancelApp()\n", p + 1)) ++n;
    EXPECT_EQ(n, 2);
    // A closed store answers with an error and writes nothing.
    auto р = ядро->Хранилище().Уст("k", std::string("v"));
    ASSERT_FALSE(р);
    EXPECT_TRUE(р.error().текст.starts_with("Хранилище.Уст(): при устнановке значения, ош=\n\t"));
}

// Raises сигналы at the kernel and turns the loop for up to a second, until its group has ended.
void Поднять(Ядро& ядро, std::initializer_list<int> сигналы) {
    // The signal handling has to be in place before the raise, or the default action could end the
    // test process.
    Часы::Простой();
    for (int с : сигналы) ::raise(с);
    for (int i = 0; i < 100 && !ядро.Группа().Закончена(); ++i) {
        // A loop that ran out of work stays stopped, and run_one_for would return at once without
        // this. The wait is real time, up to 100 times 10 ms, since signals don't come from the
        // virtual clock.
        Цикл().restart();
        Цикл().run_one_for(10ms);
        Часы::Простой();
    }
}

TEST(Ядро, SIGHUPОстанавливаетКакSIGTERM) {
    ВиртуальныеЧасы вч;
    ВременнаяПапка п;
    testing::internal::CaptureStdout();
    auto ядро = Ядро::НовЯдро(п.путь.string());
    Поднять(*ядро, {SIGHUP});
    auto вывод = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ядро->Группа().Закончена());
    EXPECT_NE(вывод.find("ИНФО  Ядро.Keeper.run(): sys_sig=hangup\n"), std::string::npos) << вывод;
    EXPECT_NE(вывод.find("ИНФО  Хранилище.Хранилище.закрыть(): БД закрыта\n"), std::string::npos);
}

TEST(Ядро, SIGUSR1ИSIGUSR2НеОстанавливают) {
    ВиртуальныеЧасы вч;
    ВременнаяПапка п;
    testing::internal::CaptureStdout();
    auto ядро = Ядро::НовЯдро(п.путь.string());
    // Left to their default action, either would end this test's process.
    Поднять(*ядро, {SIGUSR1, SIGUSR2});
    EXPECT_FALSE(ядро->Группа().Закончена());
    EXPECT_TRUE(ядро->Хранилище().Уст("k", std::string("v")));
    ядро->Отменить();
    Часы::Простой();
    auto вывод = testing::internal::GetCapturedStdout();
    EXPECT_NE(вывод.find("ИНФО  Ядро.Keeper.run(): сигнал user defined signal 1 не останавливает сервер\n"),
              std::string::npos) << вывод;
    EXPECT_NE(вывод.find("сигнал user defined signal 2 не останавливает сервер"), std::string::npos);
}

TEST(Хранилище, КраевыеСлучаи) {
    ВиртуальныеЧасы вч;
    ВременнаяПапка п;
    auto ядро = Ядро::НовЯдро(п.путь.string());
    auto& х = ядро->Хранилище();
    // The kernel makes the folder itself and opens it to its owner alone.
    EXPECT_EQ(fs::status(п.путь).permissions() & fs::perms::all, fs::perms::owner_all);
    auto нет = х.Получ("/bots/list");
    ASSERT_FALSE(нет);
    EXPECT_TRUE(нет.error().Содержит("not found"));
    EXPECT_EQ(х.Уст("", std::string("x")).error().текст, "Хранилище.Уст(): ключ пустой");
    EXPECT_EQ(х.Уст("k", std::nullopt).error().текст, "Хранилище.Уст(): знач == nil");
    // An empty string is a legal value; only a missing one is refused, as the line above shows.
    ASSERT_TRUE(х.Уст("пусто", std::string()));
    EXPECT_EQ(х.Получ("пусто").value(), "");
    ASSERT_TRUE(х.Уст("/bots/1", std::string("{}")));
    ASSERT_TRUE(х.Уст("/bots/list", std::string("1")));
    ASSERT_TRUE(х.Уст("server_stat", std::string("{}")));
    ASSERT_TRUE(х.Удалить("пусто"));
    ASSERT_TRUE(х.Удалить("никогда-не-было"));
    // The search gives the keys in order from the prefix onwards and doesn't stop where the prefix
    // ends: "server_stat" comes too, so a caller has to filter the result.
    EXPECT_EQ(х.Найти("/bots/").value(), (std::vector<std::string>{"/bots/1", "/bots/list", "server_stat"}));
    ядро->Отменить();
    Часы::Простой();
}

TEST(Хранилище, БезФайлаCURRENTВосстанавливается) {
    ВиртуальныеЧасы вч;
    ВременнаяПапка п;
    {
        // The inner scope destroys the first kernel before the same folder is opened again.
        auto ядро = Ядро::НовЯдро(п.путь.string());
        ASSERT_TRUE(ядро->Хранилище().Уст("/bots/list", std::string("1;2")));
        ядро->Отменить();
        Часы::Простой();
    }
    // The next open fails at first, which gives the expected warning, and the stored value must
    // still be there afterwards.
    fs::remove(п.путь / "CURRENT");
    testing::internal::CaptureStdout();
    auto ядро = Ядро::НовЯдро(п.путь.string());
    auto вывод = testing::internal::GetCapturedStdout();
    EXPECT_NE(вывод.find("ВНИМА Хранилище.Хранилище.открыть(): при открытии БД, ош=\n\t"), std::string::npos);
    EXPECT_EQ(ядро->Хранилище().Получ("/bots/list").value(), "1;2");
    ядро->Отменить();
    Часы::Простой();
}

// A missing key or broken JSON throws, so the test fails instead of comparing with an empty
// record.
nlohmann::json статЗапись(фейк::Сервер& с) { return nlohmann::json::parse(с.хран.данные.at("server_stat")); }

TEST(СерверСтат, СчитаетСтартыИВремяМеждуЗапусками) {
    ВиртуальныеЧасы вч;
    фейк::Сервер с;
    auto стат = НовСерверСтат(&с);
    EXPECT_EQ(стат->СчётСтарт(), 1);
    EXPECT_EQ(статЗапись(с)["count_start"], 1);
    // Checks the raw text, because a parsed object no longer shows the order in which the fields
    // were written.
    EXPECT_EQ(с.хран.данные.at("server_stat").substr(0, 15), "{\"count_start\":");
    // 9.5 seconds show as "10s", so these durations are not simply cut to whole seconds.
    Часы::Вперёд(9500ms);
    EXPECT_EQ(стат->ВремяВсего(), "10s");
    EXPECT_EQ(стат->ВремяСессия(), "10s");
    с.кнт.Отменить();
    Часы::Простой();
    auto сохранено = статЗапись(с);
    // A second start continues from the stored figures.
    фейк::Сервер с2;
    // A new fake server with the old one's data stands for a restart. The count goes from 1 to 2,
    // while the start itself adds nothing to the total time.
    с2.хран.данные = с.хран.данные;
    auto стат2 = НовСерверСтат(&с2);
    EXPECT_EQ(стат2->СчётСтарт(), 2);
    EXPECT_EQ(статЗапись(с2)["time_total"], сохранено["time_total"]);
    с2.кнт.Отменить();
    Часы::Простой();
}

// The clock and the fake server are built inside the statement, so they exist only in the child
// process. The pattern is a regular expression, hence the escaped brackets.
TEST(СерверСтатDeathTest, ЗаписьНеJSONЗавершаетПроцесс) {
    EXPECT_DEATH(
        {
            ВиртуальныеЧасы вч;
            фейк::Сервер с;
            с.хран.данные["server_stat"] = "не json";
            auto стат = НовСерверСтат(&с);
        },
        "СерверСтат.загр\\(\\): при декодировании статистики из JSON");
}

}  // namespace
}  // namespace zv
