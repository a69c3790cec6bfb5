// The convoy on the fake page fetcher and the virtual clock: its links, the attack loop, the
// mission rewards, the glory and its task.
#include "angar/convoy.hpp"
#include "fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using фейк::Стр;

// Site root that the page table is keyed by: the helpers and checks below build a full address as
// root, slash, path.
const std::string кИ = фейк::кИгра;
const std::string кТитул = "<title>Конвой</title>";

std::string Разведка(const std::string& ссылка) {
    return "<div class=\"bot\"><a class=\"simple-but border\" w:id=\"findEnemy\" href=\"" + ссылка +
           "\"><span><span>Начать разведку</span></span></a></div>";
}
// The class text is appended straight after "border", so a non-empty one must bring its own
// leading space, as " red" does.
std::string Вбой(const std::string& ид, const std::string& класс, const std::string& ссылка) {
    return "<div class=\"bot\"><a class=\"simple-but border" + класс + "\" w:id=\"" + ид + "\" href=\"" + ссылка +
           "\"><span><span>В БОЙ!</span></span></a></div>";
}
// This button has no w:id, unlike the two above, and its href comes before the class, so finding
// the link cannot rest on a marker or on attribute order.
std::string Обычные(const std::string& ссылка) {
    return "<a href=\"" + ссылка + "\" class=\"simple-but gray\"><span><span>ОБЫЧНЫЕ</span></span></a>";
}
// The button text is the same for both missions; only the cc-0 or cc-1 inside the link tells whose
// reward it is.
std::string Награда(const std::string& ссылка) {
    return "<a class=\"simple-but border\" href=\"" + ссылка + "\"><span><span>Получить награду</span></span></a>";
}
// The tail follows the image tag on the same line. It is the text the glory is read from, and it
// must be a number right up to the line's end.
std::string Слава(const std::string& хвост) {
    return "<img class=\"rico vm\" src=\"/images/icons/glory.png?1\" alt=\"Слава\" title=\"Слава\"> " + хвост;
}

// Links are relative, as a page holds them. The same constant serves as the href in a page and as
// the path under which its answer is registered.
const std::string кРазведка = "convoy?0-1.ILinkListener-root-findEnemy";
const std::string кМаскировка = "convoy?0-2.ILinkListener-root-startMasking";
const std::string кБой = "convoy?0-3.ILinkListener-root-startFight";
const std::string кОбычные = "convoy?0-4.ILinkListener-root-simple";
const std::string кНаграда0 = "convoy?0-5.ILinkListener-missions-cc-0-c-awardLink";
const std::string кНаграда1 = "convoy?0-6.ILinkListener-missions-cc-1-c-awardLink";

// Gives each test a convoy on the fake bot and a table of pages. A test fills the table first and
// then runs one convoy method against it.
class КонвойТест : public фейк::СБотомТест {
protected:
    void SetUp() override {
        // Every fetch is recorded with its virtual time; pages come from the table.
        в.обработчик = [this](const std::string& адрес) -> Рез<Страница> {
            // The time is noted before the table lookup, so a request for an unregistered page
            // leaves its mark too.
            когда[адрес].push_back(Часы::СейчасМс());
            auto it = в.страницы.find(адрес);
            if (it == в.страницы.end()) return Ош("ВебВоркер.Получ(): code=404, status=404 Not Found");
            // The entry stays in the table, so one registered page answers any number of reloads.
            return it->second;
        };
    }
    void страница(const std::string& путь, Страница с) { в.страницы[кИ + "/" + путь] = std::move(с); }
    std::size_t сколько(const std::string& путь) { return в.Сколько(кИ + "/" + путь); }

    std::shared_ptr<КонвойСцена> к = *НовКонвой(&бот);
    // Virtual milliseconds of the fetches of each full address, in order; the pacing checks
    // compare neighbouring entries.
    std::map<std::string, std::vector<std::int64_t>> когда;
};

// ---- Links ----

