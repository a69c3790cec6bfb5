// The store against damaged files: a damaged table, a torn log tail, damage met while running
// and a write that fails part way (a full disk).
#include "kernel/kernel.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace zv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Папка {
    fs::path путь = fs::temp_directory_path() / ("zv-store-test-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(std::rand()));
    ~Папка() { fs::remove_all(путь); }
};

// A value that snappy cannot shrink much, so that the fillers span several table blocks.
std::string значение(int i) {
    std::string з;
    std::uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1);
    for (int k = 0; k < 12; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        з += fmt::format("{:016x}", x);
    }
    return з;
}
std::string ключ(int i) { return fmt::format("/x/{:04d}", i); }
constexpr int кЗаполнителей = 300;

// Opens the store in п, runs д on it and closes it; returns what it logged.
std::string соСтором(const fs::path& п, const std::function<void(ИХранилище&)>& д = {}) {
    testing::internal::CaptureStdout();
    {
        auto ядро = Ядро::НовЯдро(п.string());
        if (д) д(ядро->Хранилище());
        ядро->Отменить();
        Часы::Простой();
    }
    return testing::internal::GetCapturedStdout();
}

// The bot list, bot 1 and the fillers; with вТаблицу the log is read back into a table file.
void засеять(const fs::path& п, bool вТаблицу) {
    соСтором(п, [](ИХранилище& х) {
        ASSERT_TRUE(х.Уст("/bots/list", std::string("1")));
        ASSERT_TRUE(х.Уст("/bots/1", std::string("{\"login\":\"bot1\"}")));
        for (int i = 0; i < кЗаполнителей; ++i) ASSERT_TRUE(х.Уст(ключ(i), значение(i)));
    });
    if (вТаблицу) соСтором(п);
}

fs::path файлС(const fs::path& п, std::string_view расширение) {
    for (auto& ф : fs::directory_iterator(п))
        if (ф.path().extension() == расширение) return ф.path();
    return {};
}

void испортить(const fs::path& ф, std::size_t где, std::size_t сколько = 32) {
    std::fstream f(ф, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(где));
    f << std::string(сколько, '\xA5');
}

std::vector<std::string> отложенные(const fs::path& п) {
    std::vector<std::string> и;
    std::error_code e;
    for (auto& ф : fs::directory_iterator(п / "lost", e)) и.push_back(ф.path().filename().string());
    return и;
}

int заполнителейЦелых(ИХранилище& х) {
    int n = 0;
    for (int i = 0; i < кЗаполнителей; ++i) {
        auto з = х.Получ(ключ(i));
        if (з && *з == значение(i)) ++n;
    }
    return n;
}

TEST(ХранилищеПовреждения, ИспорченнаяТаблицаВосстанавливаетсяПриСтарте) {
    ВиртуальныеЧасы вч;
    Папка п;
    засеять(п.путь, true);
    const fs::path таблица = файлС(п.путь, ".ldb");
    ASSERT_FALSE(таблица.empty());
    испортить(таблица, fs::file_size(таблица) / 3);
    int целых = 0;
    const auto вывод = соСтором(п.путь, [&](ИХранилище& х) {
        EXPECT_EQ(х.Получ("/bots/list").value(), "1");
        EXPECT_EQ(х.Получ("/bots/1").value(), "{\"login\":\"bot1\"}");
        целых = заполнителейЦелых(х);
    });
    EXPECT_THAT(вывод, HasSubstr("ВНИМА Хранилище.Хранилище.открыть(): при проверке БД, ош=\n\tleveldb: Corruption"));
    EXPECT_THAT(вывод, HasSubstr("ВНИМА Хранилище.Хранилище.починить(): отложены в "));
    EXPECT_THAT(вывод, HasSubstr("ВНИМА Хранилище.Хранилище.открыть(): БД восстановлена, ключей: "));
    // Only the damaged block is gone; the damaged file itself is kept aside.
    EXPECT_GT(целых, кЗаполнителей / 2);
    EXPECT_LT(целых, кЗаполнителей);
    EXPECT_THAT(отложенные(п.путь), testing::Contains(таблица.filename().string()));
    // The next start finds nothing to repair.
    EXPECT_THAT(соСтором(п.путь), Not(HasSubstr("ВНИМА")));
}

