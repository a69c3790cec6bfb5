#include "kernel/store_files.hpp"

#include <leveldb/env.h>
#include <leveldb/helpers/memenv.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/table.h>

#include <openssl/evp.h>
#include <snappy.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace zv::хранение {
namespace {

namespace fs = std::filesystem;

// ---- checksums and numbers as LevelDB writes them ----

const std::array<std::uint32_t, 256>& таблицаCrc() {
    static const auto т = [] {
        std::array<std::uint32_t, 256> т{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            т[i] = c;
        }
        return т;
    }();
    return т;
}
// CRC32C kept open: start with ~0, finish with ~.
std::uint32_t crcДалее(std::uint32_t c, unsigned char б) { return таблицаCrc()[(c ^ б) & 0xFF] ^ (c >> 8); }
std::uint32_t crc32c(std::string_view д) {
    std::uint32_t c = ~0u;
    for (unsigned char б : д) c = crcДалее(c, б);
    return ~c;
}
std::uint32_t маска(std::uint32_t c) { return ((c >> 15) | (c << 17)) + 0xa282ead8u; }
std::uint32_t фикс32(std::string_view д, std::size_t i) {
    auto б = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(д[i + k])); };
    return б(0) | б(1) << 8 | б(2) << 16 | б(3) << 24;
}
std::uint64_t фикс64(std::string_view д, std::size_t i) {
    return фикс32(д, i) | static_cast<std::uint64_t>(фикс32(д, i + 4)) << 32;
}
// A varint32 at i, moving i past it; nothing when it runs past the end.
std::optional<std::uint32_t> варинт(std::string_view д, std::size_t& i) {
    std::uint32_t р = 0;
    for (int сдвиг = 0; сдвиг <= 28 && i < д.size(); сдвиг += 7) {
        const auto б = static_cast<unsigned char>(д[i++]);
        р |= static_cast<std::uint32_t>(б & 0x7F) << сдвиг;
        if (!(б & 0x80)) return р;
    }
    return std::nullopt;
}

void взять(Записи& в, std::string ключ, Запись з) {
    auto it = в.find(ключ);
    if (it == в.end()) в.emplace(std::move(ключ), std::move(з));
    else if (з.посл >= it->second.посл) it->second = std::move(з);
}

// A table's key is the record's key followed by 8 bytes: its sequence number and its type.
bool взятьИзТаблицы(Записи& в, std::string_view внутр, std::string_view знач) {
    if (внутр.size() < 8) return false;
    const std::uint64_t метка = фикс64(внутр, внутр.size() - 8);
    const unsigned тип = метка & 0xFF;
    if (тип > 1) return false;
    Запись з{метка >> 8, тип == 1 ? std::optional<std::string>(знач) : std::nullopt};
    взять(в, std::string(внутр.substr(0, внутр.size() - 8)), std::move(з));
    return true;
}

// The entries of one block (its restart array at the end); false when it does not parse.
bool читатьБлок(std::string_view блок, Записи& в, std::size_t& записей) {
    if (блок.size() < 4) return false;
    const std::uint32_t рестартов = фикс32(блок, блок.size() - 4);
    if (рестартов == 0 || (рестартов + 1) * 4ull > блок.size()) return false;
    const std::size_t конец = блок.size() - (рестартов + 1) * 4ull;
    std::string ключ;
    std::size_t i = 0, n = 0;
    while (i < конец) {
        auto общих = варинт(блок, i), своих = варинт(блок, i), длина = варинт(блок, i);
        if (!общих || !своих || !длина || *общих > ключ.size() || i + *своих + *длина > конец) return false;
        ключ.resize(*общих);
        ключ.append(блок.substr(i, *своих));
        i += *своих;
        if (!взятьИзТаблицы(в, ключ, блок.substr(i, *длина))) return false;
        i += *длина;
        ++n;
    }
    записей += n;
    return n > 0;
}

// A table read from its start without its index: each block ends with its type and a masked
// CRC32C of the block and the type, so the end of each is where that sum holds. The first
// block without entries is the table's meta index: the data ends there.
std::size_t читатьБлокамиСНачала(std::string_view д, Записи& в) {
    std::size_t записей = 0, s = 0;
    while (s + 5 <= д.size()) {
        std::optional<std::size_t> конец;
        std::uint32_t c = ~0u;
        for (std::size_t e = s; e + 5 <= д.size(); ++e) {
            const auto тип = static_cast<unsigned char>(д[e]);
            if (тип <= 1 && маска(~crcДалее(c, тип)) == фикс32(д, e + 1)) {
                конец = e;
                break;
            }
            c = crcДалее(c, тип);
        }
        if (!конец) break;
        std::string_view блок = д.substr(s, *конец - s);
        std::string распакован;
        if (д[*конец] == 1) {
            if (!snappy::Uncompress(блок.data(), блок.size(), &распакован)) break;
            блок = распакован;
        }
        if (!читатьБлок(блок, в, записей)) break;
        s = *конец + 5;
    }
    return записей;
}

