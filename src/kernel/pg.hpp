// A PostgreSQL connection driven by the loop: libpq in non-blocking mode, its socket watched by
// the loop, statements sent in one pipeline. No call here blocks the loop.
#pragma once
#include "kernel/errors.hpp"
#include "runtime/runtime.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::pg {

// Real time: a database's time limits and a lease's timing do not follow the game's time scale.
using Реально = std::chrono::steady_clock;

// One parameter of a statement: a text, bytes (sent as bytea) or NULL, with its type.
struct Арг {
    std::optional<std::string> знач;
    unsigned тип = 0;  // the parameter's type oid
    bool байты = false;
};
Арг Текст(std::string т);
Арг Байты(std::string б);
Арг Число(std::int64_t ч);
Арг Пусто();

struct Запрос {
    std::string sql;
    std::vector<Арг> арг;
    // Made outside the caller's coroutine: g++ 12 miscompiles braced lists inside one.
    template <class... А>
    static Запрос Из(std::string sql, А... а) {
        Запрос з{std::move(sql), {}};
        (з.арг.push_back(std::move(а)), ...);
        return з;
    }
};

// One statement's answer: its rows as texts (NULL as nullopt) and the rows it changed.
struct Итог {
    std::vector<std::vector<std::optional<std::string>>> ряды;
    std::int64_t затронуто = 0;
    // The field as a text ("" for NULL) or a number (0 for NULL).
    const std::string& Поле(std::size_t ряд, std::size_t столбец) const;
    std::int64_t Целое(std::size_t ряд, std::size_t столбец) const;
};

// The bytes of a bytea field in its text form ("\x0a1b...").
std::string ИзBytea(std::string_view hex);

struct Уведомление {
    std::string канал, данные;
};

// The address without its password, for logs.
std::string БезПароля(std::string_view адрес);
// Whether the text names a PostgreSQL database rather than a directory.
bool ЭтоАдрес(std::string_view адрес);

class Соединение {
public:
    // Connects to адрес (a libpq URL or key=value string); fails after лимит.
    [[nodiscard]] static Задача<Рез<std::unique_ptr<Соединение>>> Открыть(std::string адрес, Длит лимит);
    ~Соединение();
    Соединение(const Соединение&) = delete;
    Соединение& operator=(const Соединение&) = delete;

    // Runs the statements in one round trip, in order; with транзакция as one transaction
    // (all or none). A statement that fails fails the whole call; a lost connection or the
    // time limit breaks the connection for good. One call at a time: later ones wait their turn.
    [[nodiscard]] Задача<Рез<std::vector<Итог>>> Выполнить(std::vector<Запрос> запросы, bool транзакция, Длит лимит);
    [[nodiscard]] Задача<Рез<Итог>> Один(Запрос запрос, Длит лимит);
    // Waits for notifications of the channels this connection listens to: those already come,
    // or the next, or none once к ends or лимит passes.
    [[nodiscard]] Задача<Рез<std::vector<Уведомление>>> Уведомления(Контекст к, Длит лимит);
    // Whether the connection still works (no failure of the link or of a time limit).
    bool Годно() const;
    // Whether the last failure was the database's refusal of a statement (the link is fine).
    bool ОтказЗапроса() const { return отказЗапроса_; }

    struct Реал;

private:
    explicit Соединение(std::unique_ptr<Реал> р);
    std::unique_ptr<Реал> р_;
    bool отказЗапроса_ = false;
};

// Sleeps d of real time or until к ends; true when the whole time passed.
[[nodiscard]] Задача<bool> Ждать(Контекст к, Реально::duration d);

}  // namespace zv::pg
