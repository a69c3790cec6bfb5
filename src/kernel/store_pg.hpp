// The store in PostgreSQL: the LevelDB store's keys and values in one table, shared by the
// servers of one farm. Reads are answered from memory (the table is read whole at start, a farm
// is small); writes go to memory at once and to the table behind, in order, over one connection.
#pragma once
#include "kernel/kernel.hpp"

#include <functional>
#include <string_view>

namespace zv {

class ХранилищеPg : public ИХранилище {
public:
    // The bot whose records a key holds ("/bots/7", "/sessions/7"), 0 for any other key. These
    // keys and the bot list are the farm's, shared by its servers; every other key is the
    // server's own and is kept under "/servers/NAME/" in the table.
    static БотНомер БотКлюча(std::string_view ключ);
    // Every key that holds records of the bot.
    static std::vector<std::string> КлючиБота(БотНомер бот);

    // The epoch of the lease under which this server plays a bot, 0 when it plays it not. With
    // it set, a write of a bot's records goes to the table only while that lease is still the
    // bot's (or, for a bot with no lease yet, while it has none): a server that lost the bot
    // cannot overwrite what the new owner wrote.
    using Эпоха = std::function<std::int64_t(БотНомер)>;
    virtual void Оградить(Эпоха эпоха) = 0;
    // Completes once every write made so far is in the table, or with an error after лимит
    // (real time) or when the store closes.
    [[nodiscard]] virtual Задача<Рез<>> Записано(Длит лимит) = 0;
    // Reads the bot's records anew from the table (a bot this server has just taken); writes of
    // them still waiting are dropped (they were made under an earlier lease).
    [[nodiscard]] virtual Задача<Рез<>> Перечитать(БотНомер бот) = 0;
    // Whether writes of bots' records wait to be written.
    virtual bool ЖдутЗаписиБотов() const = 0;
    // Whether the database answered the last time it was asked.
    virtual bool БазаДоступна() const = 0;
    // Completes once the table has been read into memory (at once when it has).
    [[nodiscard]] virtual Задача<void> Загружено() = 0;
    // The database's address, for the farm's own connections.
    virtual const std::string& Адрес() const = 0;
    // This server's name: the owner of its leases ("" in a tool, which writes without them).
    virtual const std::string& Сервер() const = 0;
};

// Connects and reads the table in the background (again and again while the database is out of
// reach); Загружено completes once it is read. Closes when the kernel's application context ends,
// after the writes still waiting (for a few seconds at most).
Рез<std::unique_ptr<ИХранилище>> НовХранилищеPg(ИЯдро* ядро, std::string адрес, std::string сервер);

}  // namespace zv
