// The store against damaged files: a damaged table, a torn log tail, damage met while running
// and a write that fails part way (a full disk).
#include "kernel/kernel.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace zv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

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

// A file-size limit stands in for a full disk: a write stops part way, as ENOSPC would.
struct МалоМеста {
    rlimit было{};
    void (*старый)(int) = nullptr;
    explicit МалоМеста(std::uintmax_t байт) {
        ::getrlimit(RLIMIT_FSIZE, &было);
        старый = std::signal(SIGXFSZ, SIG_IGN);
        rlimit мало = было;
        мало.rlim_cur = байт;
        ::setrlimit(RLIMIT_FSIZE, &мало);
    }
    ~МалоМеста() {
        ::setrlimit(RLIMIT_FSIZE, &было);
        std::signal(SIGXFSZ, старый);
    }
};

// The directory's files with their sizes and contents' sums: what a start must not change.
std::map<std::string, std::string> файлы(const fs::path& п) {
    std::map<std::string, std::string> ф;
    for (auto& е : fs::recursive_directory_iterator(п)) {
        // LevelDB's own diagnostic log is no record.
        if (!е.is_regular_file() || е.path().filename() == "LOCK" || е.path().filename().string().starts_with("LOG")) continue;
        std::ifstream вх(е.path(), std::ios::binary);
        std::string т((std::istreambuf_iterator<char>(вх)), {});
        ф[fs::relative(е.path(), п).string()] = std::to_string(std::hash<std::string>{}(т));
    }
    return ф;
}

TEST(ХранилищеПовреждения, ЗаписиПослеОшибкиЖдутИПишутсяКогдаМестоЕсть) {
    ВиртуальныеЧасы вч;
    Папка п;
    std::vector<std::string> подтверждены;
    соСтором(п.путь, [&](ИХранилище& х) {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(х.Уст(ключ(i), значение(i)));
            подтверждены.push_back(ключ(i));
        }
        {
            МалоМеста м(fs::file_size(файлС(п.путь, ".log")) + 1000);
            ASSERT_FALSE(х.Уст("/big", std::string(100000, 'b')));
            // Refused while the store takes no writes: what an operator waits for...
            auto после = х.Уст("/after", std::string("x"));
            ASSERT_FALSE(после);
            EXPECT_THAT(после.error().текст, HasSubstr("хранилище не принимает записи"));
            EXPECT_FALSE(х.Удалить(ключ(0)));
            // ...kept for later: what nobody waits for; reads see it meanwhile.
            х.УстПозже("/later", "l");
            х.УдалитьПозже(ключ(1));
            EXPECT_EQ(х.Получ("/later").value(), "l");
            EXPECT_FALSE(х.Получ(ключ(1)));
            EXPECT_EQ(х.Получ(ключ(2)).value(), значение(2));
            EXPECT_FALSE(х.Открыто());
            const auto с = х.Состояние();
            EXPECT_EQ(СостояниеХранилища::Код(с.вид), "read_only");
            EXPECT_FALSE(с.причина.empty());
            EXPECT_EQ(с.ждутЗаписи, 2u);
            auto ключи = х.Найти("/");
            ASSERT_TRUE(ключи);
            EXPECT_THAT(*ключи, testing::Contains("/later"));
            EXPECT_THAT(*ключи, Not(testing::Contains(ключ(1))));
        }
        // Room again: within a few seconds the store is opened anew and the kept writes go in.
        Часы::Вперёд(6s);
        EXPECT_TRUE(х.Открыто());
        EXPECT_EQ(х.Состояние().вид, СостояниеХранилища::Вид::ok);
        EXPECT_TRUE(х.Уст("/after", std::string("x")));
    });
    соСтором(п.путь, [&](ИХранилище& х) {
        for (const auto& к : подтверждены)
            if (к != ключ(1)) EXPECT_TRUE(х.Получ(к)) << к;
        EXPECT_FALSE(х.Получ(ключ(1)));
        EXPECT_FALSE(х.Получ("/big"));
        EXPECT_EQ(х.Получ("/later").value(), "l");
        EXPECT_EQ(х.Получ("/after").value(), "x");
    });
}

// A start that cannot write (the log's records must go into a table first) reads every record
// through the view and changes no file; the next start with room opens it as always.
TEST(ХранилищеПовреждения, СтартБезМестаЧитаетВсёИНичегоНеМеняет) {
    ВиртуальныеЧасы вч;
    Папка п;
    засеять(п.путь, false);
    const auto до = файлы(п.путь);
    std::string вывод;
    {
        МалоМеста м(4096);
        вывод = соСтором(п.путь, [&](ИХранилище& х) {
            EXPECT_FALSE(х.Открыто());
            EXPECT_EQ(х.Получ("/bots/list").value(), "1");
            EXPECT_EQ(заполнителейЦелых(х), кЗаполнителей);
            EXPECT_FALSE(х.Уст("/x", std::string("y")));
        });
    }
    EXPECT_THAT(вывод, HasSubstr("БД открыта только для чтения"));
    EXPECT_THAT(вывод, Not(HasSubstr("починить")));
    EXPECT_EQ(файлы(п.путь), до);
    соСтором(п.путь, [&](ИХранилище& х) {
        EXPECT_TRUE(х.Открыто());
        EXPECT_EQ(заполнителейЦелых(х), кЗаполнителей);
    });
}

