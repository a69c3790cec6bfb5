// The store: a lock-guarded key/value layer over LevelDB in one directory.
#include "kernel/kernel.hpp"
#include "kernel/pg.hpp"
#include "kernel/store_pg.hpp"

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/write_batch.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace zv {
namespace {

namespace fs = std::filesystem;

std::string текстСтатуса(const leveldb::Status& с) {
    if (с.IsNotFound()) return "leveldb: not found";
    return "leveldb: " + с.ToString();
}

// LevelDB would silently start an empty database over files whose CURRENT is gone; treat
// that as a damaged store so that the repair below rebuilds it from the files present.
bool безCurrent(const std::string& dir) {
    std::error_code e;
    if (!fs::is_directory(dir, e) || fs::exists(fs::path(dir) / "CURRENT", e)) return false;
    for (auto& ф : fs::directory_iterator(dir, e)) {
        auto имя = ф.path().filename().string();
        if (имя.ends_with(".ldb") || имя.ends_with(".log") || имя.ends_with(".sst") ||
            имя.starts_with("MANIFEST-"))
            return true;
    }
    return false;
}

// Left in the directory by a read that met a damaged table: the next start repairs first.
constexpr const char* кМеткаПочинки = "REPAIR";
// Where LevelDB's repair puts the files it cannot use whole; kept, never deleted.
constexpr const char* кОтложенные = "lost";

// ---- the log tail ----
// LevelDB's log is 32 KB blocks of records, each with a 7-byte header: the masked CRC32C of
// the type and the data, the data's length, the type. LevelDB drops a record torn by a crash
// at the end of the log without a word; this finds it (and any damaged record) first.

std::uint32_t crc32c(std::string_view д) {
    static const auto таблица = [] {
        std::array<std::uint32_t, 256> т{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            т[i] = c;
        }
        return т;
    }();
    std::uint32_t c = ~0u;
    for (unsigned char б : д) c = таблица[(c ^ б) & 0xFF] ^ (c >> 8);
    return ~c;
}

struct ПотеряЖурнала {
    std::size_t с = 0;     // where the first lost record begins
    std::size_t байт = 0;  // how many bytes cannot be read back
};

std::optional<ПотеряЖурнала> потеряВЖурнале(std::string_view д) {
    constexpr std::size_t кБлок = 32768, кЗаг = 7;
    enum : unsigned char { нули = 0, целая = 1, первая = 2, средняя = 3, последняя = 4 };
    std::optional<ПотеряЖурнала> п;
    auto потерять = [&](std::size_t с, std::size_t до) {
        if (до <= с) return;
        if (!п) п = ПотеряЖурнала{с, 0};
        п->байт += до - с;
    };
    auto нулевые = [&](std::size_t с, std::size_t до) {
        return std::all_of(д.begin() + с, д.begin() + до, [](char c) { return c == 0; });
    };
    auto байт = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(д[i])); };
    bool вЗаписи = false;  // a record in fragments is under way
    std::size_t начЗаписи = 0;
    std::size_t i = 0;
    while (i < д.size()) {
        const std::size_t конецБлока = std::min(д.size(), i - i % кБлок + кБлок);
        if (конецБлока - i < кЗаг) {
            // A block's zero trailer, or a header torn at the end of the file.
            if (конецБлока == д.size() && !нулевые(i, конецБлока)) {
                потерять(вЗаписи ? начЗаписи : i, д.size());
                вЗаписи = false;
            }
            i = конецБлока;
            continue;
        }
        const std::size_t длина = байт(i + 4) | байт(i + 5) << 8;
        const unsigned char тип = static_cast<unsigned char>(д[i + 6]);
        if (тип == нули && длина == 0) {
            // Preallocated zeros: LevelDB skips the rest of the block.
            if (!нулевые(i, конецБлока)) потерять(i, конецБлока);
            i = конецБлока;
            continue;
        }
        if (i + кЗаг + длина > конецБлока) {
            // Torn at the end of the file, or a length that cannot be: the block's rest is gone.
            if (конецБлока == д.size()) {
                потерять(вЗаписи ? начЗаписи : i, д.size());
                вЗаписи = false;
                break;
            }
            потерять(i, конецБлока);
            i = конецБлока;
            continue;
        }
        const std::uint32_t сумма = байт(i) | байт(i + 1) << 8 | байт(i + 2) << 16 | байт(i + 3) << 24;
        const std::uint32_t c = crc32c(д.substr(i + 6, 1 + длина));
        if (сумма != ((c >> 15) | (c << 17)) + 0xa282ead8u) {
            потерять(i, конецБлока);
            i = конецБлока;
            continue;
        }
        const std::size_t конец = i + кЗаг + длина;
        switch (тип) {
        case целая:
        case первая:
            if (вЗаписи) потерять(начЗаписи, i);
            вЗаписи = тип == первая;
            начЗаписи = i;
            break;
        case средняя:
        case последняя:
            if (!вЗаписи) потерять(i, конец);
            вЗаписи = вЗаписи && тип == средняя;
            break;
        default:
            потерять(i, конец);
        }
        i = конец;
    }
    if (вЗаписи) потерять(начЗаписи, д.size());
    return п;
}