std::string прочесть(const std::string& путь) {
    std::ifstream ф(путь, std::ios::binary);
    std::stringstream ss;
    ss << ф.rdbuf();
    return ss.str();
}

// ---- the view that never writes ----

class Обзор final : public leveldb::EnvWrapper {
public:
    Обзор() : EnvWrapper(leveldb::Env::Default()), память_(leveldb::NewMemEnv(leveldb::Env::Default())) {}

    leveldb::Status NewSequentialFile(const std::string& f, leveldb::SequentialFile** р) override {
        return где(f) == Где::память ? память_->NewSequentialFile(f, р)
             : где(f) == Где::нет    ? нет(f)
                                     : target()->NewSequentialFile(f, р);
    }
    leveldb::Status NewRandomAccessFile(const std::string& f, leveldb::RandomAccessFile** р) override {
        return где(f) == Где::память ? память_->NewRandomAccessFile(f, р)
             : где(f) == Где::нет    ? нет(f)
                                     : target()->NewRandomAccessFile(f, р);
    }
    leveldb::Status NewWritableFile(const std::string& f, leveldb::WritableFile** р) override {
        отметить(f);
        return память_->NewWritableFile(f, р);
    }
    leveldb::Status NewAppendableFile(const std::string& f, leveldb::WritableFile** р) override {
        if (где(f) == Где::диск) {
            if (auto с = вПамять(f); !с.ok()) return с;
        }
        отметить(f);
        return память_->NewAppendableFile(f, р);
    }
    bool FileExists(const std::string& f) override {
        const auto г = где(f);
        return г == Где::память || (г == Где::диск && target()->FileExists(f));
    }
    leveldb::Status GetChildren(const std::string& dir, std::vector<std::string>* р) override {
        std::vector<std::string> с;
        target()->GetChildren(dir, &с);
        std::lock_guard з(блок_);
        std::set<std::string> имена;
        for (auto& и : с)
            if (!скрыты_.contains(dir + "/" + и)) имена.insert(и);
        for (auto& ф : вПамяти_)
            if (ф.size() > dir.size() + 1 && ф.starts_with(dir + "/") && ф.find('/', dir.size() + 1) == std::string::npos)
                имена.insert(ф.substr(dir.size() + 1));
        р->assign(имена.begin(), имена.end());
        return leveldb::Status::OK();
    }
    leveldb::Status RemoveFile(const std::string& f) override {
        std::lock_guard з(блок_);
        if (вПамяти_.erase(f)) return память_->RemoveFile(f);
        скрыты_.insert(f);
        return leveldb::Status::OK();
    }
    leveldb::Status CreateDir(const std::string&) override { return leveldb::Status::OK(); }
    leveldb::Status RemoveDir(const std::string&) override { return leveldb::Status::OK(); }
    leveldb::Status GetFileSize(const std::string& f, std::uint64_t* р) override {
        return где(f) == Где::память ? память_->GetFileSize(f, р)
             : где(f) == Где::нет    ? нет(f)
                                     : target()->GetFileSize(f, р);
    }
    leveldb::Status RenameFile(const std::string& из, const std::string& в) override {
        if (где(из) == Где::диск) {
            if (auto с = вПамять(из); !с.ok()) return с;
        }
        if (где(из) != Где::память) return нет(из);
        отметить(в);
        auto с = память_->RenameFile(из, в);
        std::lock_guard з(блок_);
        вПамяти_.erase(из);
        скрыты_.insert(из);
        return с;
    }
    // The real lock keeps another process out while the files are read; where it cannot be
    // taken (a read-only file system) the view goes without it.
    leveldb::Status LockFile(const std::string& f, leveldb::FileLock** р) override {
        auto с = target()->LockFile(f, р);
        if (!с.ok() && с.ToString().find("lock") == std::string::npos) return память_->LockFile(f, р);
        if (с.ok()) настоящие_.insert(*р);
        return с;
    }
    leveldb::Status UnlockFile(leveldb::FileLock* л) override {
        if (настоящие_.erase(л)) return target()->UnlockFile(л);
        return память_->UnlockFile(л);
    }
    leveldb::Status NewLogger(const std::string& f, leveldb::Logger** р) override { return память_->NewLogger(f, р); }

private:
    enum class Где { диск, память, нет };
    Где где(const std::string& f) {
        std::lock_guard з(блок_);
        if (вПамяти_.contains(f)) return Где::память;
        return скрыты_.contains(f) ? Где::нет : Где::диск;
    }
    void отметить(const std::string& f) {
        std::lock_guard з(блок_);
        вПамяти_.insert(f);
        скрыты_.insert(f);  // what the disk holds under that name is no longer seen
    }
    static leveldb::Status нет(const std::string& f) { return leveldb::Status::NotFound(f, "removed in the view"); }
    // A disk file to be changed is first copied into memory.
    leveldb::Status вПамять(const std::string& f) {
        std::string д;
        if (auto с = leveldb::ReadFileToString(target(), f, &д); !с.ok()) return с;
        отметить(f);
        return leveldb::WriteStringToFile(память_.get(), д, f);
    }

