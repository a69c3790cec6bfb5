// The kernel: application context and its cancel, the named wait group, the store, the keeper.
#pragma once
#include "kernel/errors.hpp"
#include "kernel/logger.hpp"
#include "kernel/safe.hpp"
#include "runtime/runtime.hpp"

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
