// The page fetcher, its traffic report, the bot farm and the bot, against a small HTTP server
// on the test's loop that plays the game site.
#include "bots/bot_farm.hpp"
#include "bots/zelbot.hpp"
#include "fakes.hpp"
#include "http_server.hpp"
#include "net/web_worker.hpp"
#include "runtime/http.hpp"

#include <gmock/gmock.h>

namespace zv {
namespace {
using namespace тест;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- The page fetcher ----

// The virtual clock drives the traffic report; the network runs on real time.
class ВебВоркерТест : public ::testing::Test {
protected:
    void SetUp() override { HttpНастроить({.агент = "ZelVark/test", .файлCA = "", .лимит = 1s}); }
    void TearDown() override {
        бот.сеть.Отмена();
        HttpНастроить({.агент = "ZelVark/test", .файлCA = ""});
    }
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    Сервер с;
};

TEST_F(ВебВоркерТест, СтраницаПоСтрокамСАгентомБраузера) {
    HttpКлиент к;
    auto воркер = НовВебВоркер(&бот.сеть, &к);
    auto стр = Дождаться(воркер->Получ(с.Url("/set")));
    ASSERT_TRUE(стр) << стр.error().текст;
    ASSERT_EQ(стр->size(), 3u);
    EXPECT_EQ(стр->Строка(0), "a");
    EXPECT_EQ(стр->Строка(1), "b");
    EXPECT_EQ(стр->Строка(2), "");
    EXPECT_EQ(с.журнал.at(0).Заг("user-agent"), "Mozilla Firefox 106.1");
}

TEST_F(ВебВоркерТест, ОшибкиОтветаСТекстами) {
    HttpКлиент к;
    auto воркер = НовВебВоркер(&бот.сеть, &к);
    struct Случай {
        const char* путь;
        std::string начало;  // the error text starts so
        const char* внутри;  // and holds this
    };
    const Случай случаи[] = {
        {"/nope", "ВебВоркер.Получ(): code=404, status=404 Not Found", ""},
        {"/empty", "ВебВоркер.Получ(): пустое тело ответа, err=\n\t%!w(<nil>)", ""},
        {"/loop", "ВебВоркер.Получ(): при выполнении GET-запроса, err=\n\tGet \"", "stopped after 10 redirects"},
        // The client's whole-request limit (1 s here, 10 s in the server).
        {"/hang", "ВебВоркер.Получ(): при выполнении GET-запроса, err=\n\tGet \"", "timed out"},
    };
    for (const auto& сл : случаи) {
        auto нач = РеальноеВремя::now();
        auto р = Дождаться(воркер->Получ(с.Url(сл.путь)));
        ASSERT_FALSE(р) << сл.путь;
        EXPECT_TRUE(р.error().текст.starts_with(сл.начало)) << р.error().текст;
        EXPECT_THAT(р.error().текст, HasSubstr(сл.внутри));
        EXPECT_LT(РеальноеВремя::now() - нач, 2s) << сл.путь;
    }
    // Each failure is counted; none of them is traffic.
    testing::internal::CaptureStdout();
    Часы::Вперёд(300s);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("запросы=0.00/сек\tтраф0=0.00 бит/сек\tтраф1=0.00 МБ/мес\tошибки=4\n"));
}

TEST_F(ВебВоркерТест, ОдинЗапросБотаЗаРазДваБотаПараллельно) {
    HttpКлиент к1, к2;
    auto в1 = НовВебВоркер(&бот.сеть, &к1);
    фейк::Бот другой("beta", 2);
    auto в2 = НовВебВоркер(&другой.сеть, &к2);
    // Two scenes of one bot: the second fetch waits for the first.
    auto р1 = Пуск(в1->Получ(с.Url("/slow1")));
    auto р2 = Пуск(в1->Получ(с.Url("/slow2")));
    ASSERT_TRUE(Крутить([&] { return р1->has_value() && р2->has_value(); }));
    EXPECT_TRUE(**р1 && **р2);
    EXPECT_EQ(с.наибольшеСразу, 1);
    // Two bots fetch at the same time.
    auto р3 = Пуск(в1->Получ(с.Url("/slow3")));
    auto р4 = Пуск(в2->Получ(с.Url("/slow4")));
    ASSERT_TRUE(Крутить([&] { return р3->has_value() && р4->has_value(); }));
    EXPECT_EQ(с.наибольшеСразу, 2);
    другой.сеть.Отмена();
}

// ---- The traffic report, on the virtual clock ----

TEST(СетьСтатаТест, ОтчётКаждыеПятьМинут) {
    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    auto стата = НовСетьСтата(&бот.сеть);
    стата->AddByte(1000);
    стата->AddByte(2000);
    стата->IncErr();
    testing::internal::CaptureStdout();
    Часы::Вперёд(300s);
    Часы::Вперёд(300s);  // no fetches in the second interval
    auto вывод = testing::internal::GetCapturedStdout();
    EXPECT_THAT(вывод, HasSubstr("run().fnCalc(): запросы=0.01/сек\tтраф0=80.00 бит/сек\t"
                                 "траф1=25.13 МБ/мес\tошибки=1\n"));
    // 3000 bytes over ten minutes: 3000 / 600 * 2635200 / 1048576.
    EXPECT_THAT(вывод, HasSubstr("run().fnCalc(): запросы=0.00/сек\tтраф0=0.00 бит/сек\t"
                                 "траф1=12.57 МБ/мес\tошибки=1\n"));
    // The tasks end with the network context.
    бот.сеть.Отмена();
    testing::internal::CaptureStdout();
    Часы::Вперёд(600s);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("fnCalc")));
}