std::string прочесть(const fs::path& п) {
    std::ifstream ф(п, std::ios::binary);
    std::stringstream ss;
    ss << ф.rdbuf();
    return ss.str();
}

// A free name for ф in the kept-aside directory.
fs::path местоВОтложенных(const fs::path& dir, const fs::path& ф) {
    std::error_code e;
    fs::create_directories(dir / кОтложенные, e);
    fs::permissions(dir / кОтложенные, fs::perms::owner_all, e);
    fs::path куда = dir / кОтложенные / ф.filename();
    for (int n = 1; fs::exists(куда, e); ++n) куда = dir / кОтложенные / (ф.filename().string() + "." + std::to_string(n));
    return куда;
}

// The log files about to be read back: a record they would lose is logged, and the log is
// copied aside first (LevelDB removes it once it has been read back).
void проверитьЖурналы(const fs::path& dir, const Логгер& лог) {
    std::error_code e;
    for (auto& ф : fs::directory_iterator(dir, e)) {
        if (ф.path().extension() != ".log" || !ф.is_regular_file(e)) continue;
        const std::string д = прочесть(ф.path());
        auto п = потеряВЖурнале(д);
        if (!п) continue;
        const fs::path копия = местоВОтложенных(dir, ф.path());
        std::error_code ек;
        fs::copy_file(ф.path(), копия, ек);
        лог.Внимание("Хранилище.открыть(): журнал БД {} оборван или повреждён: с байта {} потеряно {} байт, "
                     "последние записи не восстановить; копия журнала: {}\n",
                     ф.path().filename().string(), п->с, п->байт, ек ? "не сделана, " + ек.message() : копия.string());
    }
}

// LevelDB's report of a repair, line by line.
class СборЛога final : public leveldb::Logger {
public:
    void Logv(const char* формат, std::va_list ап) override {
        char буф[1024];
        std::vsnprintf(буф, sizeof буф, формат, ап);
        std::string строка(буф);
        while (!строка.empty() && std::isspace(static_cast<unsigned char>(строка.back()))) строка.pop_back();
        строки.push_back(std::move(строка));
    }
    std::vector<std::string> строки;
};

std::set<std::string> отложенные(const fs::path& dir) {
    std::set<std::string> и;
    std::error_code e;
    for (auto& ф : fs::directory_iterator(dir / кОтложенные, e)) и.insert(ф.path().filename().string());
    return и;
}

// Rebuilds the database from its files. A table with damaged blocks is rewritten with what
// can be read (checksums checked, so damage is dropped, never read as data); the files it
// cannot use whole go to lost/. What LevelDB reports dropped, and what it put aside, is logged.
leveldb::Status починить(const std::string& dir, const Логгер& лог) {
    СборЛога отчёт;
    leveldb::Options оп;
    оп.info_log = &отчёт;
    оп.paranoid_checks = true;
    const auto до = отложенные(dir);
    auto с = leveldb::RepairDB(dir, оп);
    // What it dropped and its summary; the tables and logs it kept whole say only "OK".
    for (const auto& строка : отчёт.строки)
        if (!строка.ends_with("OK")) лог.Внимание("Хранилище.починить(): {}\n", строка);
    std::string новые;
    for (const auto& и : отложенные(dir))
        if (!до.contains(и)) новые += (новые.empty() ? "" : ", ") + и;
    if (!новые.empty())
        лог.Внимание("Хранилище.починить(): отложены в {}: {}\n", (fs::path(dir) / кОтложенные).string(), новые);
    return с;
}

