// The laboratory on a fake page fetcher and the virtual clock: its build and upgrade pages, its
// attempts and its task.
#include "base/labor.hpp"
#include "fakes.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace zv {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using фейк::Сколько;
using фейк::Стр;
using фейк::кТитулБазы;

const std::string кИ = фейк::кИгра;
const std::string кПостроить =
    "<td style=\"width:50%;padding-left:1px;\"><a class=\"simple-but border mb5\" "
    "href=\"building-upgrade/Laboratory\"><span><span>Построить</span></span></a></td>";
const фейк::Покупка кП{"Laboratory"};
const std::string кСтраница = кП.страница;

// Members are built in the order they are declared: the clock first, then the bot, then the
// laboratory made from it and the reference to its fetcher. Moving л or в above the bot would use
// the bot before it exists.
class ЛабТест : public ::testing::Test {
protected:
    void TearDown() override {
        // Cancels the bot and lets two virtual seconds pass, so that a task started by a test can
        // finish while the bot and the clock still exist. A test may have cancelled already, so a
        // second cancel has to be harmless.
        бот.кнт.Отменить();
        Часы::Вперёд(2s);
    }
    // "/buildings" with or without the build cell, the purchase page with or without its link.
    void Страницы(bool построить, bool ссылка, int уровень = 1) {
        // The keys are line positions within the page. The build cell is added to the list page
        // alone, while the purchase link goes on the purchase page, so the two flags vary
        // independently.
        std::map<int, std::string> база{{0, кТитулБазы},
                                        {5, fmt::format("<span class=\"green2\">Лаборатория - {}</span><br/>", уровень)}};
        if (построить) база[20] = кПостроить;
        в.страницы[кИ + "/buildings"] = Стр(база, 30);
        std::map<int, std::string> покупка{{0, "<title>Улучшение постройки</title>"}};
        if (ссылка) покупка[6] = кП.стрКупить;
        в.страницы[кСтраница] = Стр(покупка, 10);
        // The answer to a purchase is a page with the base title, which counts as success.
        в.страницы[кП.АдресКупить()] = Стр({{0, кТитулБазы}});
    }

    ВиртуальныеЧасы вч;
    фейк::Бот бот;
    std::shared_ptr<Лаборатория> л = *НоваяЛаборатория(&бот);
    фейк::ВебВоркер& в = бот.Воркер();
};

TEST(Лаборатория, БезБота) {
    // A missing bot comes back as an error value and no laboratory is made.
    auto р = НоваяЛаборатория(nullptr);
    ASSERT_FALSE(р);
    EXPECT_EQ(р.error().текст, "НоваяЛаборатория(): ИБот == nil");
}

struct СлучайСтраниц {
    const char* имя;
    bool построить, ссылка;
    std::vector<std::string> запросы;  // the pass's requests, in order
    const char* последнее;
};
// GoogleTest finds this through the argument's namespace and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const СлучайСтраниц& с, std::ostream* os) { *os << с.имя; }

class СтраницыЛаборатории : public ЛабТест, public ::testing::WithParamInterface<СлучайСтраниц> {};

TEST_P(СтраницыЛаборатории, ОдинПроход) {
    const auto& с = GetParam();
    // Level 2 differs from the helper's default of 1, so the level checked below must have been
    // read from this page.
    Страницы(с.построить, с.ссылка, 2);
    CaptureStderr();
    const auto начало = Часы::СейчасМс();
    // Runs a single pass directly, without the start delay and the repetition of the task.
    фейк::Выполнить(л->работать());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(в.запросы, с.запросы);
    EXPECT_GE(Часы::СейчасМс() - начало, 350);  // one attempt
    EXPECT_LT(Часы::СейчасМс() - начало, 700);
    EXPECT_EQ(л->Уровень()->Получ(), 2);
    EXPECT_THAT(л->Последнее(), HasSubstr(с.последнее));
}

// The purchase page is read once when nothing is to be built. With a build cell it is read twice:
// first by following the build, then to look for the purchase link. Without that link the pass
// stops there and makes no payment request.
INSTANTIATE_TEST_SUITE_P(
    Случаи, СтраницыЛаборатории,
    ::testing::Values(
        СлучайСтраниц{"НечегоДелать", false, false, {кИ + "/buildings", кСтраница}, "покупка не предложена"},
        СлучайСтраниц{"Апгрейд", false, true, {кИ + "/buildings", кСтраница, кП.АдресКупить()},
                      "куплен апгрейд"},
        СлучайСтраниц{"Постройка", true, true,
                      {кИ + "/buildings", кСтраница, кСтраница, кП.АдресКупить()}, "построена"},
        СлучайСтраниц{"ПостройкаБезСсылки", true, false, {кИ + "/buildings", кСтраница, кСтраница},
                      "не построена: покупка не предложена"}));