    std::unique_ptr<leveldb::Env> память_;
    std::mutex блок_;
    std::set<std::string> вПамяти_, скрыты_;
    std::set<leveldb::FileLock*> настоящие_;
};

// ---- the copy of the records ----

constexpr std::string_view кЗаголовокКопии = "zelvark records 1\n";

std::string sha256(std::string_view т) {
    unsigned char д[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(т.data(), т.size(), д, &n, EVP_sha256(), nullptr);
    std::string р;
    for (unsigned i = 0; i < n; ++i) р += fmt::format("{:02x}", д[i]);
    return р;
}

}  // namespace

namespace {

// Walks a log: a log is 32 KB blocks of records, each with a 7-byte header: the masked CRC32C
// of the type and the data, the data's length, the type; a record may be cut into fragments
// (first, middle, last). запись gets every whole record, потеря every stretch that cannot be
// read back (LevelDB drops a record torn by a crash at the end of the log without a word).
template <class НаЗапись, class НаПотерю>
void обойтиЖурнал(std::string_view д, НаЗапись запись, НаПотерю потерять) {
    constexpr std::size_t кБлок = 32768, кЗаг = 7;
    enum : unsigned char { нули = 0, целая = 1, первая = 2, средняя = 3, последняя = 4 };
    auto нулевые = [&](std::size_t с, std::size_t до) {
        return std::all_of(д.begin() + с, д.begin() + до, [](char c) { return c == 0; });
    };
    auto байт = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(д[i])); };
    bool вЗаписи = false;  // a record in fragments is under way
    std::size_t начЗаписи = 0;
    std::string части;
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
        if (фикс32(д, i) != маска(crc32c(д.substr(i + 6, 1 + длина)))) {
            потерять(i, конецБлока);
            i = конецБлока;
            continue;
        }
        const std::size_t конец = i + кЗаг + длина;
        const std::string_view данные = д.substr(i + кЗаг, длина);
        switch (тип) {
        case целая:
        case первая:
            if (вЗаписи) потерять(начЗаписи, i);
            вЗаписи = тип == первая;
            начЗаписи = i;
            if (вЗаписи) части.assign(данные);
            else запись(данные);
            break;
        case средняя:
        case последняя:
            if (!вЗаписи) {
                потерять(i, конец);
                break;
            }
            части.append(данные);
            if (тип == последняя) {
                запись(std::string_view(части));
                вЗаписи = false;
            }
            break;
        default:
            потерять(i, конец);
        }
        i = конец;
    }
    if (вЗаписи) потерять(начЗаписи, д.size());
}

}  // namespace

std::optional<ПотеряЖурнала> ПотеряВЖурнале(std::string_view д) {
    std::optional<ПотеряЖурнала> п;
    обойтиЖурнал(д, [](std::string_view) {}, [&](std::size_t с, std::size_t до) {
        if (до <= с) return;
        if (!п) п = ПотеряЖурнала{с, 0};
        п->байт += до - с;
    });
    return п;
}

std::size_t ЧитатьЖурнал(std::string_view д, Записи& в) {
    // Each record is a batch of writes: its first sequence number, the count, then each write
    // (its type, the key and, for a value, the value, each with its varint length).
    std::size_t записей = 0;
    обойтиЖурнал(д, [&](std::string_view пакет) {
        if (пакет.size() < 12) return;
        std::uint64_t посл = фикс64(пакет, 0);
        std::size_t i = 12;
        auto кусок = [&]() -> std::optional<std::string_view> {
            auto n = варинт(пакет, i);
            if (!n || i + *n > пакет.size()) return std::nullopt;
            auto р = пакет.substr(i, *n);
            i += *n;
            return р;
        };
        while (i < пакет.size()) {
            const auto тип = static_cast<unsigned char>(пакет[i++]);
            auto ключ = кусок();
            if (!ключ || тип > 1) return;
            std::optional<std::string> знач;
            if (тип == 1) {
                auto з = кусок();
                if (!з) return;
                знач.emplace(*з);
            }
            взять(в, std::string(*ключ), Запись{посл++, std::move(знач)});
            ++записей;
        }
    }, [](std::size_t, std::size_t) {});
    return записей;
}

