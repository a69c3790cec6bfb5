// The scene base: its context, state and the page lines that accept only their own page.
#include "arena/arena.hpp"
#include "fakes.hpp"
#include "net/arena_net.hpp"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Runs a scene built on the fixture's bot, its line holder and its network wrapper against fake
// pages, and pins their results and full error texts. A page enters a scene through СтрОбновить,
// or through a reload by the network wrapper; both hand it to a check that some line contains the
// scene's control text. A refused page leaves the earlier lines in place. The fake worker serves
// pages from a map by address and records requests, which is how the cases tell a refused link
// from a fetched one.
const char* кКонтрольШахты = "<span class=\"green2\">Руда</span><br/>";

using АренаТест = фейк::СБотомТест;

TEST_F(АренаТест, НоваяСценаПустаИВСостоянииСтарт) {
    Арена а(&бот, "Шахта", кКонтрольШахты);
    EXPECT_EQ(а.Имя(), "Шахта");
    // Addresses are compared, so a scene that held its own copy of the bot would fail here.
    EXPECT_EQ(&а.Бот(), &бот);
    EXPECT_TRUE(а.СписПолучить().empty());
    EXPECT_EQ(а.АренаСостояние().Состояние(), "старт");
    EXPECT_EQ(а.АренаСостояние().РаботаИмя(), "");
    EXPECT_EQ(а.АренаСостояние().РежимНомер(), 0);
    EXPECT_EQ(а.ВремяОстат().String(), "0s");
    а.АренаСостояние().СостояниеУст("работа");
    а.АренаСостояние().РаботаУст("сбор");
    EXPECT_EQ(а.АренаСостояние().Состояние(), "работа");
    EXPECT_EQ(а.АренаСостояние().РаботаИмя(), "сбор");
    // The job name set once is visible through both getters.
    EXPECT_EQ(а.АренаСостояние().Работа(), "сбор");
    ASSERT_NE(а.ВебЛог(), nullptr);
}

TEST_F(АренаТест, КонтекстСценыДочернийКонтекстаБота) {
    Арена а(&бот, "Ангар", "<title>Ангар</title>");
    Арена б(&бот, "База", "<title>База</title>");
    // One scene is cancelled while the bot still runs, so the next checks can show that the cancel
    // reaches neither the parent nor the sibling.
    а.Отмена();
    EXPECT_TRUE(а.Контекст().Завершён());
    EXPECT_FALSE(бот.Контекст().Завершён());
    EXPECT_FALSE(б.Контекст().Завершён());
    // Ending the bot reaches the second scene, which was not cancelled itself.
    бот.Закончить();
    EXPECT_TRUE(б.Контекст().Завершён());
}

struct СлучайСтрок {
    // Becomes the generated test's name, for which gtest takes ASCII letters, digits and
    // underscores; hence Latin here.
    const char* имя;
    const char* контроль;
    std::vector<std::string> строки;
    const char* ошибка;  // nullptr when the page is accepted
};

// The refusal quotes the page's title line if it has one, otherwise its last line, with a tab
// written out as \t. The third row is accepted although its title belongs to another page, because
// the control text sits inside a longer line.
const СлучайСтрок кСлучаиСтрок[] = {
    {"HangarPageForMine",
     кКонтрольШахты,
     {"<html>", "<head>", "\t<title>Ангар</title>", "</head>",
      "<img title=\"Золото\" alt=\"Золото\" src=\"/images/icons/gold.png?2\"/> 1250", "</html>"},
     "АренаСтроки.Set(): lstString не имеет правильный title("
     "\"<span class=\\\"green2\\\">Руда</span><br/>\"), фактически(\"\\t<title>Ангар</title>\")"},
    {"NoTitleLastLine",
     "<title>Ангар</title>",
     {"<html><body>", "Сервер перегружен", "</body></html>"},
     "АренаСтроки.Set(): lstString не имеет правильный title(\"<title>Ангар</title>\"), "
     "фактически(\"</body></html>\")"},
    {"SubstringInLongerLine",
     кКонтрольШахты,
     {"<title>База</title>", "<div class=\"m5\"><span class=\"green2\">Руда</span><br/> 120 шт.</div>"},
     nullptr},
    {"OwnPage", "<title>Ангар</title>", {"<head><title>Ангар</title></head>"}, nullptr},
};