// ---- The farm and the bot ----

// A game site whose main page has no sign-in line: the bot takes its session as signed in.
Задача<std::string> ОткрытаяИгра(const Запрос& з, Контекст) {
    if (з.путь == "/") co_return Ответ(200, "OK", "<html><body>Танки</body></html>\n");
    co_return Ответ(200, "OK", "<html><head><title>Ангар</title></head></html>\n");
}

class ФермаТест : public ::testing::Test {
protected:
    ФермаТест() {
        Настройки н;
        н.игра = с.Url("");
        НастрУст(н);
        HttpНастроить({.агент = "ZelVark/test", .файлCA = ""});
    }
    // The bots' tasks end with the server's context before the bots go.
    ~ФермаТест() override {
        серв.кнт.Отменить();
        Часы::Вперёд(1h);
        Крутить([] { return HttpАктивных() == 0; });
    }
    ИБотоФерма* Ферма() {
        ферма = Дождаться(НовБотоФерма(&серв));
        серв.ферма = ферма.get();
        return ферма.get();
    }
    Рез<> Новый(ИБотоФерма& ф, const char* логин) { return Дождаться(ф.НовБот(логин, "pw", false)); }
    std::set<БотНомер> Номера(ИБотоФерма& ф) {
        std::set<БотНомер> н;
        for (auto& б : ф.ListBot()) н.insert(б->Номер());
        return н;
    }
    // The stored list as a set of its pieces.
    std::set<std::string> Список() {
        std::set<std::string> н;
        std::string_view в = серв.хран.данные.at("/bots/list");
        for (std::size_t i = 0; i <= в.size();) {
            auto j = std::min(в.find(';', i), в.size());
            н.emplace(в.substr(i, j - i));
            i = j + 1;
        }
        return н;
    }
    // One stored auto-run bot, "alpha", against the given game site.
    ИБотоФерма* ОдинБотПротив(Сервер& игра) {
        Настройки н;
        н.игра = игра.Url("");
        НастрУст(н);
        Записать(1, "alpha", true);
        серв.хран.данные["/bots/list"] = "1";
        return Ферма();
    }
    void Записать(БотНомер н, const std::string& логин, bool авто = false) {
        серв.хран.данные[КлючБота(н)] =
            fmt::format(R"({}"login":"{}","password":"pw","number":{}}})",
                        авто ? R"({"is_auto_run":true,)" : "{", логин, н);
    }

    ВиртуальныеЧасы вч;
    Сервер с{ОткрытаяИгра};
    фейк::Сервер серв;
    std::unique_ptr<ИБотоФерма> ферма;
    std::shared_ptr<ИБот> бот;
};

