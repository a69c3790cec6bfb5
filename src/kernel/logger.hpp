// Console logger (standard output, level tag + prefix + "." + text, one process-wide lock),
// the plain diagnostic log (standard error, stamped with local date and time) and Проверить.
#pragma once
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// The console log's levels, lowest first; a level shows itself and every one above it.
enum class УровеньЛога { отладка, инфо, внимание, ошибка };

namespace детали {
extern std::atomic<int> гУровеньЛога;
}

class Логгер {
public:
    explicit Логгер(std::string префикс) : префикс_(std::move(префикс)) {}
    const std::string& Префикс() const { return префикс_; }

    // A line below the console's level is not even formatted.
    template <class... A> void Инфо(fmt::format_string<A...> ф, A&&... а) const {
        if (Пишет(УровеньЛога::инфо)) писать("ИНФО  ", fmt::format(ф, std::forward<A>(а)...));
    }
    template <class... A> void Отладка(fmt::format_string<A...> ф, A&&... а) const {
        if (Пишет(УровеньЛога::отладка)) писать("ОТЛАД ", fmt::format(ф, std::forward<A>(а)...));
    }
    template <class... A> void Внимание(fmt::format_string<A...> ф, A&&... а) const {
        if (Пишет(УровеньЛога::внимание)) писать("ВНИМА ", fmt::format(ф, std::forward<A>(а)...));
    }
    template <class... A> void Ошибка(fmt::format_string<A...> ф, A&&... а) const {
        if (Пишет(УровеньЛога::ошибка)) писать("ОШИБК ", fmt::format(ф, std::forward<A>(а)...));
    }
    // Returns only when усл holds; otherwise writes the "ПАНИК " line and ends the process.
    template <class... A> void Проверить(bool усл, fmt::format_string<A...> ф, A&&... а) const {
        if (!усл) паника(fmt::format(ф, std::forward<A>(а)...));
    }
    [[noreturn]] void паника(const std::string& текст) const;

    // The console's level for the whole process (info by default; the panic line always goes).
    static void УровеньУст(УровеньЛога у);
    static bool Пишет(УровеньЛога у) {
        return static_cast<int>(у) >= детали::гУровеньЛога.load(std::memory_order_relaxed);
    }

private:
    void писать(std::string_view тег, const std::string& текст) const;
    std::string префикс_;
};

// The level named by ZELVARK_LOG_LEVEL: "debug", "info", "warn" or "error"; nothing for another.
std::optional<УровеньЛога> УровеньПоИмени(std::string_view имя);

using ИЛоггер = Логгер;

// What every sink does to a line before writing it: control characters are shown, never
// obeyed, so no outside text can start a line of its own or send a terminal escape. Kept as
// they are: tabs, a line break before a tab (a wrapped error goes on there) and the line
// breaks that end the text. Bytes that are not UTF-8 are shown as \xNN.
std::string ЭкранСтроки(std::string_view текст);
// An outside text (a login tried, a name) for a message: every control character escaped,
// line breaks and tabs included, and cut to макс characters with "…".
std::string Внеш(std::string_view текст, std::size_t макс = 64);

// Writes a ready entry to standard output under the console lock, ending its line when the
// text does not, so that every entry has a line of its own.
void КонсольСтрока(std::string_view строка);

// From now on both sinks gather lines and write them once the loop's turn is over, but not
// sooner than a few milliseconds after the last write (the server's hot paths make no write per
// line, nor one per turn of a busy loop). Also writes what is gathered at exit() and, as far as it
// can, when a crash signal ends the process. Warning: whoever ends the process with _Exit calls
// ЛогСбросить first.
void ЛогБуферВкл();
// Writes out every gathered line now.
void ЛогСбросить();
// Makes these signals, where they still take their default action, write the gathered lines
// first (for the stop that an operator's second signal forces).
void ЛогСбросПриСигнале(std::initializer_list<int> сигналы);

// Plain diagnostic log: "YYYY/MM/DD hh:mm:ss " + text, with a line break added when missing.
void ПлогСтрока(std::string_view текст);
template <class... A> void Плог(fmt::format_string<A...> ф, A&&... а) {
    ПлогСтрока(fmt::format(ф, std::forward<A>(а)...));
}

// Local time of the clock in the given strftime form, with milliseconds when мс is set.
std::string МестноеВремя(const char* формат, bool мс = false);
// The same of a given clock time (milliseconds since 1970), to the second; a second already
// written in that form is not worked out again.
std::string МестноеВремяМс(const char* формат, std::int64_t мс);

}  // namespace zv
