// The kernel: application context and its cancel, the named wait group, the store, the keeper.
#pragma once
#include "kernel/errors.hpp"
#include "kernel/logger.hpp"
#include "kernel/safe.hpp"
#include "runtime/runtime.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zv {

class IWgName {
public:
    virtual ~IWgName() = default;
    virtual Рез<> Add(const std::string& имя) = 0;
    virtual Рез<> Done(const std::string& имя) = 0;
    [[nodiscard]] virtual Задача<void> Wait() = 0;
};

// What the operator is told of the store: whether it takes writes, and what its last repair
// found (kept until the operator has read it).
struct СостояниеХранилища {
    // unreachable: a store in PostgreSQL whose database does not answer (writes wait in memory).
    enum class Вид { ok, repaired, full, read_only, unreachable };
    struct Починка {
        std::int64_t мс = 0;               // the clock's ms of the repair
        std::string повреждение;           // the damage found, in words
        std::string копия;                 // the directory holding every file as it was before it
        std::vector<std::string> файлы;    // the files it could not use whole (kept in lost/)
        std::size_t возвращено = 0;        // records put back from set-aside files or the copy of records
    };
    Вид вид = Вид::ok;
    std::string причина;         // why the store takes no writes, in words; empty when it does
    std::int64_t сМс = 0;        // the clock's ms since it takes none
    std::size_t ждутЗаписи = 0;  // writes kept until it takes writes again
    std::optional<Починка> починка;

    // "ok", "repaired", "full", "read_only", "unreachable".
    static std::string_view Код(Вид в);
};

class ИХранилище {
public:
    virtual ~ИХранилище() = default;
    virtual Рез<std::vector<std::string>> Найти(const std::string& начало) = 0;
    virtual Рез<std::string> Получ(const std::string& ключ) = 0;
    virtual Рез<> Удалить(const std::string& ключ) = 0;
    // An absent value (nullopt) is refused; an empty one is stored.
    virtual Рез<> Уст(const std::string& ключ, std::optional<std::string> знач) = 0;
    // Whether the store is open and takes writes.
    virtual bool Открыто() { return true; }
    // For records whose write nobody waits for (figures, sessions, events, statistics): written
    // now when the store takes writes; otherwise the newest value of the key is kept and written
    // once it takes writes again (reads see it meanwhile). Never fails.
    virtual void УстПозже(const std::string& ключ, std::string знач) { (void)Уст(ключ, std::move(знач)); }
    virtual void УдалитьПозже(const std::string& ключ) { (void)Удалить(ключ); }
    virtual СостояниеХранилища Состояние() { return {}; }
    // The operator has read the report of the last repair.
    virtual void ПочинкаПрочитана() {}
};

class ИЯдро {
public:
    virtual ~ИЯдро() = default;
    [[nodiscard]] virtual Задача<void> Done() = 0;
    virtual IWgName& Wg() = 0;
    virtual zv::Контекст Контекст() = 0;
    virtual void Отменить() = 0;
    virtual const Логгер& Слог() = 0;
    virtual ИХранилище& Хранилище() = 0;
};

// Members register by name; Wait returns once the first Done has emptied the set.
class WgName final : public IWgName {
public:
    WgName();
    Рез<> Add(const std::string& имя) override;
    Рез<> Done(const std::string& имя) override;
    Задача<void> Wait() override;
    bool Закончена() const { return chEnd_.Завершён(); }
private:
    std::set<std::string> dictName_;
    zv::Контекст chEnd_;  // fired once, never sent to
    БезопБул isWork_;
    mutable std::mutex block_;
};

class Сторож;

class Ядро final : public ИЯдро {
public:
    // Makes the application context, opens the store in dir and starts the keeper. A dir that
    // is a postgresql:// address opens the farm's store there, as the server named сервер.
    static std::unique_ptr<Ядро> НовЯдро(const std::string& dir = "./store", const std::string& сервер = {});
    ~Ядро() override;
    Задача<void> Done() override;
    IWgName& Wg() override { return wg_; }
    zv::Контекст Контекст() override { return ctxApp_; }
    void Отменить() override;
    const Логгер& Слог() override { return лог_; }
    ИХранилище& Хранилище() override { return *хран_; }
    WgName& Группа() { return wg_; }

private:
    Ядро();
    zv::Контекст ctxBg_;
    zv::Контекст ctxApp_;
    std::unique_ptr<Сторож> keeper_;
    Логгер лог_{"Ядро"};
    WgName wg_;
    std::unique_ptr<ИХранилище> хран_;
    std::mutex блок_;
};

// Opens (and if need be repairs) the LevelDB store in dir; closes it when the kernel's
// application context ends. A postgresql:// address opens the PostgreSQL store (store_pg.hpp).
Рез<std::unique_ptr<ИХранилище>> НовХранилище(ИЯдро* ядро, const std::string& dir, const std::string& сервер = {});

}  // namespace zv