struct СлучайСсылки {
    // The name is used in failure messages only; an empty expected value means that no link may be
    // found.
    const char* имя;
    std::vector<std::string> строки;
    std::optional<std::string> ждём;
};
void PrintTo(const СлучайСсылки& с, std::ostream* os) { *os << с.имя; }

class СсылкиКонвоя : public ::testing::TestWithParam<СлучайСсылки> {};

TEST_P(СсылкиКонвоя, ЧетыреВидаПоПорядку) {
    std::vector<std::string> строки = {кТитул};
    for (const auto& с : GetParam().строки) строки.push_back(с);
    EXPECT_EQ(СсылкаКонвоя(Страница::ИзСтрок(строки)), GetParam().ждём);
}

INSTANTIATE_TEST_SUITE_P(
    Случаи, СсылкиКонвоя,
    ::testing::Values(
        СлучайСсылки{"Разведка", {Разведка(кРазведка)}, кРазведка},
        СлучайСсылки{"ВбойОбеСсылкиДаётМаскировку",
                     {Вбой("startMasking", "", кМаскировка) + Вбой("startFight", " red", кБой)}, кМаскировка},
        СлучайСсылки{"ВбойОбеСсылкиВОбратномПорядке",
                     {Вбой("startFight", " red", кБой) + Вбой("startMasking", "", кМаскировка)}, кМаскировка},
        СлучайСсылки{"ВбойТолькоБой", {Вбой("startFight", " red", кБой)}, кБой},
        // The first line of a kind decides, even when it holds no link.
        СлучайСсылки{"ВбойБезСсылкиОстанавливает", {"<span>В БОЙ!</span>", Обычные(кОбычные)}, std::nullopt},
        СлучайСсылки{"ТекстРазведкиБезМетки",
                     {"<div class=\"bot\"><a class=\"simple-but border\" w:id=\"findEnemy\" href=\"convoy?go"
                      "\"><span><span>Начать разведку</span></span></a></div>"},
                     "convoy?go"},
        СлучайСсылки{"Обычные", {"<div>", Обычные(кОбычные)}, кОбычные},
        СлучайСсылки{"ПерваяСтрокаРешает", {Обычные(кОбычные), Разведка(кРазведка)}, кОбычные},
        СлучайСсылки{"ВСтрокеВбойРаньшеОбычных", {Обычные(кОбычные) + Вбой("startFight", " red", кБой)}, кБой},
        СлучайСсылки{"НиОдногоВида", {"<div>Конвой в пути</div>", Награда(кНаграда0)}, std::nullopt}));

// ---- The attack loop ----

TEST_F(КонвойТест, СтраницаБезСсылокКончаетАтакуБезЗапросов) {
    страница("convoy", Стр({{0, кТитул}, {3, "<div>Следующий конвой через 10 минут</div>"}, {4, Слава("7")}}));
    фейк::Выполнить(к->атаковать());
    EXPECT_THAT(в.запросы, ElementsAre(кИ + "/convoy"));  // the look for a link, nothing else
}

// The game offers the next step for ever: a pass stops after 20 fights, at least 1 s apart.
TEST_F(КонвойТест, АтакаОграниченаИРазмерена) {
    страница("convoy", Стр({{0, кТитул}, {2, Обычные(кОбычные)}, {4, Слава("31")}}));
    // The answer offers its own link again, so the offers never run out and only the limit can end
    // the pass. Its glory of 32 differs from the 31 on the main page to show which of the two was
    // read.
    страница(кОбычные, Стр({{0, кТитул}, {2, Обычные(кОбычные)}, {4, Слава("32")}}));
    фейк::Выполнить(к->атаковать());
    const auto& т = когда[кИ + "/" + кОбычные];
    ASSERT_EQ(т.size(), static_cast<std::size_t>(КонвойСцена::кБоёвЗаПроход));
    for (std::size_t i = 1; i < т.size(); ++i) EXPECT_GE(т[i] - т[i - 1], 1000) << i;
    EXPECT_EQ(к->Слава()->Получ(), 31);  // each fight reads the glory of the page as last reloaded
}