// Damaged and without room for the copy a repair needs: the store is repaired in the view only,
// for reading, and no file changes; with room the real repair follows.
TEST(ХранилищеПовреждения, ПовреждённоеБезМестаЧинитсяТолькоДляЧтения) {
    ВиртуальныеЧасы вч;
    Папка п;
    засеять(п.путь, true);
    const fs::path таблица = файлС(п.путь, ".ldb");
    испортить(таблица, fs::file_size(таблица) / 3);
    const auto до = файлы(п.путь);
    std::string список;
    int целых = 0;
    СостояниеХранилища с;
    {
        МалоМеста м(1024);
        соСтором(п.путь, [&](ИХранилище& х) {
            список = х.Получ("/bots/list").value_or("");
            целых = заполнителейЦелых(х);
            с = х.Состояние();
        });
    }
    EXPECT_EQ(список, "1");
    EXPECT_GT(целых, кЗаполнителей / 2);
    EXPECT_EQ(с.вид, СостояниеХранилища::Вид::read_only);
    EXPECT_THAT(с.причина, HasSubstr("повреждена"));
    // LevelDB's own opening may have started a new manifest and log; no record moved.
    auto записи = [](std::map<std::string, std::string> ф) {
        std::erase_if(ф, [](const auto& п) { return !п.first.ends_with(".ldb") && п.first != "records.copy"; });
        return ф;
    };
    EXPECT_EQ(записи(файлы(п.путь)), записи(до));
    соСтором(п.путь, [&](ИХранилище& х) { с = х.Состояние(); });
    EXPECT_EQ(с.вид, СостояниеХранилища::Вид::repaired);
}

// Damage a repair cannot mend in place: what is still readable of the damaged files, and the
// copy of the records that cannot be replaced, is put back; the report stays until read.
struct Порча {
    const char* имя;
    void (*испортить)(const fs::path& таблица);
    int заполнителейНеМеньше;
};
class ХранилищеПорча : public testing::TestWithParam<Порча> {};

TEST_P(ХранилищеПорча, ВсёЧитаемоеВозвращается) {
    ВиртуальныеЧасы вч;
    Папка п;
    засеять(п.путь, true);
    const fs::path таблица = файлС(п.путь, ".ldb");
    ASSERT_FALSE(таблица.empty());
    GetParam().испортить(таблица);
    int целых = 0;
    std::string список, бот;
    СостояниеХранилища с;
    const auto вывод = соСтором(п.путь, [&](ИХранилище& х) {
        список = х.Получ("/bots/list").value_or("");
        бот = х.Получ("/bots/1").value_or("");
        целых = заполнителейЦелых(х);
        с = х.Состояние();
    });
    EXPECT_THAT(вывод, HasSubstr("БД восстановлена"));
    EXPECT_EQ(список, "1") << вывод;
    EXPECT_EQ(бот, "{\"login\":\"bot1\"}");
    EXPECT_EQ(СостояниеХранилища::Код(с.вид), "repaired");
    ASSERT_TRUE(с.починка);
    EXPECT_TRUE(fs::is_directory(с.починка->копия)) << с.починка->копия;
    EXPECT_GE(целых, GetParam().заполнителейНеМеньше);
    // The report outlives a restart until the operator has read it.
    СостояниеХранилища::Вид после = {}, прочитано = {}, дальше = {};
    соСтором(п.путь, [&](ИХранилище& х) {
        после = х.Состояние().вид;
        х.ПочинкаПрочитана();
        прочитано = х.Состояние().вид;
    });
    соСтором(п.путь, [&](ИХранилище& х) { дальше = х.Состояние().вид; });
    EXPECT_EQ(после, СостояниеХранилища::Вид::repaired);
    EXPECT_EQ(прочитано, СостояниеХранилища::Вид::ok);
    EXPECT_EQ(дальше, СостояниеХранилища::Вид::ok);
    // The store's files are the server's user's alone.
    for (auto& е : fs::recursive_directory_iterator(п.путь)) {
        const auto права = е.status().permissions() & fs::perms::all;
        EXPECT_EQ(права, е.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
            << е.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Виды, ХранилищеПорча,
    testing::Values(
        // The footer and index gone: the table cannot be opened, its first blocks still read.
        Порча{"Truncated", [](const fs::path& т) { fs::resize_file(т, fs::file_size(т) / 2); }, кЗаполнителей / 3},
        // Gone altogether: only the copy of the records brings the bots back.
        Порча{"Deleted", [](const fs::path& т) { fs::remove(т); }, 0},
        // A few bytes flipped in the bots' own block: the copy brings them back.
        Порча{"FlippedFirstBlock", [](const fs::path& т) { испортить(т, 0, 6); }, кЗаполнителей / 2}),
    [](const auto& и) { return std::string(и.param.имя); });

}  // namespace
}  // namespace zv