class АренаСтрокиТест : public ::testing::TestWithParam<СлучайСтрок> {};

TEST_P(АренаСтрокиТест, Set) {
    const auto& с = GetParam();
    АренаСтроки строки(с.контроль);
    const auto прежние = Страница::ИзСтрок({"прежняя", с.контроль});
    // A good page goes in first, so that a refusal can be told apart from a holder that was empty
    // anyway.
    ASSERT_TRUE(строки.Set(&прежние));
    const auto стр = Страница::ИзСтрок(с.строки);
    auto р = строки.Set(&стр);
    if (!с.ошибка) {
        ASSERT_TRUE(р) << р.error().текст;
        EXPECT_EQ(строки.Get().Тело(), стр.Тело());
        return;
    }
    ASSERT_FALSE(р);
    EXPECT_EQ(р.error().текст, с.ошибка);
    EXPECT_EQ(строки.Get().Тело(), прежние.Тело());  // the previous lines stay
}

INSTANTIATE_TEST_SUITE_P(Страницы, АренаСтрокиТест, ::testing::ValuesIn(кСлучаиСтрок),
                         [](const auto& и) { return std::string(и.param.имя); });

TEST(АренаСтроки, БезСпискаОтказ) {
    АренаСтроки строки("<title>Ангар</title>");
    // A null page is reported as an error and leaves the control text readable.
    EXPECT_EQ(строки.Set(nullptr).error().текст, "АренаСтроки.Set(): lstString is nil");
    EXPECT_EQ(строки.Контроль(), "<title>Ангар</title>");
}

TEST_F(АренаТест, ОшибкиСценыОборачиваются) {
    Арена а(&бот, "Шахта", кКонтрольШахты);
    auto р = а.СтрОбновить(Страница::ИзСтрок({"<title>Ангар</title>"}));
    ASSERT_FALSE(р);
    // Each layer puts its own name in front and the inner error on a new line after a tab, so the
    // text is compared whole.
    EXPECT_EQ(р.error().текст,
              "Арена.СтрОбновить(): при установке lstString, err=\n\t"
              "АренаСтроки.Set(): lstString не имеет правильный title("
              "\"<span class=\\\"green2\\\">Руда</span><br/>\"), фактически(\"<title>Ангар</title>\")");
    EXPECT_TRUE(а.СписПолучить().empty());

    // The control text stands on the second line, so the match is not tied to the start of the
    // page.
    ASSERT_TRUE(а.СтрОбновить(Страница::ИзСтрок({"<b>", кКонтрольШахты})));
    EXPECT_EQ(а.СписПолучить().size(), 2u);

    auto в = а.ОбратВремяУст("");
    ASSERT_FALSE(в);
    EXPECT_EQ(в.error().текст,
              "Арена.ОбратВремяУст(): ош=\n\tВремОбрат(): ошибка при установке времени, ош=\n\t"
              "CountTime.Set(): val is empty");
    ASSERT_TRUE(а.ОбратВремяУст("02:00"));
    // "02:00" is read as minutes and seconds: 2 * 60 * 1000 = 120000 ms.
    EXPECT_EQ(а.ВремяОстат().ПолучМилСек(), 120000);
}

