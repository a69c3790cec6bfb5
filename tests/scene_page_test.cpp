// A scene's page description: reading a page by its markers (lines, distances, cuts, kinds),
// and the scene base judging every page it takes by the markers a page must hold.
#include "arena/arena.hpp"
#include "arena/scene_page.hpp"
#include "fakes.hpp"
#include "net/web_worker.hpp"
#include "pages/scenes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace zv {
namespace {

using ::testing::HasSubstr;
using В = МеткаСцены::Вид;

// A small scene: a figure it needs, a link two lines below a title, the button on line 5, a
// price three lines above its offer, a time that may end without its bracket, a value after
// its marker.
ОписаниеСцены описание() {
    ОписаниеСцены о{.имя = "Проба", .код = "probe", .путь = "/probe", .контроль = "<title>Проба</title>"};
    auto время = МеткаЕсли("время", "через: ", В::время, "через: ", " (");
    время.доЕсли = true;
    auto кнопка = МеткаЕсли("кнопка", "href=", В::ссылка, "href=\"", "\"");
    кнопка.строка = 5;
    auto онлайн = МеткаНужна("онлайн", "Онлайн: ", В::число, "<b>", "</b>");
    онлайн.послеМетки = true;
    о.метки = {МеткаНужна("золото", "Золото: ", В::число, "Золото: "),
               Ниже(МеткаЕсли("забрать", "Забрать", В::ссылка, "<a href=\"", "\">"), "<h1>Склад</h1>", 2),
               кнопка,
               Ниже(МеткаЕсли("цена", "Цена: ", В::текст, "Цена: "), "Предложение", -3),
               время,
               онлайн};
    return о;
}

struct СлучайЧтения {
    const char* имя;
    std::map<int, std::string> строки;
    bool читается;
    std::map<std::string, std::string> значения;  // marker name -> value; "-" for not on the page
    const char* чего = "";                        // part of what is missing
};
void PrintTo(const СлучайЧтения& с, std::ostream* os) { *os << с.имя; }

const СлучайЧтения кСлучаи[] = {
    {"ВсёНаМесте",
     {{0, "<title>Проба</title>"}, {1, "Золото: 120"}, {2, "<h1>Склад</h1>"}, {4, "<a href=\"take?1\">Забрать</a>"},
      {5, "<a href=\"go?2\">x</a>"}, {6, "Цена: 50"}, {9, "Предложение"}, {10, "Обновление через: 01:02:03 (в 12:00)"},
      {11, "<b>5</b> Онлайн: <b>812</b>"}},
     true,
     {{"золото", "120"}, {"забрать", "take?1"}, {"кнопка", "go?2"}, {"цена", "50"}, {"время", "01:02:03"},
      {"онлайн", "812"}}},
    {"ВремяБезСкобкиНеНужныхНет",
     {{0, "<title>Проба</title>"}, {1, "Золото: 7"}, {3, "через: 05:00"}, {4, "Онлайн: <b>3</b>"}},
     true,
     {{"время", "05:00"}, {"забрать", "-"}, {"кнопка", "-"}, {"цена", "-"}}},
    {"ЗабратьНеНаСвоейСтроке",
     {{0, "<title>Проба</title>"}, {1, "Золото: 7"}, {2, "<h1>Склад</h1>"}, {3, "<a href=\"take?1\">Забрать"},
      {8, "Онлайн: <b>3</b>"}},
     true,
     {{"забрать", "-"}}},
    {"НетНужнойСтроки", {{0, "<title>Проба</title>"}, {1, "Золото: 7"}}, false, {{"онлайн", "-"}},
     "нет строки «онлайн»"},
    {"СтрокаБезРазреза",
     {{0, "<title>Проба</title>"}, {1, "Золото: 7"}, {2, "Онлайн: 3"}},
     false,
     {{"онлайн", "-"}},
     "нет строки «онлайн»"},
    {"НужноеНеЧисло",
     {{0, "<title>Проба</title>"}, {1, "Золото: много"}, {2, "Онлайн: <b>3</b>"}},
     false,
     {{"золото", "много"}},
     "«золото» не число"},
    {"ЧужаяСтраница", {{0, "<title>База</title>"}, {1, "Золото: 7"}, {2, "Онлайн: <b>3</b>"}}, false, {},
     "нет \"<title>Проба</title>\""},
};

class ЧтениеСтраницыТест : public ::testing::TestWithParam<СлучайЧтения> {};

TEST_P(ЧтениеСтраницыТест, ПоМеткам) {
    const auto& с = GetParam();
    const auto о = описание();
    const auto ч = ПрочестьСтраницу(о, фейк::Стр(с.строки, 12));
    EXPECT_EQ(ч.Читается(), с.читается) << ч.Чего();
    EXPECT_THAT(ч.Чего(), HasSubstr(с.чего));
    for (const auto& [имя, знач] : с.значения) {
        auto it = std::find_if(ч.метки.begin(), ч.метки.end(), [&](const auto& н) { return н.метка->имя == имя; });
        ASSERT_NE(it, ч.метки.end()) << имя;
        if (знач == "-") EXPECT_EQ(it->строка, -1) << имя;
        else EXPECT_EQ(it->знач, знач) << имя;
    }
}

INSTANTIATE_TEST_SUITE_P(Случаи, ЧтениеСтраницыТест, ::testing::ValuesIn(кСлучаи));

TEST(ЧтениеСтраницы, ТолькоНужныеСмотритНаличиеНеЗначения) {
    const auto о = описание();
    // A value the scene needs but cannot take: its reader has its own error; the line is there.
    const auto стр = фейк::Стр({{0, "<title>Проба</title>"}, {1, "Золото: много"}, {2, "Онлайн: <b>3</b>"},
                                {3, "через: скоро"}});
    const auto нужные = ПрочестьСтраницу(о, стр, true);
    EXPECT_TRUE(нужные.Читается()) << нужные.Чего();
    EXPECT_EQ(нужные.метки.size(), 2u);
    // A marker the scene can do without: a value it would not take is a remark, the page reads.
    const auto все = ПрочестьСтраницу(о, фейк::Стр({{0, "<title>Проба</title>"}, {1, "Золото: 1"},
                                                   {2, "Онлайн: <b>3</b>"}, {3, "через: скоро"}}));
    EXPECT_TRUE(все.Читается()) << все.Чего();
    auto it = std::find_if(все.метки.begin(), все.метки.end(), [](const auto& н) { return н.метка->имя == "время"; });
    EXPECT_THAT(it->замечание, HasSubstr("не время"));
}

// A farm watch that records what the scenes tell it.
struct ЗаписьЧтений final : ИРазметка {
    std::vector<std::pair<std::string, std::string>> чтения;  // место, что
    void Чтение(ИБот&, const std::string& место, const std::string& что, const Страница&) override {
        чтения.emplace_back(место, что);
    }
    Задача<bool> Очередь(ИБот&, const std::string&, zv::Контекст, bool) override { co_return true; }
    std::vector<ОтметкаРазметки> Отметки() override { return {}; }
};

class СценаСОписаниемТест : public фейк::СБотомТест {
protected:
    void SetUp() override {
        бот.серв.разметка = &запись;
        бот.здоровье.Вошёл();
        бот.здоровье.Запущен(true);
    }
    ЗаписьЧтений запись;
    const ОписаниеСцены о = описание();
};

TEST_F(СценаСОписаниемТест, СтраницаБезНужнойСтрокиПринятаНоОтмечена) {
    Арена а(&бот, о);
    EXPECT_EQ(а.Имя(), "Проба");
    const auto без = фейк::Стр({{0, "<title>Проба</title>"}, {1, "Золото: 7"}});
    for (int i = 0; i < кПромаховДоНечитаемой; ++i) ASSERT_TRUE(а.СтрОбновить(без));
    EXPECT_EQ(а.СписПолучить().Тело(), без.Тело());  // the page is taken: the scene reads what it can
    auto с = бот.здоровье.Снимок();
    EXPECT_EQ(с.здоровье, ВидЗдоровья::страницаНечитаема);
    EXPECT_EQ(с.причина, "Проба: нет строки «онлайн»");
    ASSERT_EQ(запись.чтения.size(), static_cast<std::size_t>(кПромаховДоНечитаемой));
    EXPECT_EQ(запись.чтения.back(), (std::pair<std::string, std::string>{"Проба", "нет строки «онлайн»"}));

    ASSERT_TRUE(а.СтрОбновить(фейк::Стр({{0, "<title>Проба</title>"}, {1, "Золото: 7"}, {2, "Онлайн: <b>3</b>"}})));
    EXPECT_EQ(бот.здоровье.Снимок().здоровье, ВидЗдоровья::играет);
    EXPECT_EQ(запись.чтения.back(), (std::pair<std::string, std::string>{"Проба", ""}));

    // Another page is refused and told; the lapsed-session page is the session's affair.
    EXPECT_FALSE(а.СтрОбновить(фейк::Стр({{0, "<title>База</title>"}})));
    EXPECT_EQ(запись.чтения.back().second, "нет \"<title>Проба</title>\"");
    const auto n = запись.чтения.size();
    EXPECT_FALSE(а.СтрОбновить(фейк::Стр({{0, std::string(кТитулПаузы)}})));
    EXPECT_EQ(запись.чтения.size(), n);
}

TEST(ОписанияСцен, КаждаяСценаСвоейСтраницы) {
    std::set<std::string> коды, пути;
    for (const auto* о : ВсеСцены()) {
        EXPECT_FALSE(о->контроль.empty()) << о->имя;
        EXPECT_TRUE(коды.insert(о->код).second) << о->код;
        EXPECT_TRUE(пути.insert(о->путь).second) << о->путь;
        EXPECT_EQ(НайтиСцену(о->имя), о);
        EXPECT_EQ(НайтиСцену(о->код), о);
        for (const auto& м : о->метки) EXPECT_FALSE(м.имя.empty()) << о->имя;
    }
    ASSERT_NE(НайтиСцену("Ожидание сражения"), nullptr);
    EXPECT_EQ(НайтиСцену("Ожидание сражения")->путь, "/pve");
    EXPECT_EQ(НайтиСцену("Нет такой"), nullptr);
    EXPECT_EQ(СценаМеста("Ангар (игроки онлайн)"), "Ангар");
    EXPECT_EQ(СценаМеста("Склад_топлива"), "Склад_топлива");
}

}  // namespace
}  // namespace zv
