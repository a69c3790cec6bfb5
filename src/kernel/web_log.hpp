// A scene's in-memory log of its newest lines, shown by the web interface.
#pragma once
#include <fmt/format.h>

#include "kernel/safe.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zv {

class ВебЛог {
public:
    static constexpr std::size_t кМаксСтрок = 50;
    // A kept line holds at most this many bytes of its text (cut with "…" at a character's
    // end), so that a log costs at most кМаксСтрок of them however long its messages are; the
    // console still gets the whole line.
    static constexpr std::size_t кМаксДлина = 512;
    explicit ВебЛог(bool еслиПеч) : еслиПеч_(еслиПеч) {}

    template <class... A> void Добавить(fmt::format_string<A...> ф, A&&... а) {
        добавить(fmt::format(ф, std::forward<A>(а)...));
    }
    void добавить(std::string текст);
    // The kept lines joined with "\n", oldest first; the four levels read the same text.
    std::string Отладка() const;
    std::string Инфо() const { return Отладка(); }
    std::string Внимание() const { return Отладка(); }
    std::string Ошибка() const { return Отладка(); }
    void ОтклВывод();

private:
    // The time is kept as the clock's milliseconds and written out when the log is read.
    struct Строка {
        std::int64_t мс;
        std::string текст;
    };
    // A ring of the newest lines, oldest at начало_ once full; nothing is allocated before the
    // first line (most scenes of a bot write few or none).
    std::vector<Строка> лог_;
    std::size_t начало_ = 0;
    std::atomic<bool> еслиПеч_;
    mutable ЛёгкийЗамок блок_;
};
using ИВебЛог = std::shared_ptr<ВебЛог>;

inline ИВебЛог НовВебЛог(bool еслиПеч) { return std::make_shared<ВебЛог>(еслиПеч); }

}  // namespace zv