leveldb::ReadOptions чтение() {
    leveldb::ReadOptions о;
    о.verify_checksums = true;  // a damaged block is an error, not data
    return о;
}

// Every key once, checksums checked: a damaged table shows at start, not at a bot's read.
leveldb::Status проверитьТаблицы(leveldb::DB* бд, std::size_t& ключей) {
    auto о = чтение();
    о.fill_cache = false;
    std::unique_ptr<leveldb::Iterator> it(бд->NewIterator(о));
    ключей = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) ++ключей;
    return it->status();
}

class Хранилище final : public ИХранилище {
public:
    Хранилище(ИЯдро* ядро, std::string dir) : ядро_(ядро), genm_(std::move(dir)) {}
    ~Хранилище() override { закрытьБД(); }

    void открыть() {
        std::lock_guard з(блок_);
        // The store keeps account passwords: only the server's user may read it.
        ::mkdir(genm_.c_str(), 0700);
        проверитьЖурналы(genm_, лог_);
        leveldb::Options оп;
        оп.create_if_missing = true;
        std::error_code e;
        const fs::path метка = fs::path(genm_) / кМеткаПочинки;
        leveldb::Status с = безCurrent(genm_)        ? leveldb::Status::Corruption("CURRENT file missing", genm_)
                            : fs::exists(метка, e) ? leveldb::Status::Corruption("damaged table met while running", прочесть(метка))
                                                   : leveldb::DB::Open(оп, genm_, &бд_);
        // A store held by another process is not damaged: repairing it under that process
        // would corrupt it.
        if (!с.ok() && с.IsIOError() && с.ToString().find("lock") != std::string::npos)
            лог_.паника(fmt::format("Хранилище.открыть(): при открытии БД, ош=\n\t{}\n", текстСтатуса(с)));
        if (!с.ok()) {
            лог_.Внимание("Хранилище.открыть(): при открытии БД, ош=\n\t{}\n", текстСтатуса(с));
        } else if (std::size_t n = 0; !(с = проверитьТаблицы(бд_, n)).ok()) {
            лог_.Внимание("Хранилище.открыть(): при проверке БД, ош=\n\t{}\n", текстСтатуса(с));
            закрытьБД();
        }
        if (!с.ok()) {
            с = починить(genm_, лог_);
            if (с.ok()) с = leveldb::DB::Open(оп, genm_, &бд_);
            std::size_t ключей = 0;
            if (с.ok()) с = проверитьТаблицы(бд_, ключей);
            if (!с.ok())
                лог_.паника(fmt::format("Хранилище.открыть(): при восстановлении БД, ош=\n\t{}\n",
                                        текстСтатуса(с)));
            fs::remove(метка, e);
            лог_.Внимание("Хранилище.открыть(): БД восстановлена, ключей: {}\n", ключей);
        }
        isWork_.Уст();
        Запустить(закрывать());
    }

    bool Открыто() override {
        std::lock_guard з(блок_);
        return isWork_.Получ() && отказЗаписи_.empty();
    }

    Рез<std::vector<std::string>> Найти(const std::string& начало) override {
        std::lock_guard з(блок_);
        if (!бд_) return Ош("Хранилище.Find(): in find keys, err=\n\t{}", закрыта);
        std::unique_ptr<leveldb::Iterator> it(бд_->NewIterator(чтение()));
        std::vector<std::string> ключи;
        for (it->Seek(начало); it->Valid(); it->Next()) ключи.push_back(it->key().ToString());
        if (!it->status().ok()) {
            отметитьПовреждение(it->status());
            return Ош("Хранилище.Find(): in find keys, err=\n\t{}", текстСтатуса(it->status()));
        }
        return ключи;
    }