std::size_t ЧитатьТаблицу(const std::string& путь, Записи& в) {
    auto* env = leveldb::Env::Default();
    std::uint64_t размер = 0;
    leveldb::RandomAccessFile* файл = nullptr;
    if (!env->GetFileSize(путь, &размер).ok() || !env->NewRandomAccessFile(путь, &файл).ok()) return 0;
    std::unique_ptr<leveldb::RandomAccessFile> ф(файл);
    leveldb::Options оп;
    оп.paranoid_checks = true;
    leveldb::Table* т = nullptr;
    if (!leveldb::Table::Open(оп, ф.get(), размер, &т).ok()) return читатьБлокамиСНачала(прочесть(путь), в);
    std::unique_ptr<leveldb::Table> таблица(т);
    leveldb::ReadOptions чт;
    чт.verify_checksums = true;  // a damaged block is skipped, never read as data
    чт.fill_cache = false;
    std::unique_ptr<leveldb::Iterator> it(таблица->NewIterator(чт));
    std::size_t записей = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next())
        if (взятьИзТаблицы(в, std::string_view(it->key().data(), it->key().size()),
                           std::string_view(it->value().data(), it->value().size())))
            ++записей;
    return записей;
}

std::unique_ptr<leveldb::Env> НовОбзор() { return std::make_unique<Обзор>(); }

bool НезаменимыйКлюч(std::string_view ключ) { return ключ.starts_with("/bots/") || ключ.starts_with("/proxy"); }

Рез<> ЗаписатьКопию(const std::string& путь, const КопияЗаписей& записи) {
    std::string т(кЗаголовокКопии);
    for (const auto& [к, з] : записи) {
        т += fmt::format("{} {}\n", к.size(), з.size());
        т += к;
        т += з;
        т += '\n';
    }
    т += "sha256 " + sha256(т) + "\n";
    const std::string временный = путь + ".tmp";
    const int fd = ::open(временный.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Ош("{}: {}", временный, std::strerror(errno));
    std::size_t записано = 0;
    while (записано < т.size()) {
        const auto n = ::write(fd, т.data() + записано, т.size() - записано);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int е = errno;
            ::close(fd);
            ::unlink(временный.c_str());
            return Ош("{}: {}", временный, std::strerror(е));
        }
        записано += static_cast<std::size_t>(n);
    }
    const bool ок = ::fsync(fd) == 0;
    const int е = errno;
    ::close(fd);
    if (!ок || ::rename(временный.c_str(), путь.c_str()) != 0) {
        const int е2 = ок ? errno : е;
        ::unlink(временный.c_str());
        return Ош("{}: {}", путь, std::strerror(е2));
    }
    return {};
}

Рез<КопияЗаписей> ЧитатьКопию(const std::string& путь) {
    std::error_code e;
    if (!fs::exists(путь, e)) return КопияЗаписей{};
    const std::string т = прочесть(путь);
    const auto сумма = т.rfind("sha256 ");
    if (!т.starts_with(кЗаголовокКопии) || сумма == std::string::npos ||
        т.substr(сумма) != "sha256 " + sha256(std::string_view(т).substr(0, сумма)) + "\n")
        return Ош("{}: копия записей повреждена", путь);
    КопияЗаписей р;
    std::size_t i = кЗаголовокКопии.size();
    while (i < сумма) {
        const auto пробел = т.find(' ', i), конец = т.find('\n', i);
        if (пробел == std::string::npos || конец == std::string::npos || пробел > конец)
            return Ош("{}: копия записей повреждена", путь);
        const auto дк = std::strtoull(т.c_str() + i, nullptr, 10), дз = std::strtoull(т.c_str() + пробел + 1, nullptr, 10);
        i = конец + 1;
        if (i + дк + дз + 1 > сумма) return Ош("{}: копия записей повреждена", путь);
        р.emplace(т.substr(i, дк), т.substr(i + дк, дз));
        i += дк + дз + 1;
    }
    return р;
}

}  // namespace zv::хранение
