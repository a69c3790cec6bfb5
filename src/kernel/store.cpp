// The store: a lock-guarded key/value layer over LevelDB in one directory. It never gives up a
// record it cannot replace: repair runs on real damage only, after a copy of every file; what
// a repair sets aside is read back where it still can be; a store that cannot be written (a
// full disk) is read through a view that changes no file, and the writes nobody waits for are
// kept until it can be written again.
#include "kernel/kernel.hpp"
#include "kernel/pg.hpp"
#include "kernel/store_files.hpp"
#include "kernel/store_pg.hpp"

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/write_batch.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace zv {

std::string_view СостояниеХранилища::Код(Вид в) {
    switch (в) {
    case Вид::ok: return "ok";
    case Вид::repaired: return "repaired";
    case Вид::full: return "full";
    case Вид::read_only: return "read_only";
    case Вид::unreachable: return "unreachable";
    }
    return "ok";
}

namespace {

namespace fs = std::filesystem;
using namespace хранение;

std::string текстСтатуса(const leveldb::Status& с) {
    if (с.IsNotFound()) return "leveldb: not found";
    return "leveldb: " + с.ToString();
}

bool нетМеста(std::string_view т) { return т.find("No space left") != std::string_view::npos; }
// A table that cannot be read (one cut short reads past its end): damage, not a failed write.
bool нечитаемыйФайл(std::string_view т) {
    const bool таблица = т.find(".ldb") != std::string_view::npos || т.find(".sst") != std::string_view::npos;
    return таблица && т.find("Invalid argument") != std::string_view::npos;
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
// Where LevelDB's repair puts the files it cannot use whole, and where the copy made before a
// repair goes; kept, never deleted.
constexpr const char* кОтложенные = "lost";
// The copy of the records that cannot be replaced, beside the database.
constexpr const char* кКопия = "records.copy";
// The report of the last repair, until the operator has read it.
constexpr const char* кКлючПочинки = "/store/repair";
// Writes kept while the store takes none; past this they are dropped (and said so).
constexpr std::size_t кЖдутБайтМакс = 64u << 20;
constexpr Длит кПериодПопыток = 5s;

std::string прочесть(const fs::path& п) {
    std::ifstream ф(п, std::ios::binary);
    std::stringstream ss;
    ss << ф.rdbuf();
    return ss.str();
}

// The store keeps account passwords and session cookies: its files are the server's user's
// alone, also those an older build left readable.
void закрытьДоступ(const fs::path& dir) {
    std::error_code e;
    fs::permissions(dir, fs::perms::owner_all, e);
    for (auto it = fs::recursive_directory_iterator(dir, e); it != fs::recursive_directory_iterator(); it.increment(e)) {
        if (e) break;
        if (it->is_symlink(e)) continue;
        fs::permissions(it->path(), it->is_directory(e) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write, e);
    }
}

// A free name in the kept-aside directory.
fs::path местоВОтложенных(const fs::path& dir, const std::string& имя) {
    std::error_code e;
    fs::create_directories(dir / кОтложенные, e);
    fs::permissions(dir / кОтложенные, fs::perms::owner_all, e);
    fs::path куда = dir / кОтложенные / имя;
    for (int n = 1; fs::exists(куда, e); ++n) куда = dir / кОтложенные / (имя + "." + std::to_string(n));
    return куда;
}

// The log files about to be read back: a record they would lose is logged, and the log is
// copied aside first (LevelDB removes it once it has been read back). A log looked at before,
// as it was then, is not looked at again.
void проверитьЖурналы(const fs::path& dir, const Логгер& лог, std::set<std::string>& проверены) {
    std::error_code e;
    for (auto& ф : fs::directory_iterator(dir, e)) {
        if (ф.path().extension() != ".log" || !ф.is_regular_file(e)) continue;
        if (!проверены.insert(fmt::format("{}:{}", ф.path().filename().string(), ф.file_size(e))).second) continue;
        auto п = ПотеряВЖурнале(прочесть(ф.path()));
        if (!п) continue;
        const fs::path копия = местоВОтложенных(dir, ф.path().filename().string());
        std::error_code ек;
        fs::copy_file(ф.path(), копия, ек);
        лог.Внимание("Хранилище.открыть(): журнал БД {} оборван или повреждён: с байта {} потеряно {} байт, "
                     "последние записи не восстановить; копия журнала: {}\n",
                     ф.path().filename().string(), п->с, п->байт, ек ? "не сделана, " + ек.message() : копия.string());
    }
}

// Every file of the store as it is, in a directory of its own under lost/, before a repair
// changes any: whatever the repair drops stays readable there.
Рез<fs::path> копироватьПередПочинкой(const fs::path& dir) {
    const fs::path куда = местоВОтложенных(dir, "до-починки-" + МестноеВремя("%Y%m%d-%H%M%S"));
    std::error_code e;
    fs::create_directories(куда, e);
    fs::permissions(куда, fs::perms::owner_all, e);
    for (auto& ф : fs::directory_iterator(dir, e)) {
        const auto имя = ф.path().filename().string();
        if (!ф.is_regular_file(e) || имя == "LOCK" || имя.starts_with("LOG")) continue;
        if (!fs::copy_file(ф.path(), куда / имя, e)) {
            const auto причина = e.message();
            fs::remove_all(куда, e);
            return Ош("{}: {}", (куда / имя).string(), причина);
        }
    }
    if (e) return Ош("{}: {}", dir.string(), e.message());
    return куда;
}

// LevelDB's report of a repair, line by line; or nothing at all.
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

// The records of every table and log in a directory (the copy made before a repair): the
// newest of each key, deletions included, as far as the files can be read.
Записи записиКаталога(const fs::path& dir) {
    Записи в;
    std::error_code e;
    for (auto& ф : fs::directory_iterator(dir, e)) {
        const auto р = ф.path().extension();
        if (р == ".ldb" || р == ".sst") ЧитатьТаблицу(ф.path().string(), в);
        else if (р == ".log") ЧитатьЖурнал(прочесть(ф.path()), в);
    }
    return в;
}

class Хранилище final : public ИХранилище {
public:
    Хранилище(ИЯдро* ядро, std::string dir) : ядро_(ядро), genm_(std::move(dir)) {}
    ~Хранилище() override {
        std::lock_guard з(блок_);
        сохранитьКопию();
        закрытьБД();
    }

    void открыть() {
        std::lock_guard з(блок_);
        // The store keeps account passwords and session cookies: only the server's user may
        // read it. LevelDB makes its files as the process's mask allows, so from here on the
        // process makes every file for its user alone (all it writes is the farm's own).
        ::umask(077);
        ::mkdir(genm_.c_str(), 0700);
        закрытьДоступ(genm_);
        открытьБД(true);
        isWork_.Уст();
        Запустить(закрывать());
        Запустить(пробоватьСнова());
    }

    bool Открыто() override {
        std::lock_guard з(блок_);
        return isWork_.Получ() && пишет_;
    }

    СостояниеХранилища Состояние() override {
        std::lock_guard з(блок_);
        СостояниеХранилища с;
        с.починка = починка_;
        с.ждутЗаписи = ждут_.size();
        if (!пишет_) {
            с.вид = видОтказа_;
            с.причина = причина_;
            с.сМс = сМс_;
        } else if (починка_) {
            с.вид = СостояниеХранилища::Вид::repaired;
        }
        return с;
    }

    void ПочинкаПрочитана() override {
        std::lock_guard з(блок_);
        починка_.reset();
        записатьИлиПозже(кКлючПочинки, std::nullopt);
    }

    Рез<std::vector<std::string>> Найти(const std::string& начало) override {
        std::lock_guard з(блок_);
        if (!бд_) return Ош("Хранилище.Find(): in find keys, err=\n\t{}", закрыта);
        std::unique_ptr<leveldb::Iterator> it(бд_->NewIterator(чтение()));
        std::vector<std::string> ключи;
        auto ж = ждут_.lower_bound(начало);
        auto своё = [&](const std::string& к) {
            // The kept writes before this key of the database's come first.
            for (; ж != ждут_.end() && ж->first < к; ++ж)
                if (ж->second) ключи.push_back(ж->first);
        };
        for (it->Seek(начало); it->Valid(); it->Next()) {
            std::string к = it->key().ToString();
            своё(к);
            if (ж != ждут_.end() && ж->first == к) {
                if (ж->second) ключи.push_back(std::move(к));
                ++ж;
            } else {
                ключи.push_back(std::move(к));
            }
        }
        if (!it->status().ok()) {
            отметитьПовреждение(it->status());
            return Ош("Хранилище.Find(): in find keys, err=\n\t{}", текстСтатуса(it->status()));
        }
        for (; ж != ждут_.end(); ++ж)
            if (ж->second) ключи.push_back(ж->first);
        return ключи;
    }

    Рез<std::string> Получ(const std::string& ключ) override {
        std::lock_guard з(блок_);
        if (auto it = ждут_.find(ключ); it != ждут_.end()) {
            if (it->second) return *it->second;
            return Ош("Хранилище.Get(): in get value, err=\n\t{}", текстСтатуса(leveldb::Status::NotFound("")));
        }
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
        if (auto о = отказ()) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", *о);
        auto с = бд_->Delete(leveldb::WriteOptions(), ключ);
        if (!с.ok()) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", отказатьВЗаписи(с));
        записано(ключ);
        return {};
    }

    Рез<> Уст(const std::string& ключ, std::optional<std::string> знач) override {
        std::lock_guard з(блок_);
        if (ключ.empty()) return Ош("Хранилище.Уст(): ключ пустой");
        if (!знач) return Ош("Хранилище.Уст(): знач == nil");
        if (auto о = отказ()) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", *о);
        auto с = бд_->Put(leveldb::WriteOptions(), ключ, *знач);
        if (!с.ok()) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", отказатьВЗаписи(с));
        записано(ключ);
        return {};
    }

    void УстПозже(const std::string& ключ, std::string знач) override {
        std::lock_guard з(блок_);
        if (!ключ.empty()) записатьИлиПозже(ключ, std::move(знач));
    }
    void УдалитьПозже(const std::string& ключ) override {
        std::lock_guard з(блок_);
        записатьИлиПозже(ключ, std::nullopt);
    }

private:
    static constexpr const char* закрыта = "leveldb: closed";

    // ---- opening ----

    // Opens the database for writing; a damaged one is repaired first (after a copy of every
    // file). One that cannot be written (no space, no right, a damaged one without room for
    // its repair) is opened through the view instead, which changes no file. At start a store
    // that cannot even be read ends the process with its files as they were.
    void открытьБД(bool старт) {
        проверитьЖурналы(genm_, лог_, журналы_);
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
        bool повреждена = с.IsCorruption() || (!с.ok() && нечитаемыйФайл(с.ToString()));
        if (с.ok()) {
            if (std::size_t n = 0; !(с = проверитьТаблицы(бд_, n)).ok()) {
                // Tables that do not read back whole are damage, whatever the error's kind.
                лог_.Внимание("Хранилище.открыть(): при проверке БД, ош=\n\t{}\n", текстСтатуса(с));
                закрытьБД();
                повреждена = true;
            }
        } else if (старт) {
            лог_.Внимание("Хранилище.открыть(): при открытии БД, ош=\n\t{}\n", текстСтатуса(с));
        }
        if (повреждена) с = починить(с.ToString());
        if (с.ok()) {
            пишет_ = true;
            причина_.clear();
            if (повреждена) сохранитьОтчёт();
            else загрузитьОтчёт();
            // A store made before the copy of records existed gets one now.
            if (!fs::exists(fs::path(genm_) / кКопия, e)) копияУстарела_ = true;
            return;
        }
        открытьВидом(с, старт);
    }

    void открытьВидом(const leveldb::Status& причина, bool старт) {
        закрытьБД();
        обзор_ = НовОбзор();
        СборЛога молчание;
        leveldb::Options оп;
        оп.env = обзор_.get();
        оп.info_log = &молчание;
        оп.create_if_missing = true;
        auto с = leveldb::DB::Open(оп, genm_, &бд_);
        std::size_t n = 0;
        bool повреждена = с.IsCorruption() || (!с.ok() && нечитаемыйФайл(с.ToString()));
        if (с.ok() && !(с = проверитьТаблицы(бд_, n)).ok()) {
            delete бд_;  // the view stays: the repair below reads through it
            бд_ = nullptr;
            повреждена = true;
        }
        if (повреждена) {
            // Damaged and not writable: the repair is made in the view only, for reading.
            оп.paranoid_checks = true;
            с = leveldb::RepairDB(genm_, оп);
            if (с.ok()) с = leveldb::DB::Open(оп, genm_, &бд_);
        }
        пишет_ = false;
        видОтказа_ = нетМеста(причина.ToString()) ? СостояниеХранилища::Вид::full : СостояниеХранилища::Вид::read_only;
        if (причина_.empty() || старт) {
            причина_ = словаОтказа(причина.ToString());
            сМс_ = Часы::СейчасМс();
        }
        if (!с.ok()) {
            закрытьБД();
            const auto т = fmt::format("Хранилище.открыть(): БД не открыть ни для записи, ни для чтения, файлы "
                                       "оставлены как есть, ош=\n\t{}\n\t{}\n",
                                       текстСтатуса(причина), текстСтатуса(с));
            if (старт) лог_.паника(т);
            лог_.Ошибка("{}", т);
            return;
        }
        if (старт)
            лог_.Ошибка("Хранилище.открыть(): БД открыта только для чтения ({}): файлы не меняются, записи ждут, "
                        "пока БД снова не сможет их принять, ош=\n\t{}\n",
                        причина_, текстСтатуса(причина));
    }

    static std::string словаОтказа(std::string_view ош) {
        if (ош.find("места для починки") != std::string_view::npos) return "БД повреждена, а места на диске для её починки нет";
        if (нетМеста(ош)) return "нет места на диске";
        if (ош.find("ermission denied") != std::string_view::npos) return "нет прав на запись в каталог хранилища";
        if (ош.find("Read-only file system") != std::string_view::npos) return "файловая система только для чтения";
        return "запись на диск не удалась";
    }

    // Rebuilds the damaged database from its files, after a copy of every one of them: a table
    // with damaged blocks is rewritten with what can be read (checksums checked, so damage is
    // dropped, never read as data), the files it cannot use whole go to lost/. Then what can
    // still be read of the set-aside files, and the copy of the records, is put back where the
    // rebuilt database lacks it. Without room for the copy nothing is changed: the result says
    // so, and the store is read through the view.
    leveldb::Status починить(const std::string& повреждение) {
        закрытьБД();
        auto копия = копироватьПередПочинкой(genm_);
        if (!копия) {
            лог_.Ошибка("Хранилище.починить(): БД повреждена, но копию её файлов перед починкой не сделать, "
                        "починка отложена, ош=\n\t{}\n",
                        копия.error().текст);
            return leveldb::Status::IOError("нет места для починки: " + копия.error().текст);
        }
        СборЛога отчёт;
        leveldb::Options оп;
        оп.info_log = &отчёт;
        оп.paranoid_checks = true;
        const auto до = отложенные(genm_);
        auto с = leveldb::RepairDB(genm_, оп);
        // What it dropped and its summary; the tables and logs it kept whole say only "OK".
        for (const auto& строка : отчёт.строки)
            if (!строка.ends_with("OK")) лог_.Внимание("Хранилище.починить(): {}\n", строка);
        СостояниеХранилища::Починка п;
        п.мс = Часы::СейчасМс();
        п.повреждение = повреждение;
        п.копия = копия->string();
        for (const auto& и : отложенные(genm_))
            if (!до.contains(и)) п.файлы.push_back(и);
        if (!п.файлы.empty())
            лог_.Внимание("Хранилище.починить(): отложены в {}: {}\n", (fs::path(genm_) / кОтложенные).string(),
                          fmt::format("{}", fmt::join(п.файлы, ", ")));
        leveldb::Options открытие;
        открытие.create_if_missing = true;
        std::size_t ключей = 0;
        if (с.ok()) с = leveldb::DB::Open(открытие, genm_, &бд_);
        if (с.ok()) с = проверитьТаблицы(бд_, ключей);
        if (!с.ok())
            лог_.паника(fmt::format("Хранилище.открыть(): при восстановлении БД, ош=\n\t{}\n\tфайлы до починки: {}\n",
                                    текстСтатуса(с), п.копия));
        std::error_code e;
        fs::remove(fs::path(genm_) / кМеткаПочинки, e);
        п.возвращено = вернуть(*копия);
        починка_ = п;
        копияУстарела_ = true;
        закрытьДоступ(genm_);
        лог_.Внимание("Хранилище.открыть(): БД восстановлена, ключей: {}, возвращено записей: {}; файлы до починки: {}\n",
                      ключей, п.возвращено, п.копия);
        return с;
    }

    // Puts back, where the rebuilt database lacks them, the records still readable in the
    // files as they were before the repair and in the copy of the records that cannot be
    // replaced. A key whose newest record there is its deletion stays deleted.
    std::size_t вернуть(const fs::path& копия) {
        const Записи было = записиКаталога(копия);
        std::map<std::string, std::string> вернуть;
        for (const auto& [к, з] : было)
            if (з.знач) вернуть.emplace(к, *з.знач);
        auto сохранённые = ЧитатьКопию((fs::path(genm_) / кКопия).string());
        if (!сохранённые) лог_.Ошибка("Хранилище.починить(): копия записей не читается, ош=\n\t{}\n", сохранённые.error().текст);
        else
            for (const auto& [к, з] : *сохранённые) {
                auto it = было.find(к);
                if (НезаменимыйКлюч(к) && (it == было.end() || it->second.знач)) вернуть.emplace(к, з);
            }
        leveldb::WriteBatch пакет;
        std::size_t n = 0;
        for (const auto& [к, з] : вернуть) {
            std::string есть;
            if (!бд_->Get(чтение(), к, &есть).IsNotFound()) continue;
            пакет.Put(к, з);
            ++n;
        }
        if (n == 0) return 0;
        if (auto с = бд_->Write(leveldb::WriteOptions(), &пакет); !с.ok()) {
            лог_.Ошибка("Хранилище.починить(): возвращённые записи не записаны, ош=\n\t{}\n", текстСтатуса(с));
            return 0;
        }
        return n;
    }

    void загрузитьОтчёт() {
        std::string т;
        if (!бд_ || !бд_->Get(чтение(), кКлючПочинки, &т).ok()) return;
        std::istringstream ss(т);
        СостояниеХранилища::Починка п;
        std::string строка;
        // Lines: ms, damage, copy, set-aside files (one line, " "-separated), records put back.
        if (!std::getline(ss, строка)) return;
        п.мс = std::atoll(строка.c_str());
        std::getline(ss, п.повреждение);
        std::getline(ss, п.копия);
        if (std::getline(ss, строка)) {
            std::istringstream фс(строка);
            for (std::string ф; фс >> ф;) п.файлы.push_back(ф);
        }
        if (std::getline(ss, строка)) п.возвращено = std::strtoull(строка.c_str(), nullptr, 10);
        починка_ = п;
    }
    void сохранитьОтчёт() {
        const auto& п = *починка_;
        auto строкой = [](std::string т) {
            for (auto& c : т)
                if (c == '\n') c = ' ';
            return т;
        };
        записатьИлиПозже(кКлючПочинки, fmt::format("{}\n{}\n{}\n{}\n{}\n", п.мс, строкой(п.повреждение),
                                                    строкой(п.копия), fmt::join(п.файлы, " "), п.возвращено));
    }

    // ---- writes ----

    // Why a write now cannot be made; nothing when it can.
    std::optional<std::string> отказ() const {
        if (!бд_) return закрыта;
        if (!пишет_) return "хранилище не принимает записи: " + причина_;
        return std::nullopt;
    }

    // A failed write may leave a torn record in the log, and LevelDB takes no write after it:
    // from now on the writes nobody waits for are kept, the others refused, until the store
    // has been opened again (tried every few seconds).
    std::string отказатьВЗаписи(const leveldb::Status& с) {
        const std::string т = текстСтатуса(с);
        пишет_ = false;
        видОтказа_ = нетМеста(т) ? СостояниеХранилища::Вид::full : СостояниеХранилища::Вид::read_only;
        причина_ = словаОтказа(т);
        сМс_ = Часы::СейчасМс();
        лог_.Ошибка("Хранилище: запись в БД не удалась ({}), БД только читается, пока запись снова не станет возможна, "
                    "ош=\n\t{}\n",
                    причина_, т);
        return т;
    }

    void записатьИлиПозже(const std::string& ключ, std::optional<std::string> знач) {
        if (пишет_ && бд_) {
            auto с = знач ? бд_->Put(leveldb::WriteOptions(), ключ, *знач) : бд_->Delete(leveldb::WriteOptions(), ключ);
            if (с.ok()) return записано(ключ);
            отказатьВЗаписи(с);
        }
        auto it = ждут_.find(ключ);
        const std::size_t было = it == ждут_.end() || !it->second ? 0 : it->second->size();
        const std::size_t станет = знач ? знач->size() : 0;
        if (байтЖдут_ - было + станет > кЖдутБайтМакс) {
            if (!переполнено_)
                лог_.Ошибка("Хранилище: ждущих записей больше {} МБ, новые не сохранятся\n", кЖдутБайтМакс >> 20);
            переполнено_ = true;
            return;
        }
        байтЖдут_ = байтЖдут_ - было + станет + (it == ждут_.end() ? ключ.size() : 0);
        ждут_.insert_or_assign(ключ, std::move(знач));
        if (НезаменимыйКлюч(ключ)) копияУстарела_ = true;
    }

    void записано(const std::string& ключ) {
        if (НезаменимыйКлюч(ключ)) копияУстарела_ = true;
    }

    bool записатьЖдущие() {
        if (ждут_.empty()) return true;
        leveldb::WriteBatch пакет;
        for (const auto& [к, з] : ждут_) з ? пакет.Put(к, *з) : пакет.Delete(к);
        if (auto с = бд_->Write(leveldb::WriteOptions(), &пакет); !с.ok()) {
            отказатьВЗаписи(с);
            return false;
        }
        лог_.Инфо("Хранилище: записано ждавших записей: {}\n", ждут_.size());
        ждут_.clear();
        байтЖдут_ = 0;
        переполнено_ = false;
        return true;
    }

    // Whether the file system now has room for a new try: what the logs would become, the kept
    // writes and a margin.
    bool местоЕсть() const {
        if (видОтказа_ != СостояниеХранилища::Вид::full) return true;
        struct statvfs с{};
        if (::statvfs(genm_.c_str(), &с) != 0) return true;
        std::uintmax_t журналы = 0;
        std::error_code e;
        for (auto& ф : fs::directory_iterator(genm_, e))
            if (ф.path().extension() == ".log") журналы += ф.file_size(e);
        const std::uintmax_t свободно = static_cast<std::uintmax_t>(с.f_bavail) * с.f_frsize;
        return свободно >= 2 * (журналы + байтЖдут_) + (1u << 20);
    }

    // While the store takes no writes: every few seconds, once there is room, it is opened for
    // writing again and the kept writes go in. While it does: the copy of the records is
    // brought up to date.
    Задача<void> пробоватьСнова() {
        auto к = ядро_->Контекст();
        while (co_await Ждать(к, кПериодПопыток)) {
            std::lock_guard з(блок_);
            if (!пишет_ && местоЕсть()) {
                закрытьБД();
                открытьБД(false);
                if (пишет_ && записатьЖдущие())
                    лог_.Инфо("Хранилище: БД снова принимает записи\n");
            }
            if (пишет_) сохранитьКопию();
        }
    }

    // ---- the copy of the records that cannot be replaced ----

    void сохранитьКопию() {
        if (!копияУстарела_ || !пишет_ || !бд_) return;
        КопияЗаписей записи;
        std::unique_ptr<leveldb::Iterator> it(бд_->NewIterator(чтение()));
        for (it->Seek("/"); it->Valid() && it->key().starts_with("/"); it->Next()) {
            const std::string к = it->key().ToString();
            if (НезаменимыйКлюч(к)) записи.emplace(к, it->value().ToString());
        }
        if (!it->status().ok()) return;
        if (auto р = ЗаписатьКопию((fs::path(genm_) / кКопия).string(), записи); !р) {
            лог_.Ошибка("Хранилище: копия записей не записана, ош=\n\t{}\n", р.error().текст);
            return;
        }
        копияУстарела_ = false;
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
        обзор_.reset();  // after the database, which uses it
    }

    Задача<void> закрывать() {
        co_await ядро_->Контекст().Done();
        std::lock_guard з(блок_);
        isWork_.Сброс();
        сохранитьКопию();
        if (!ждут_.empty())
            лог_.Ошибка("Хранилище.закрыть(): БД не принимала записи ({}), не записано: {}\n", причина_, ждут_.size());
        закрытьБД();
        лог_.Инфо("Хранилище.закрыть(): БД закрыта\n");
        if (auto р = ядро_->Wg().Done("Хранилище"); !р)
            лог_.паника(fmt::format("Хранилище.закрыть(): при удалении группы ожидания, ош=\n\t{}\n",
                                    р.error().текст));
    }

    ИЯдро* ядро_;
    std::string genm_;
    БезопБул isWork_;
    std::unique_ptr<leveldb::Env> обзор_;  // while the database is read through the view
    leveldb::DB* бд_ = nullptr;
    bool пишет_ = false;
    СостояниеХранилища::Вид видОтказа_ = СостояниеХранилища::Вид::read_only;
    std::string причина_;
    std::int64_t сМс_ = 0;
    std::map<std::string, std::optional<std::string>, std::less<>> ждут_;  // nullopt: a deletion
    std::size_t байтЖдут_ = 0;
    bool переполнено_ = false;
    std::optional<СостояниеХранилища::Починка> починка_;
    bool копияУстарела_ = false;
    bool повреждение_ = false;
    std::set<std::string> журналы_;  // the logs already looked at, by name and size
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
