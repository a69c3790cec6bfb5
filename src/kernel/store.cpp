// The store: a lock-guarded key/value layer over LevelDB in one directory.
#include "kernel/kernel.hpp"

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <filesystem>
#include <sys/stat.h>

namespace zv {
namespace {

std::string текстСтатуса(const leveldb::Status& с) {
    if (с.IsNotFound()) return "leveldb: not found";
    return "leveldb: " + с.ToString();
}

// LevelDB would silently start an empty database over files whose CURRENT is gone; treat
// that as a damaged store so that the repair below rebuilds it from the files present.
bool безCurrent(const std::string& dir) {
    namespace fs = std::filesystem;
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

class Хранилище final : public ИХранилище {
public:
    Хранилище(ИЯдро* ядро, std::string dir) : ядро_(ядро), genm_(std::move(dir)) {}
    ~Хранилище() override { закрытьБД(); }

    void открыть() {
        std::lock_guard з(блок_);
        // The store keeps account passwords: only the server's user may read it.
        ::mkdir(genm_.c_str(), 0700);
        leveldb::Options оп;
        оп.create_if_missing = true;
        leveldb::Status с = безCurrent(genm_)
                                ? leveldb::Status::Corruption("CURRENT file missing", genm_)
                                : leveldb::DB::Open(оп, genm_, &бд_);
        // A store held by another process is not damaged: repairing it under that process
        // would corrupt it.
        if (!с.ok() && с.IsIOError() && с.ToString().find("lock") != std::string::npos)
            лог_.паника(fmt::format("Хранилище.открыть(): при открытии БД, ош=\n\t{}\n", текстСтатуса(с)));
        if (!с.ok()) {
            лог_.Внимание("Хранилище.открыть(): при открытии БД, ош=\n\t{}\n", текстСтатуса(с));
            с = leveldb::RepairDB(genm_, оп);
            if (с.ok()) с = leveldb::DB::Open(оп, genm_, &бд_);
            if (!с.ok())
                лог_.паника(fmt::format("Хранилище.открыть(): при восстановлении БД, ош=\n\t{}\n",
                                        текстСтатуса(с)));
        }
        isWork_.Уст();
        Запустить(закрывать());
    }

    bool Открыто() override { return isWork_.Получ(); }

    Рез<std::vector<std::string>> Найти(const std::string& начало) override {
        std::lock_guard з(блок_);
        if (!бд_) return Ош("Хранилище.Find(): in find keys, err=\n\t{}", закрыта);
        std::unique_ptr<leveldb::Iterator> it(бд_->NewIterator(leveldb::ReadOptions()));
        std::vector<std::string> ключи;
        for (it->Seek(начало); it->Valid(); it->Next()) ключи.push_back(it->key().ToString());
        if (!it->status().ok())
            return Ош("Хранилище.Find(): in find keys, err=\n\t{}", текстСтатуса(it->status()));
        return ключи;
    }

    Рез<std::string> Получ(const std::string& ключ) override {
        std::lock_guard з(блок_);
        if (!бд_) return Ош("Хранилище.Get(): in get value, err=\n\t{}", закрыта);
        std::string знач;
        auto с = бд_->Get(leveldb::ReadOptions(), ключ, &знач);
        if (!с.ok()) return Ош("Хранилище.Get(): in get value, err=\n\t{}", текстСтатуса(с));
        return знач;
    }

    Рез<> Удалить(const std::string& ключ) override {
        std::lock_guard з(блок_);
        if (!бд_) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", закрыта);
        auto с = бд_->Delete(leveldb::WriteOptions(), ключ);
        if (!с.ok()) return Ош("Хранилище.Del(): in delete key, err=\n\t{}", текстСтатуса(с));
        return {};
    }

    Рез<> Уст(const std::string& ключ, std::optional<std::string> знач) override {
        std::lock_guard з(блок_);
        if (ключ.empty()) return Ош("Хранилище.Уст(): ключ пустой");
        if (!знач) return Ош("Хранилище.Уст(): знач == nil");
        if (!бд_) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", закрыта);
        auto с = бд_->Put(leveldb::WriteOptions(), ключ, *знач);
        if (!с.ok()) return Ош("Хранилище.Уст(): при устнановке значения, ош=\n\t{}", текстСтатуса(с));
        return {};
    }

private:
    static constexpr const char* закрыта = "leveldb: closed";

    void закрытьБД() {
        delete бд_;
        бд_ = nullptr;
    }

    Задача<void> закрывать() {
        co_await ядро_->Контекст().Done();
        std::lock_guard з(блок_);
        isWork_.Сброс();
        закрытьБД();
        if (auto р = ядро_->Wg().Done("Хранилище"); !р)
            лог_.паника(fmt::format("Хранилище.закрыть(): при удалении группы ожидания, ош=\n\t{}\n",
                                    р.error().текст));
    }

    ИЯдро* ядро_;
    std::string genm_;
    БезопБул isWork_;
    leveldb::DB* бд_ = nullptr;
    std::mutex блок_;
    Логгер лог_{"Хранилище"};
};

}  // namespace

Рез<std::unique_ptr<ИХранилище>> НовХранилище(ИЯдро* ядро, const std::string& dir) {
    Логгер лог("Хранилище");
    лог.Инфо("НовХранилище()\n");
    лог.Проверить(ядро != nullptr, "НовХранилище(): ИЯдро == nil\n");
    лог.Проверить(!dir.empty(), "НовХранилище(): путь пустой\n");
    auto х = std::make_unique<Хранилище>(ядро, dir);
    х->открыть();
    if (auto р = ядро->Wg().Add("Хранилище"); !р)
        return Ош("НовХранилище: при добавлении группы ожидания, ош=\n\t{}", р.error().текст);
    return std::unique_ptr<ИХранилище>(std::move(х));
}

}  // namespace zv