    Рез<std::string> Получ(const std::string& ключ) override {
        std::lock_guard з(блок_);
        if (!бд_) return Ош("Хранилище.Get(): in get value, err=\n\t{}", закрыта);
        std::string знач;
        auto с = бд_->Get(чтение(), ключ, &знач);
        if (!с.ok()) {
            отметитьПовреждение(с);
            return Ош("Хранилище.Get(): in get value, err=\n\t{}", текстСтатуса(с));
        }
        return знач;
    }

    Рез<> Удалить(const std::string& ключ) override {
        std::lock_guard з(блок_);
        if (!бд_) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", закрыта);
        if (!отказЗаписи_.empty()) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", отказЗаписи_);
        auto с = бд_->Delete(leveldb::WriteOptions(), ключ);
        if (!с.ok()) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", отказатьВЗаписи(с));
        return {};
    }

    Рез<> Уст(const std::string& ключ, std::optional<std::string> знач) override {
        std::lock_guard з(блок_);
        if (ключ.empty()) return Ош("Хранилище.Уст(): ключ пустой");
        if (!знач) return Ош("Хранилище.Уст(): знач == nil");
        if (!бд_) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", закрыта);
        if (!отказЗаписи_.empty()) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", отказЗаписи_);
        auto с = бд_->Put(leveldb::WriteOptions(), ключ, *знач);
        if (!с.ok()) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", отказатьВЗаписи(с));
        return {};
    }

private:
    static constexpr const char* закрыта = "leveldb: closed";

    // A failed write may leave a torn record in the log, and LevelDB would read back no write
    // that follows it in the same block: after one failure nothing more is written (and so
    // acknowledged) until the next start, which drops the torn record and keeps the rest.
    std::string отказатьВЗаписи(const leveldb::Status& с) {
        const std::string т = текстСтатуса(с);
        отказЗаписи_ = "leveldb: запись остановлена до перезапуска после ошибки: " + т;
        лог_.Ошибка("Хранилище: запись в БД не удалась, до перезапуска БД только читается, ош=\n\t{}\n", т);
        return т;
    }

    // A damaged table met while running: the next start repairs the store before opening it.
    void отметитьПовреждение(const leveldb::Status& с) {
        if (!с.IsCorruption() || повреждение_) return;
        повреждение_ = true;
        std::ofstream(fs::path(genm_) / кМеткаПочинки) << с.ToString() << "\n";
        лог_.Ошибка("Хранилище: БД повреждена, восстановление при следующем старте, ош=\n\t{}\n", текстСтатуса(с));
    }

    void закрытьБД() {
        delete бд_;
        бд_ = nullptr;
    }

    Задача<void> закрывать() {
        co_await ядро_->Контекст().Done();
        std::lock_guard з(блок_);
        isWork_.Сброс();
        закрытьБД();
        лог_.Инфо("Хранилище.закрыть(): БД закрыта\n");
        if (auto р = ядро_->Wg().Done("Хранилище"); !р)
            лог_.паника(fmt::format("Хранилище.закрыть(): при удалении группы ожидания, ош=\n\t{}\n",
                                    р.error().текст));
    }

    ИЯдро* ядро_;
    std::string genm_;
    БезопБул isWork_;
    leveldb::DB* бд_ = nullptr;
    std::string отказЗаписи_;  // set after a failed write: the error every later write answers
    bool повреждение_ = false;
    std::mutex блок_;
    Логгер лог_{"Хранилище"};
};

}  // namespace

Рез<std::unique_ptr<ИХранилище>> НовХранилище(ИЯдро* ядро, const std::string& dir, const std::string& сервер) {
    Логгер лог("Хранилище");
    лог.Инфо("НовХранилище()\n");
    лог.Проверить(ядро != nullptr, "НовХранилище(): ИЯдро == nil\n");
    лог.Проверить(!dir.empty(), "НовХранилище(): путь пустой\n");
    if (pg::ЭтоАдрес(dir)) return НовХранилищеPg(ядро, dir, сервер);
    auto х = std::make_unique<Хранилище>(ядро, dir);
    х->открыть();
    if (auto р = ядро->Wg().Add("Хранилище"); !р)
        return Ош("НовХранилище: при добавлении группы ожидания, ош=\n\t{}", р.error().текст);
    return std::unique_ptr<ИХранилище>(std::move(х));
}

}  // namespace zv