struct СлучайОтказа {
    const char* имя;
    std::string отказ;   // the address that fails
    const char* строка;  // printed once per attempt
};
void PrintTo(const СлучайОтказа& с, std::ostream* os) { *os << с.имя; }

class ОтказЛаборатории : public ЛабТест, public ::testing::WithParamInterface<СлучайОтказа> {};

TEST_P(ОтказЛаборатории, ПятьПопытокИОтдых) {
    const auto& с = GetParam();
    // Both flags are on so that a pass needs all three addresses: the list, the purchase page and
    // the payment. Removing one page then makes exactly that step answer 404.
    Страницы(true, true);
    const auto отказ = с.отказ;
    в.страницы.erase(отказ);
    CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(л->Пуск());
    // Stops at 4.4 s, just short of the first pass at 4.5 s.
    Часы::Вперёд(4400ms);
    EXPECT_TRUE(в.запросы.empty());
    Часы::Вперёд(2s);  // 4.5 s, then five attempts 350 ms apart
    EXPECT_EQ(в.Сколько(отказ), 5u);
    // Counts requests to all addresses, so the rest period is shown to be silent and not merely
    // free of the failing one.
    const auto запросов = в.запросы.size();
    // The clock goes from 6.4 s to 305.4 s, still within the five-minute rest. The next 3 s reach
    // 308.4 s, enough for the second round of five attempts.
    Часы::Вперёд(299s);
    EXPECT_EQ(в.запросы.size(), запросов);
    Часы::Вперёд(3s);
    EXPECT_EQ(в.Сколько(отказ), 10u);
    const auto лог = GetCapturedStderr();
    EXPECT_EQ(Сколько(лог, с.строка), 10u);
    EXPECT_THAT(л->Последнее(), HasSubstr("запросы не прошли за 5 попыток"));
}

// The three cases fail at successive steps of a pass. The inner cause is the same 404, and the
// wrapping text tells which step failed, with each nested error on a new line after a tab.
INSTANTIATE_TEST_SUITE_P(
    Случаи, ОтказЛаборатории,
    ::testing::Values(
        СлучайОтказа{"Список", кИ + "/buildings",
                     "Лаборатория.улучшить(): получить, ош=\n\tЛаборатория.улучшить(): при получении страницы "
                     "постройки лаборатории с сервера, ош=\n\tВебВоркер.Получ(): code=404, status=404 Not Found\n"},
        СлучайОтказа{"СтраницаПокупки", кСтраница,
                     "Лаборатория.улучшить(): получить, ош=\n\tЛаборатория.улучшить(): при построении лаборатории, "
                     "ош=\n\tВебВоркер.Получ(): code=404, status=404 Not Found\n"},
        СлучайОтказа{"Оплата", кП.АдресКупить(),
                     "Лаборатория.улучшить(): оплатить, ош=\n\tЛаборатория.улучшить(): при покупки лаборатории, "
                     "ош=\n\tВебВоркер.Получ(): code=404, status=404 Not Found\n"}));

TEST_F(ЛабТест, ЗадачаРазВПятьМинутИКончаетсяСБотом) {
    Страницы(false, true);
    л->Пуск();
    Часы::Вперёд(5s);
    EXPECT_EQ(в.Сколько(кП.АдресКупить()), 1u);
    Часы::Вперёд(5min + 1s);
    // The offer stands: the purchase link is followed once a pass.
    EXPECT_EQ(в.Сколько(кП.АдресКупить()), 2u);
    бот.кнт.Отменить();
    // An hour would have room for about twelve more passes, so an unchanged count shows that the
    // task has ended.
    Часы::Вперёд(1h);
    EXPECT_EQ(в.Сколько(кП.АдресКупить()), 2u);
    // The fixture's pointer is the last one left: the ended task has released its share of the
    // laboratory.
    EXPECT_EQ(л.use_count(), 1);
}

}  // namespace
}  // namespace zv