TEST_F(АренаТест, СетьСценыТолькоСвоиАдреса) {
    Арена а(&бот, "Шахта", кКонтрольШахты);
    const std::string шахта = std::string(фейк::кИгра) + "/production/Mine";
    auto сеть = НовАренаСеть(&а, шахта);
    // The link is the wrapper's own address plus a query, so it contains that address and passes.
    const auto ссылка = шахта + "?0-1.ILinkListener-startLink";
    бот.Воркер().страницы[ссылка] = Страница::ИзСтрок({"ok"});
    auto стр = фейк::Выполнить(сеть->Get(ссылка));
    ASSERT_TRUE(стр) << стр.error().текст;
    EXPECT_EQ(стр->Строка(0), "ok");
    EXPECT_TRUE(а.СписПолучить().empty());  // Get leaves the scene's lines alone

    const std::string ангар = std::string(фейк::кИгра) + "/angar";
    auto чужой = фейк::Выполнить(сеть->Get(ангар));
    ASSERT_FALSE(чужой);
    EXPECT_EQ(чужой.error().текст,
              "АренаСеть.Get(): strLink(" + ангар + ") не содержит strUrl(" + шахта + ")");
    // The refused link is absent from the request log: the address is checked before anything is
    // fetched.
    EXPECT_EQ(бот.Воркер().запросы, std::vector<std::string>{ссылка});

    // A failed reload keeps the scene's previous lines.
    бот.Воркер().страницы[шахта] = Страница::ИзСтрок({кКонтрольШахты});
    // Unlike Get, the reload puts the fetched page into the scene.
    фейк::Выполнить(сеть->Обновить());
    ASSERT_EQ(а.СписПолучить().size(), 1u);
    // With its page gone from the map the address can no longer be served, which makes the next
    // reload fail.
    бот.Воркер().страницы.erase(шахта);
    фейк::Выполнить(сеть->Обновить());
    EXPECT_EQ(а.СписПолучить().Строка(0), кКонтрольШахты);
}

// A page is its body split at "\n" only; a line search never matches across a line's end.
TEST(Страница, СтрокиИПоискВСтроке) {
    const Страница с(std::string("один\r\nдва\n\nтри два\n"));
    ASSERT_EQ(с.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(с.begin(), с.end()),
              (std::vector<std::string>{"один\r", "два", "", "три два", ""}));
    EXPECT_EQ(с.Строка(9), "");
    struct Случай { std::string_view что; long строка; };
    // Searched again, on the page or a copy, and past the number of searches a page keeps.
    for (const Страница& где : {с, с, Страница(с)}) {
        for (const auto& [что, строка] : std::vector<Случай>{
                 {"два", 1}, {"три", 3}, {"\r", 0}, {"", 0}, {"один\r\nдва", -1}, {"\nдва", -1}, {"нет", -1}})
            EXPECT_EQ(где.Найти(что), строка) << что;
        for (int i = 0; i < 40; ++i) EXPECT_EQ(где.Найти("нет" + std::to_string(i)), -1);
    }
    EXPECT_EQ(с.ПерваяС("три"), "три два");
    EXPECT_EQ(Страница().Найти(""), -1);
    EXPECT_TRUE(Страница().empty());
}

// The marker search finds what a plain find finds, at every start and every place: markers of
// one to forty bytes put at each place of bodies up to 70 bytes, among their own first and last
// characters (near misses), against std::string_view::find.
TEST(Текст, НайтиКакПростойПоиск) {
    for (const std::string что : {"<", "<a", "<b>", "<div class=\"x\">", "<td>Шахта</td>!",
                                  "<a class=\"simple-but border\" href=\"x\"><"}) {
        for (std::size_t длина = 0; длина <= 70; ++длина)
            for (std::size_t место = 0; место <= длина; ++место) {
                std::string т;
                for (std::size_t k = 0; k < длина; ++k) т.push_back("<x>\"<"[k % 5]);
                т.replace(место, std::min(что.size(), длина - место), что.substr(0, длина - место));
                const std::string_view в(т);
                for (std::size_t от : {std::size_t{0}, место, место + 1, длина, длина + 1})
                    ASSERT_EQ(текст::Найти(в, что, от), от > в.size() ? std::string_view::npos : в.find(что, от))
                        << что << " in " << т << " from " << от;
            }
    }
}

// Lines end where a "\n" stands, wherever it falls in the body: every place in bodies of up to
// 40 bytes, one or two line ends each, against a split done by hand.
TEST(Страница, КонцыСтрокНаЛюбомМесте) {
    const auto поРуке = [](const std::string& т) {
        std::vector<std::string> с(1);
        for (char ч : т) {
            if (ч == '\n') с.emplace_back();
            else с.back().push_back(ч);
        }
        return с;
    };
    for (std::size_t длина = 0; длина <= 40; ++длина)
        for (std::size_t i = 0; i <= длина; ++i)
            for (std::size_t j : {i, длина / 2, длина}) {
                std::string т(длина, 'x');
                if (i < длина) т[i] = '\n';
                if (j < длина) т[j] = '\n';
                const Страница с(т);
                ASSERT_EQ(std::vector<std::string>(с.begin(), с.end()), поРуке(т)) << длина << " " << i << " " << j;
            }
}

