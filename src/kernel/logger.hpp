// Console logger (standard output, level tag + prefix + "." + text, one process-wide lock),
// the plain diagnostic log (standard error, stamped with local date and time) and Проверить.
#pragma once
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zv {

class Логгер {
public:
    explicit Логгер(std::string префикс) : префикс_(std::move(префикс)) {}
    const std::string& Префикс() const { return префикс_; }

    template <class... A> void Инфо(fmt::format_string<A...> ф, A&&... а) const {
        писать("ИНФО  ", fmt::format(ф, std::forward<A>(а)...));
    }
    template <class... A> void Отладка(fmt::format_string<A...> ф, A&&... а) const {
        // A line that is not written is not formatted either.
        if (!ОтладкаПишется()) return;
        писать("ОТЛАД ", fmt::format(ф, std::forward<A>(а)...));
    }
    template <class... A> void Внимание(fmt::format_string<A...> ф, A&&... а) const {
        писать("ВНИМА ", fmt::format(ф, std::forward<A>(а)...));
    }
    template <class... A> void Ошибка(fmt::format_string<A...> ф, A&&... а) const {
        писать("ОШИБК ", fmt::format(ф, std::forward<A>(а)...));
    }
    // Returns only when усл holds; otherwise writes the "ПАНИК " line and ends the process.
    template <class... A> void Проверить(bool усл, fmt::format_string<A...> ф, A&&... а) const {
        if (!усл) паника(fmt::format(ф, std::forward<A>(а)...));
    }
    [[noreturn]] void паника(const std::string& текст) const;

    // Turns the debug level off or on for the whole process (on by default).
    static void ОтладкаВкл(bool вкл);
    static bool ОтладкаПишется() { return отладка_.load(std::memory_order_relaxed); }

private:
    void писать(std::string_view тег, const std::string& текст) const;
    static inline std::atomic<bool> отладка_{true};
    std::string префикс_;
};

using ИЛоггер = Логгер;

// What every sink does to a line before writing it: control characters are shown, never
// obeyed, so no outside text can start a line of its own or send a terminal escape. Kept as
// they are: tabs, a line break before a tab (a wrapped error goes on there) and the line
// breaks that end the text. Bytes that are not UTF-8 are shown as \xNN.
std::string ЭкранСтроки(std::string_view текст);
// An outside text (a login tried, a name) for a message: every control character escaped,
// line breaks and tabs included, and cut to макс characters with "…".
std::string Внеш(std::string_view текст, std::size_t макс = 64);

// Writes a ready line to standard output under the console lock.
void КонсольСтрока(std::string_view строка);

// From now on both sinks gather lines and write them once per turn of the loop (the server's
// hot paths make no write per line). Also writes what is gathered at exit() and, as far as it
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