TEST_F(ФермаТест, НомераПоПорядкуИОдинБотНаЛогин) {
    auto ф = Ферма();
    EXPECT_TRUE(ф->ListBot().empty());
    EXPECT_TRUE(серв.хран.данные.empty());  // an empty store stays empty
    for (const char* л : {"alpha", "beta", "gamma"}) ASSERT_TRUE(Новый(*ф, л));
    EXPECT_EQ(Номера(*ф), (std::set<БотНомер>{1, 2, 3}));
    EXPECT_EQ(Список(), (std::set<std::string>{"1", "2", "3"}));
    EXPECT_EQ(серв.хран.данные.at("/bots/2"), R"({"login":"beta","password":"pw","number":2})");
    ASSERT_TRUE(Новый(*ф, "delta"));
    EXPECT_EQ(ф->Get(4)->Имя(), "delta");

    // The same login again: success, and no login walk, record or number.
    auto входов = [&] { return std::ranges::count(с.журнал, "/", &Запрос::путь); };
    EXPECT_EQ(входов(), 4);
    ASSERT_TRUE(Новый(*ф, "alpha"));
    EXPECT_EQ(входов(), 4);
    EXPECT_EQ(ф->ListBot().size(), 4u);

    // Two additions at once get different numbers.
    auto р1 = Пуск(ф->НовБот("eps", "pw", false));
    auto р2 = Пуск(ф->НовБот("zeta", "pw", false));
    ASSERT_TRUE(Крутить([&] { return р1->has_value() && р2->has_value(); }));
    EXPECT_EQ(Номера(*ф), (std::set<БотНомер>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ф->Get(7), nullptr);
    auto старт = Дождаться(ф->BotStart(7));
    ASSERT_FALSE(старт);
    EXPECT_EQ(старт.error().текст, "ServBots.BotStart(): bot(7) not found");
}

TEST_F(ФермаТест, НомерПослеЗанятых) {
    Записать(2, "beta");
    Записать(3, "gamma");
    серв.хран.данные["/bots/list"] = "2;3";
    auto ф = Ферма();
    EXPECT_EQ(Номера(*ф), (std::set<БотНомер>{2, 3}));
    EXPECT_EQ(серв.хран.данные.at("/bots/list"), "2;3");  // loading does not write the list
    ASSERT_TRUE(Новый(*ф, "delta"));
    EXPECT_EQ(ф->Get(4)->Имя(), "delta");  // 3 is taken
    EXPECT_EQ(Список(), (std::set<std::string>{"2", "3", "4"}));
}

TEST_F(ФермаТест, НеудачныйВходНичегоНеМеняет) {
    auto ф = Ферма();
    ASSERT_TRUE(Новый(*ф, "alpha"));
    std::string закрытый;
    {
        tcp::acceptor а(Цикл(), {asio::ip::make_address("127.0.0.1"), 0});
        закрытый = fmt::format("http://127.0.0.1:{}", а.local_endpoint().port());
    }
    Настройки н;
    н.игра = закрытый;
    НастрУст(н);
    const auto было = серв.хран.данные;
    auto р = Новый(*ф, "beta");
    ASSERT_FALSE(р);
    EXPECT_TRUE(р.error().текст.starts_with("БотоФерма.НовБот(): in create bot \"beta\", err=\n\t"))
        << р.error().текст;
    EXPECT_THAT(р.error().текст, HasSubstr("NewZelBot(): in make IBotNet, err="));
    EXPECT_EQ(серв.хран.данные, было);
    EXPECT_EQ(Номера(*ф), (std::set<БотНомер>{1}));
}

TEST_F(ФермаТест, СбросАвтоИгрыПерезаписываетЗапись) {
    Записать(1, "alpha", true);
    auto загружен = Дождаться(ЗагрузитьЗелБот(&серв, 1));
    ASSERT_TRUE(загружен) << загружен.error().текст;
    бот = *загружен;
    EXPECT_TRUE(бот->АвтоИграЕсли());
    бот->АвтоИграСброс();
    EXPECT_FALSE(бот->АвтоИграЕсли());
    EXPECT_EQ(серв.хран.данные.at("/bots/1"), R"({"login":"alpha","password":"pw","number":1})");
    бот->АвтоИграУст();
    EXPECT_EQ(серв.хран.данные.at("/bots/1"),
              R"({"is_auto_run":true,"login":"alpha","password":"pw","number":1})");
}

TEST_F(ФермаТест, ТаймерПерезапускаТолькоУЗагруженных) {
    Записать(1, "alpha");
    серв.хран.данные["/bots/list"] = "1";
    auto ф = Ферма();
    ASSERT_TRUE(Новый(*ф, "beta"));  // no timer of its own
    Часы::Вперёд(7199s);
    EXPECT_EQ(серв.отмен, 0);
    EXPECT_FALSE(серв.кнт.Завершён());
    Часы::Вперёд(1s);
    EXPECT_EQ(серв.отмен, 1);
    EXPECT_TRUE(ф->Get(2)->Контекст().Завершён());  // cancelling the server ends every bot
}

TEST_F(ФермаТест, НовыйБотБезТаймера) {
    auto ф = Ферма();
    ASSERT_TRUE(Новый(*ф, "beta"));
    Часы::Вперёд(3 * 7200s);
    EXPECT_EQ(серв.отмен, 0);
}

// The bots loaded at start play once every loaded bot's first walk has ended: one slow walk
// holds the other's hangar back until it is over.
TEST_F(ФермаТест, ЗагруженныеИграютПослеВходовЗагрузки) {
    bool первый = true;
    Сервер медленная{[&](const Запрос& з, Контекст к) -> Задача<std::string> {
        if (з.путь == "/" && std::exchange(первый, false)) co_await Ждать(к, 30s);
        co_return co_await ОткрытаяИгра(з, к);
    }};
    Настройки н;
    н.игра = медленная.Url("");
    НастрУст(н);
    Записать(1, "alpha", true);
    Записать(2, "beta", true);
    серв.хран.данные["/bots/list"] = "1;2";
    auto ф = Ферма();
    auto игра = [&] {
        return std::ranges::count_if(медленная.журнал, [](const Запрос& з) { return з.путь != "/" && з.путь != "/angar"; });
    };
    // The quick bot's walk ends on its hangar page.
    ASSERT_TRUE(Крутить([&] { return std::ranges::count(медленная.журнал, "/angar", &Запрос::путь) == 1; }));
    Крутить([] { return false; }, 50ms);
    EXPECT_EQ(игра(), 0);
    Часы::Вперёд(30s);
    EXPECT_TRUE(Крутить([&] { return ф->Get(1)->ЕслиПуск() && ф->Get(2)->ЕслиПуск() && игра() > 0; }));
}

// A game site that refuses every login: the form comes back, the hangar is the lapsed page.
Задача<std::string> ЗакрытаяИгра(const Запрос& з, Контекст) {
    if (з.путь == "/")
        co_return Ответ(200, "OK", "<a w:id=\"showSigninLink\" href=\"signin\"><span><span>Вход</span></span></a>\n");
    if (з.путь.starts_with("/signin"))
        co_return Ответ(200, "OK",
                        "<form w:id=\"loginForm\" id=\"id1\" method=\"post\" action=\"signin?0-1\"><div style=\"x\">\n");
    co_return Ответ(200, "OK", "<title>Вы сделали слишком большую паузу</title>\n");
}

// A main page without a sign-in line and a hangar that shows the lapsed-session page: the
// walk judges the one hangar it fetched and fails, with no second fetch of it.
Задача<std::string> ИстёкшаяИгра(const Запрос& з, Контекст) {
    if (з.путь == "/") co_return Ответ(200, "OK", "<html><body>Танки</body></html>\n");
    co_return Ответ(200, "OK", "<title>Вы сделали слишком большую паузу</title>\n");
}

TEST_F(ФермаТест, БезСсылкиВходаОдинАнгарНаПопытку) {
    Сервер истёкшая{ИстёкшаяИгра};
    auto ф = ОдинБотПротив(истёкшая);
    ASSERT_TRUE(Крутить([&] { return ф->Get(1)->Здоровье().Снимок().здоровье == ВидЗдоровья::входНеУдался; }));
    EXPECT_EQ(ф->Get(1)->Здоровье().Снимок().причинаВхода, ПричинаВхода::отказ);
    std::vector<std::string> пути;
    for (auto& з : истёкшая.журнал) пути.push_back(з.путь);
    EXPECT_EQ(пути, (std::vector<std::string>{"/", "/angar"}));
}

// Stored bots whose logins fail: each keeps trying in its own task, on its pace, and the
// farm loads at once.
TEST_F(ФермаТест, НеудачныйВходПовторяетсяСПаузами) {
    Сервер закрытая{ЗакрытаяИгра};
    auto ф = ОдинБотПротив(закрытая);
    ASSERT_EQ(ф->ListBot().size(), 1u);
    auto входов = [&] { return std::ranges::count(закрытая.журнал, "/", &Запрос::путь); };
    ASSERT_TRUE(Крутить([&] { return ф->Get(1)->Здоровье().Снимок().здоровье == ВидЗдоровья::входНеУдался; }));
    auto с = ф->Get(1)->Здоровье().Снимок();
    EXPECT_EQ(с.причинаВхода, ПричинаВхода::отказ);
    EXPECT_EQ(с.причина, "игра не приняла логин или пароль");
    EXPECT_THAT(с.последняяОшибка, HasSubstr("БотСетьЛогин.проверитьВход(): игра не приняла логин или пароль"));
    // 1, 2, 4 minutes between the walks while the game refuses the account.
    for (auto пауза : {1min, 2min, 4min}) {
        const auto было = входов();
        Часы::Вперёд(пауза - 1s);
        Крутить([] { return false; }, 50ms);
        EXPECT_EQ(входов(), было);
        Часы::Вперёд(1s);
        EXPECT_TRUE(Крутить([&] { return входов() == было + 1; })) << пауза.count();
    }
    EXPECT_FALSE(ф->Get(1)->ЕслиПуск());
    // The operator's "log in now" cuts the pause short.
    const auto было = входов();
    ф->Get(1)->ВойтиСейчас();
    EXPECT_TRUE(Крутить([&] { return входов() == было + 1; }));
    EXPECT_EQ(серв.отмен, 0);
}

TEST_F(ФермаТест, СайтНеОтвечаетВходРазВМинуту) {
    {
        tcp::acceptor а(Цикл(), {asio::ip::make_address("127.0.0.1"), 0});
        Настройки н;
        н.игра = fmt::format("http://127.0.0.1:{}", а.local_endpoint().port());
        НастрУст(н);
    }
    Записать(1, "alpha", true);
    серв.хран.данные["/bots/list"] = "1";
    auto ф = Ферма();
    auto& здоровье = ф->Get(1)->Здоровье();
    ASSERT_TRUE(Крутить([&] { return здоровье.Снимок().здоровье == ВидЗдоровья::входНеУдался; }));
    EXPECT_EQ(здоровье.Снимок().причинаВхода, ПричинаВхода::сайт);
    EXPECT_TRUE(здоровье.Снимок().сайтНеОтвечает);
    // Back within a minute of the site's return.
    Настройки н;
    н.игра = с.Url("");
    НастрУст(н);
    Часы::Вперёд(60s);
    EXPECT_TRUE(Крутить([&] { return здоровье.Снимок().здоровье == ВидЗдоровья::играет; }));
    EXPECT_EQ(серв.отмен, 0);
}

TEST_F(ФермаТест, ПлохиеБайтыИНеЗаписанныйСписок) {
    auto ф = Ферма();
    for (const char* пароль : {"p\xffw", "p\nw"}) {
        auto р = Дождаться(ф->НовБот("alpha", пароль, false));
        ASSERT_FALSE(р);
        EXPECT_THAT(р.error().текст, HasSubstr("не UTF-8 или содержит управляющие символы"));
    }
    // 256 bytes at most, the login and the password alike.
    for (auto [логин, пароль] : {std::pair{std::string(257, 'a'), std::string("p")}, {std::string("a"), std::string(257, 'p')}}) {
        auto р = Дождаться(ф->НовБот(логин, пароль, false));
        ASSERT_FALSE(р);
        EXPECT_EQ(р.error().текст, "БотоФерма.НовБот(): логин или пароль длиннее 256 байт");
    }
    EXPECT_TRUE(с.журнал.empty());  // no login walk for bad bytes
    // A list that cannot be written: the add fails and leaves no record and no bot, and the
    // server is stopped, its handlers free to read the farm.
    серв.хран.сломанКлюч = "/bots/list";
    std::optional<std::size_t> ботовПриОстановке;
    auto подписка = серв.кнт.ПриОтмене([&] { ботовПриОстановке = ф->ListBot().size(); });
    auto р = Новый(*ф, "alpha");
    ASSERT_FALSE(р);
    EXPECT_THAT(р.error().текст, HasSubstr("СловарьБотов.сохр(): при записи списка ботов"));
    EXPECT_TRUE(ф->ListBot().empty());
    EXPECT_FALSE(серв.хран.данные.contains("/bots/1"));
    EXPECT_EQ(серв.отмен, 1);
    EXPECT_EQ(ботовПриОстановке, 0u);
}

// After a repair: every bot whose record is there plays, the list gets them back; a number
// whose record is gone stays, shown, until the operator removes it.
TEST_F(ФермаТест, ПослеПочинкиСписокПоЗаписямАПотерянныеВидны) {
    Записать(1, "alpha");
    Записать(3, "gamma");
    серв.хран.данные["/bots/list"] = "1;2";
    серв.хран.состояние.вид = СостояниеХранилища::Вид::repaired;
    серв.хран.состояние.починка.emplace();
    auto ф = Ферма();
    EXPECT_EQ(Номера(*ф), (std::set<БотНомер>{1, 3}));
    EXPECT_EQ(ф->БезЗаписи(), (std::vector<БотНомер>{2}));
    EXPECT_EQ(Список(), (std::set<std::string>{"1", "2", "3"}));
    ASSERT_TRUE(Дождаться(ф->Удалить(2)));
    EXPECT_TRUE(ф->БезЗаписи().empty());
    EXPECT_EQ(Список(), (std::set<std::string>{"1", "3"}));
}

// A store that takes no writes (a full disk): an add or a removal is refused at once with the
// reason, nothing changes, and the server goes on.
TEST_F(ФермаТест, ХранилищеБезЗаписиОтказывает) {
    auto ф = Ферма();
    ASSERT_TRUE(Новый(*ф, "alpha"));
    серв.хран.состояние.вид = СостояниеХранилища::Вид::full;
    серв.хран.состояние.причина = "нет места на диске";
    const auto входов = с.журнал.size();
    auto р = Новый(*ф, "beta");
    ASSERT_FALSE(р);
    EXPECT_THAT(р.error().текст, HasSubstr("хранилище не принимает записи: нет места на диске"));
    EXPECT_EQ(с.журнал.size(), входов);  // no login walk for an add that cannot be stored
    auto у = Дождаться(ф->Удалить(1));
    ASSERT_FALSE(у);
    EXPECT_THAT(у.error().текст, HasSubstr("хранилище не принимает записи"));
    EXPECT_NE(ф->Get(1), nullptr);
    EXPECT_EQ(серв.отмен, 0);
}

// Two farms one after the other in one process, as the tests of one run are: the second's
// connections take the descriptor numbers of the first's, which curl closed without telling
// the loop; its bots log in all the same.
TEST_F(ФермаТест, ВтораяФермаНаНомерахСокетовПервой) {
    auto ф = Ферма();
    for (const char* л : {"alpha", "beta", "gamma"}) ASSERT_TRUE(Новый(*ф, л));
    серв.кнт.Отменить();
    Часы::Вперёд(1h);
    ASSERT_TRUE(Крутить([] { return HttpАктивных() == 0; }));
    ферма.reset();
    фейк::Сервер другой;
    Сервер игра{ОткрытаяИгра};
    Настройки н;
    н.игра = игра.Url("");
    НастрУст(н);
    auto ф2 = Дождаться(НовБотоФерма(&другой));
    другой.ферма = ф2.get();
    EXPECT_TRUE(Дождаться(ф2->НовБот("delta", "pw", false)));
    другой.кнт.Отменить();
    Часы::Вперёд(1h);
}

TEST_F(ФермаТест, УдалитьИПерезапустить) {
    auto ф = Ферма();
    ASSERT_TRUE(Новый(*ф, "alpha"));
    ASSERT_TRUE(Новый(*ф, "beta"));
    auto альфа = ф->Get(1);
    альфа->Закончить();
    EXPECT_EQ(альфа->Здоровье().Снимок().здоровье, ВидЗдоровья::остановлен);
    ASSERT_TRUE(Дождаться(ф->Перезапустить(1)));
    EXPECT_NE(ф->Get(1), альфа);  // a new bot from the stored record, started
    ASSERT_TRUE(Крутить([&] { return ф->Get(1)->ЕслиПуск(); }));
    ASSERT_TRUE(Дождаться(ф->Удалить(2)));
    EXPECT_EQ(ф->Get(2), nullptr);
    EXPECT_FALSE(серв.хран.данные.contains("/bots/2"));
    EXPECT_EQ(серв.хран.данные.at("/bots/list"), "1");
    ASSERT_TRUE(Дождаться(ф->Удалить(1)));
    EXPECT_FALSE(серв.хран.данные.contains("/bots/list"));  // never written empty
    EXPECT_FALSE(Дождаться(ф->Удалить(1)));
}

}  // namespace
}  // namespace zv