TEST_F(КонвойТест, АтакаКончаетсяСБотом) {
    страница("convoy", Стр({{0, кТитул}, {2, Обычные(кОбычные)}}));
    страница(кОбычные, Стр({{0, кТитул}, {2, Обычные(кОбычные)}}));
    bool конец = false;
    // The lambda captures nothing because the temporary closure is gone before the coroutine
    // resumes. Parameters live in the coroutine's frame; the flag is passed by reference and must
    // outlive the task.
    Запустить([](std::shared_ptr<КонвойСцена> к, bool& к2) -> Задача<void> {
        co_await к->атаковать();
        к2 = true;
    }(к, конец));
    // With fights one second apart, those at about 0, 1, 2 and 3 s fall inside this span, which
    // gives the four fetches expected below.
    Часы::Вперёд(3500ms);
    бот.Закончить();
    // At 3.6 s the fifth fight, due at about 4 s, has not come up, so the loop must leave its
    // pause early to finish here.
    Часы::Вперёд(100ms);
    EXPECT_TRUE(конец);
    EXPECT_EQ(сколько(кОбычные), 4u);
}

// A fight: the link of the page, its answer stored, the scouting started from that answer, the
// countdown set to one second.
TEST_F(КонвойТест, АтакаНачатьИРазведка) {
    страница("convoy", Стр({{0, кТитул}, {3, Обычные(кОбычные)}}));
    страница(кОбычные, Стр({{0, кТитул}, {5, Разведка(кРазведка)}}));
    // Only this page holds the masking link, so finding it in the stored lines proves that the
    // scouting answer replaced the fight's answer.
    страница(кРазведка, Стр({{0, кТитул}, {5, Вбой("startMasking", "", кМаскировка)}, {6, Слава("5")}}));
    фейк::Выполнить(к->атакаНачать());
    EXPECT_THAT(в.запросы, ElementsAre(кИ + "/convoy", кИ + "/" + кОбычные, кИ + "/" + кРазведка));
    EXPECT_EQ(СсылкаКонвоя(к->СписПолучить()), кМаскировка);
    EXPECT_EQ(к->ВремяОстат().ПолучМилСек(), 1000);
}

TEST_F(КонвойТест, ОтветНеКонвойНеХранится) {
    страница("convoy", Стр({{0, кТитул}, {3, Обычные(кОбычные)}}));
    // The scouting link is there to be followed, but the hangar title makes the whole answer
    // unacceptable, so it must stay unused.
    страница(кОбычные, Стр({{0, "<title>Ангар</title>"}, {5, Разведка(кРазведка)}}));
    фейк::Выполнить(к->атакаНачать());
    EXPECT_EQ(сколько(кРазведка), 0u);
    // Neither the refused answer nor the convoy page read for the link ends up in the stored
    // lines.
    EXPECT_TRUE(к->СписПолучить().empty());
}

// ---- Mission rewards ----

TEST_F(КонвойТест, НаградыДвухМиссийПоМетке) {
    ::testing::internal::CaptureStderr();
    // The cc-1 reward stands above cc-0, so taking the first reward on the page would give the
    // first check the right link and the second check the wrong one.
    страница("convoy", Стр({{0, кТитул}, {10, Награда(кНаграда1)}, {12, Награда(кНаграда0)}}));
    страница(кНаграда1, Стр({{0, кТитул}, {4, Слава("1")}}));
    // A wrong title makes the second check fail after its fetch, which covers the error text; the
    // first check gets a convoy page and reports success.
    страница(кНаграда0, Стр({{0, "<title>Ангар</title>"}}));
    фейк::Выполнить(к->проверитьМиссия6фрагов());
    фейк::Выполнить(к->проверитьМиссияРазведкаКонвой());
    const auto лог = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(сколько(кНаграда1), 1u);
    EXPECT_EQ(сколько(кНаграда0), 1u);
    EXPECT_EQ(сколько("convoy"), 2u);  // each check reloads the page first
    EXPECT_THAT(лог, HasSubstr("Конвой.проверитьМиссия6фрагов(): награда получена\n"));
    EXPECT_THAT(лог, HasSubstr("Конвой.проверитьМиссияРазведкаКонвой(): пр обновлении lstConvoy, err=\n\t"
                               "Арена.СтрОбновить(): при установке lstString"));
}

