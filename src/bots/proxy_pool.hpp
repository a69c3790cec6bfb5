// The farm's proxy pool: the proxies an operator gave for bots to take "из пула", kept in the
// store under "/proxy_pool" across restarts. A bot given one keeps it as its own proxy.
#pragma once
#include "kernel/kernel.hpp"
#include "kernel/safe.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

class ПулПрокси {
public:
    static constexpr const char* кКлюч = "/proxy_pool";
    struct Запись {
        std::int64_t номер = 0;  // its number in the pool, for removing it
        std::string адрес;       // as РазобратьПрокси gives it (a secret)
    };

    // наПрокси: the most bots one proxy of the pool is given to (at least 1).
    ПулПрокси(ИХранилище& хран, int наПрокси);

    // Reads the stored pool. While it cannot be read the pool takes no changes (they would
    // overwrite it) and gives no proxy.
    Рез<> Загрузить();
    // Adds the proxies of текст, one a line (blank lines and the ones already in the pool are
    // skipped). All or nothing: a bad line is an error with its number, and nothing is stored.
    // The answer is how many were new.
    Рез<std::size_t> Добавить(std::string_view текст);
    Рез<> Убрать(std::int64_t номер);
    std::vector<Запись> Записи() const;
    int НаПрокси() const { return наПрокси_; }
    // The least-used proxy with fewer than НаПрокси bots, by занято (address -> its bots); of
    // equals the first added.
    Рез<std::string> Выбрать(const std::map<std::string, int>& занято) const;
    // The address an operator's text gives a bot: empty (direct), a checked address, or for
    // кИзПула the least-used of the pool by the proxies the store's bots have, the bot кроме
    // (which is to leave its own) not counted.
    Рез<std::string> Адрес(const std::string& текст, БотНомер кроме);

private:
    Рез<> сохр(const std::vector<Запись>& записи, std::int64_t следующий);

    ИХранилище& хран_;
    const int наПрокси_;
    mutable std::mutex блок_;  // never held across a wait
    bool прочитан_ = false;
    std::vector<Запись> записи_;
    std::int64_t следующий_ = 1;
};

}  // namespace zv