TEST(ХранилищеПовреждения, ОборванныйХвостЖурналаВПредупреждении) {
    ВиртуальныеЧасы вч;
    Папка п;
    засеять(п.путь, false);
    const fs::path журнал = файлС(п.путь, ".log");
    ASSERT_FALSE(журнал.empty());
    // The last write torn by a crash: its record is only half there.
    fs::resize_file(журнал, fs::file_size(журнал) - 100);
    int целых = 0;
    const auto вывод = соСтором(п.путь, [&](ИХранилище& х) {
        целых = заполнителейЦелых(х);
        EXPECT_FALSE(х.Получ(ключ(кЗаполнителей - 1)));
    });
    EXPECT_EQ(целых, кЗаполнителей - 1);
    EXPECT_THAT(вывод, HasSubstr("ВНИМА Хранилище.Хранилище.открыть(): журнал БД " + журнал.filename().string() +
                                 " оборван или повреждён: с байта "));
    EXPECT_THAT(отложенные(п.путь), testing::Contains(журнал.filename().string()));
    // A whole log says nothing.
    EXPECT_THAT(соСтором(п.путь), Not(HasSubstr("ВНИМА")));
}

TEST(ХранилищеПовреждения, ПовреждениеПриРаботеЧинитсяПриСледующемСтарте) {
    ВиртуальныеЧасы вч;
    Папка п;
    засеять(п.путь, true);
    std::string ошибка;
    const auto вывод = соСтором(п.путь, [&](ИХранилище& х) {
        const fs::path таблица = файлС(п.путь, ".ldb");
        испортить(таблица, fs::file_size(таблица) / 3);
        for (int i = 0; i < кЗаполнителей && ошибка.empty(); ++i)
            if (auto з = х.Получ(ключ(i)); !з) ошибка = з.error().текст;
    });
    EXPECT_THAT(ошибка, HasSubstr("Corruption"));
    EXPECT_THAT(вывод, HasSubstr("ОШИБК Хранилище.Хранилище: БД повреждена, восстановление при следующем старте"));
    EXPECT_TRUE(fs::exists(п.путь / "REPAIR"));
    const auto второй = соСтором(п.путь, [](ИХранилище& х) { EXPECT_EQ(х.Получ("/bots/1").value(), "{\"login\":\"bot1\"}"); });
    EXPECT_THAT(второй, HasSubstr("damaged table met while running"));
    EXPECT_THAT(второй, HasSubstr("БД восстановлена"));
    EXPECT_FALSE(fs::exists(п.путь / "REPAIR"));
}

// A file-size limit stands in for a full disk: the write stops part way, as ENOSPC would.
TEST(ХранилищеПовреждения, ПослеОшибкиЗаписиНичегоНеПодтверждается) {
    ВиртуальныеЧасы вч;
    Папка п;
    std::vector<std::string> подтверждены, отказаны;
    соСтором(п.путь, [&](ИХранилище& х) {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(х.Уст(ключ(i), значение(i)));
            подтверждены.push_back(ключ(i));
        }
        rlimit было{};
        ::getrlimit(RLIMIT_FSIZE, &было);
        auto старый = std::signal(SIGXFSZ, SIG_IGN);
        rlimit мало = было;
        мало.rlim_cur = fs::file_size(файлС(п.путь, ".log")) + 1000;
        ::setrlimit(RLIMIT_FSIZE, &мало);
        auto р = х.Уст("/big", std::string(100000, 'b'));
        ::setrlimit(RLIMIT_FSIZE, &было);
        std::signal(SIGXFSZ, старый);
        ASSERT_FALSE(р);
        отказаны.push_back("/big");
        // Space is back, but the log may end in a torn record: nothing more is written.
        auto после = х.Уст("/after", std::string("x"));
        ASSERT_FALSE(после);
        EXPECT_THAT(после.error().текст, HasSubstr("запись остановлена до перезапуска"));
        EXPECT_FALSE(х.Удалить(ключ(0)));
        отказаны.push_back("/after");
        EXPECT_EQ(х.Получ(ключ(1)).value(), значение(1));
    });
    const auto вывод = соСтором(п.путь, [&](ИХранилище& х) {
        for (const auto& к : подтверждены) EXPECT_TRUE(х.Получ(к)) << к;
        for (const auto& к : отказаны) EXPECT_FALSE(х.Получ(к)) << к;
        // Writable again after the restart.
        EXPECT_TRUE(х.Уст("/after", std::string("x")));
    });
    EXPECT_THAT(вывод, HasSubstr("оборван или повреждён"));
}

}  // namespace
}  // namespace zv