class МастерРазведки : public КонвойТест, public ::testing::WithParamInterface<int> {};

TEST_P(МастерРазведки, НаградаРовноНа23СтрокиНиже) {
    const int ниже = GetParam();
    // The page is set directly. With lines already present the method works on them, and the
    // convoy page is not registered here.
    ASSERT_TRUE(к->СтрОбновить(Стр({{0, кТитул}, {10, "Проведи разведку в конвое<br/>"},
                                   {10 + ниже, "<div>" + Награда(кНаграда0) + "</div>"}})));
    страница(кНаграда0, Стр({{0, кТитул}, {3, "награда получена"}}));
    фейк::Выполнить(к->проверитьМиссияМастерРазведки());
    EXPECT_EQ(сколько(кНаграда0), ниже == 23 ? 1u : 0u);
    // The reward's answer becomes the stored page, so its text shows up only when the link was
    // followed.
    EXPECT_EQ(к->СписПолучить().ЕстьСтрокаС("награда получена"), ниже == 23);
}

INSTANTIATE_TEST_SUITE_P(Расстояния, МастерРазведки, ::testing::Values(22, 23, 24));

TEST_F(КонвойТест, МастерРазведкиУКонцаСтраницыИБезСтрок) {
    // No lines yet: the page is loaded first; its mission stands too near the end.
    страница("convoy", Стр({{0, кТитул}, {10, "Проведи разведку в конвое<br/>"}, {32, "</html>"}}));
    фейк::Выполнить(к->проверитьМиссияМастерРазведки());
    EXPECT_THAT(в.запросы, ElementsAre(кИ + "/convoy"));
}

// ---- Glory ----

TEST_F(КонвойТест, СлаваТолькоЕслиДоКонцаСтрокиЧисло) {
    // The order matters, since each case starts from the value the previous one left. The three in
    // the middle must keep 1234: a space, a tag or nothing after the image is no number. The
    // closing 77 shows that the value can still change.
    const std::pair<const char*, std::int64_t> случаи[] = {
        {"1234", 1234}, {"1 234", 1234}, {"1234</b>", 1234}, {"", 1234}, {"77", 77}};
    for (const auto& [хвост, ждём] : случаи) {
        ASSERT_TRUE(к->СтрОбновить(Стр({{0, кТитул}, {3, Слава(хвост)}})));
        к->Обновить();
        EXPECT_EQ(к->Слава()->Получ(), ждём) << хвост;
    }
    EXPECT_EQ(к->Слава()->Имя(), "glory");
}

// ---- The task ----

TEST_F(КонвойТест, ДваПроходаЗаЦиклИКонецСБотом) {
    страница("convoy", Стр({{0, кТитул}, {4, Слава("9")}}));
    ASSERT_TRUE(к->Пуск());
    Часы::Вперёд(5s);
    // A pass: two reward reloads, then the look for a fight link.
    EXPECT_EQ(сколько("convoy"), 6u);
    // Guards the indexing below. Entries 0 to 2 are the first pass and 3 to 5 the second, so the
    // gap between 2 and 3 is the pause between passes.
    ASSERT_EQ(когда[кИ + "/convoy"].size(), 6u);
    EXPECT_GE(когда[кИ + "/convoy"][3] - когда[кИ + "/convoy"][2], 3000);
    Часы::Вперёд(20min);
    // Twenty more minutes bring one further pass of three loads: 6 + 3 = 9.
    EXPECT_EQ(сколько("convoy"), 9u);
    бот.Закончить();
    // Far longer than the wait before the third pass, so an unchanged count means the task ended
    // with the bot.
    Часы::Вперёд(2h);
    EXPECT_EQ(сколько("convoy"), 9u);
}

}  // namespace
}  // namespace zv
