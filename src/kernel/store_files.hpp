// What the store reads of its own files without opening them as a database: where a log stops
// being readable, the records a table still holds (also one too damaged to open), a view of the
// directory that never writes to it, and the copy of the records that cannot be replaced.
// Only the store's sources include this header.
#pragma once
#include "kernel/errors.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace leveldb {
class Env;
}

namespace zv::хранение {

// One key as a file holds it: its value or its deletion, with the write's sequence number.
struct Запись {
    std::uint64_t посл = 0;
    std::optional<std::string> знач;  // nullopt: the key was deleted
};
// The newest record of each key.
using Записи = std::map<std::string, Запись, std::less<>>;

// Where a log's records stop being readable back.
struct ПотеряЖурнала {
    std::size_t с = 0;     // where the first lost record begins
    std::size_t байт = 0;  // how many bytes cannot be read back
};
std::optional<ПотеряЖурнала> ПотеряВЖурнале(std::string_view д);
// Adds the records of a log's whole batches to в; returns how many.
std::size_t ЧитатьЖурнал(std::string_view д, Записи& в);

// Adds the records of the table file at путь to в (the newer of two records of a key stays).
// A table whose index or footer cannot be read is read block by block from its start, as far
// as the blocks' checksums hold; a damaged block's records are never taken. Returns how many
// records it read.
std::size_t ЧитатьТаблицу(const std::string& путь, Записи& в);

// An environment over the system's that reads the directory's files and keeps every write,
// rename and removal in memory: a database opened (or repaired) through it sees the files as
// they are and never changes a byte of them.
std::unique_ptr<leveldb::Env> НовОбзор();

// The records that cannot be replaced (the bot list and the bots' records): a copy of them is
// kept beside the database, so that a damaged table cannot take a bot with it.
bool НезаменимыйКлюч(std::string_view ключ);
using КопияЗаписей = std::map<std::string, std::string, std::less<>>;
// Written whole to a temporary file, flushed and renamed over the copy (mode 0600).
Рез<> ЗаписатьКопию(const std::string& путь, const КопияЗаписей& записи);
// An absent copy is empty; a copy whose checksum does not hold is an error.
Рез<КопияЗаписей> ЧитатьКопию(const std::string& путь);

}  // namespace zv::хранение