// What a scene keeps of a page once read: the same reads give the same lines at the same
// numbers among as many lines; the rest read empty; a page none of which was read keeps its
// number of lines alone.
TEST(Страница, ПрочитанноеДаётТеЖеЧтения) {
    const Страница с(std::string("<title>Т</title>\nметка a\nниже a\nпусто\nметка b\nметка a ещё\n"));
    ASSERT_EQ(с.Найти("метка a"), 1);
    ASSERT_EQ(с.Строка(2), "ниже a");
    ASSERT_EQ(с.ПерваяС("b"), "метка b");
    ASSERT_EQ(с.Найти("нет такой"), -1);
    const auto в = с.Прочитанное();
    EXPECT_TRUE(в.Выдержка());
    EXPECT_EQ(в.size(), с.size());
    EXPECT_EQ(в.Найти("метка a"), 1);
    EXPECT_EQ(в.Строка(2), "ниже a");
    EXPECT_EQ(в.ПерваяС("b"), "метка b");
    EXPECT_EQ(в.Найти("метка"), 1);
    EXPECT_EQ(в.Найти("нет такой"), -1);
    EXPECT_EQ(в.Строка(0), "");   // never read
    EXPECT_EQ(в.Строка(3), "");
    EXPECT_EQ(в.Найти("ещё"), -1);
    EXPECT_LT(в.Тело().size(), с.Тело().size());
    EXPECT_EQ(в.Прочитанное().Тело(), в.Тело());  // an extract stays as it is
    const Страница нетронута(std::string("a\nb"));
    const auto п = нетронута.Прочитанное();
    EXPECT_EQ(п.size(), 2u);
    EXPECT_FALSE(п.empty());
    EXPECT_EQ(п.Найти("a"), -1);
    EXPECT_EQ(п.Найти(""), -1);
    EXPECT_EQ(п.Строка(0), "");
}

// A whole page kept compressed opens as the same page: every line, any search; the scene's
// lines read the same across the compression, and a new page or a reset replaces it.
TEST(Страница, СжатаяОткрываетсяТойЖе) {
    std::string тело = "<title>База</title>\r\n";
    for (int i = 0; i < 300; ++i) тело += fmt::format("<div class=\"b{}\">Шахта - {} уровень</div>\n", i % 7, i);
    const Страница с(тело);
    const СжатаяСтраница сж(с);
    ASSERT_TRUE(сж.Есть());
    const auto о = сж.Открыть();
    EXPECT_EQ(о.Тело(), с.Тело());
    EXPECT_EQ(std::vector<std::string_view>(о.begin(), о.end()), std::vector<std::string_view>(с.begin(), с.end()));
    EXPECT_EQ(о.Найти("- 123 уровень"), 124);
    EXPECT_FALSE(СжатаяСтраница(Страница()).Есть());
    EXPECT_TRUE(СжатаяСтраница(Страница()).Открыть().empty());

    фейк::Бот бот;
    Арена а(&бот, "База", "<title>База</title>");
    ASSERT_TRUE(а.СтрОбновить(с));
    а.СтрСжать();
    EXPECT_EQ(а.СписПолучить().Тело(), с.Тело());
    EXPECT_EQ(а.СписПолучить().Строка(300), с.Строка(300));
    а.СтрСжать();
    ASSERT_TRUE(а.СтрОбновить(Страница::ИзСтрок({"<title>База</title>", "новая"})));
    EXPECT_EQ(а.СписПолучить().Строка(1), "новая");
    а.СтрСжать();
    а.СтрОтпустить();
    EXPECT_TRUE(а.СписПолучить().empty());
}

}  // namespace
}  // namespace zv
