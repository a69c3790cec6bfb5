#include "kernel/logger.hpp"

#include "runtime/runtime.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace zv {
namespace {

// Both sinks under one process-wide lock. Buffered (the server), lines gather here and are
// written once the loop's current turn is over, though not sooner than кПромежутокЗаписей after
// the last write: a busy farm logs in most turns, and a write for each cost it a system call every
// second game request. Unbuffered (tools, tests), each is written at once.
struct Вывод {
    std::mutex м;
    bool буфер = false;
    bool сбросЖдёт = false;  // a flush is on its way
    std::string out, err;
    std::chrono::steady_clock::time_point записано{};  // the last write
    std::optional<boost::asio::steady_timer> таймер;  // the loop's thread alone touches it
};
Вывод& вывод() {
    static Вывод* в = new Вывод();  // never destroyed: exit handlers write through it
    return *в;
}
std::mutex& блокВывода() { return вывод().м; }

// A burst larger than this is written at once rather than held until the flush.
constexpr std::size_t кНаибольшийБуфер = 256u << 10;
// The least time between two writes of a busy loop.
constexpr auto кПромежутокЗаписей = std::chrono::milliseconds(5);

void записать(std::FILE* ф, std::string& б) {
    if (б.empty()) return;
    std::fwrite(б.data(), 1, б.size(), ф);
    std::fflush(ф);
    б.clear();
}
// Warning: the caller holds the lock.
void сброситьПодЗамком(Вывод& в) {
    записать(stdout, в.out);
    записать(stderr, в.err);
}

void добавить(std::string_view строка, bool вОшибки) {
    auto& в = вывод();
    std::lock_guard з(в.м);
    if (!в.буфер) {
        std::FILE* ф = вОшибки ? stderr : stdout;
        std::fwrite(строка.data(), 1, строка.size(), ф);
        std::fflush(ф);
        return;
    }
    (вОшибки ? в.err : в.out).append(строка);
    if (в.out.size() + в.err.size() >= кНаибольшийБуфер) return сброситьПодЗамком(в);
    if (в.сбросЖдёт) return;
    в.сбросЖдёт = true;
    // Posted, since any thread may log: it runs once the turn is over, on the loop's thread,
    // which alone sets the timer.
    boost::asio::post(Цикл(), [] {
        const auto сбросить = [] {
            auto& в = вывод();
            std::lock_guard з(в.м);
            в.сбросЖдёт = false;
            в.записано = std::chrono::steady_clock::now();
            сброситьПодЗамком(в);
        };
        auto& в = вывод();
        const auto срок = в.записано + кПромежутокЗаписей;
        if (std::chrono::steady_clock::now() >= срок) return сбросить();
        if (!в.таймер) в.таймер.emplace(Цикл());
        в.таймер->expires_at(срок);
        в.таймер->async_wait([сбросить](const boost::system::error_code&) { сбросить(); });
    });
}

// Best effort for a process that ends by a signal's default action (a crash, an insisting
// operator): what the current turn logged is written with write(2) before the signal goes on.
// Warning: runs in a signal handler; it takes no lock, as the thread it interrupted may hold it.
void сбросВСигнале(int сиг) {
    auto& в = вывод();
    for (auto [fd, б] : {std::pair{1, &в.out}, std::pair{2, &в.err}}) {
        const char* p = б->data();
        std::size_t n = б->size();
        while (n > 0) {
            const auto k = ::write(fd, p, n);
            if (k <= 0) break;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
    }
    std::signal(сиг, SIG_DFL);
    std::raise(сиг);
}

// The length of the UTF-8 sequence at т[i], 0 when it is not a valid one.
std::size_t длинаUtf8(std::string_view т, std::size_t i) {
    const auto б = [&](std::size_t k) { return static_cast<unsigned char>(т[k]); };
    const unsigned char c = б(i);
    std::size_t n = 0;
    unsigned char мин = 0x80, макс = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) мин = 0xA0;  // overlong
        if (c == 0xED) макс = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) мин = 0x90;
        if (c == 0xF4) макс = 0x8F;
    } else
        return 0;
    if (i + n > т.size()) return 0;
    if (б(i + 1) < мин || б(i + 1) > макс) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (б(i + k) < 0x80 || б(i + k) > 0xBF) return 0;
    return n;
}

// полный: line breaks and tabs are escaped too.
std::string экран(std::string_view т, bool полный) {
    std::size_t хвост = т.size();  // where the closing line breaks begin
    while (!полный && хвост > 0 && т[хвост - 1] == '\n') --хвост;
    std::string р;
    р.reserve(т.size());
    for (std::size_t i = 0; i < т.size();) {
        const unsigned char c = static_cast<unsigned char>(т[i]);
        if (c >= 0x20 && c < 0x7F) {  // a run of printable ASCII goes as it is, at once
            std::size_t j = i + 1;
            while (j < т.size() && static_cast<unsigned char>(т[j]) >= 0x20 && static_cast<unsigned char>(т[j]) < 0x7F) ++j;
            р.append(т, i, j - i);
            i = j;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t n = длинаUtf8(т, i);
            if (n == 0)
                р += fmt::format("\\x{:02x}", c);
            else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(т[i + 1]) < 0xA0)
                р += fmt::format("\\u{:04x}", static_cast<unsigned char>(т[i + 1]));  // C1 controls
            else
                р.append(т, i, n);
            i += n ? n : 1;
            continue;
        }
        const bool держать = !полный && ((c == '\t') || (c == '\n' && (i >= хвост || т[i + 1] == '\t')));
        if (держать || (c >= 0x20 && c != 0x7F)) р.push_back(static_cast<char>(c));
        else if (c == '\n') р += "\\n";
        else if (c == '\t') р += "\\t";
        else if (c == '\r') р += "\\r";
        else р += fmt::format("\\x{:02x}", c);
        ++i;
    }
    return р;
}
}  // namespace

std::string ЭкранСтроки(std::string_view текст) { return экран(текст, false); }

std::string Внеш(std::string_view текст, std::size_t макс) {
    std::size_t i = 0;
    for (std::size_t знаков = 0; i < текст.size() && знаков < макс; ++знаков) {
        const std::size_t n = static_cast<unsigned char>(текст[i]) >= 0x80 ? длинаUtf8(текст, i) : 1;
        i += n ? n : 1;
    }
    std::string р = экран(текст.substr(0, i), true);
    if (i < текст.size()) р += "…";
    return р;
}

namespace детали {
std::atomic<int> гУровеньЛога{static_cast<int>(УровеньЛога::инфо)};
}

void Логгер::УровеньУст(УровеньЛога у) { детали::гУровеньЛога.store(static_cast<int>(у)); }

std::optional<УровеньЛога> УровеньПоИмени(std::string_view имя) {
    if (имя == "debug") return УровеньЛога::отладка;
    if (имя == "info") return УровеньЛога::инфо;
    if (имя == "warn" || имя == "warning") return УровеньЛога::внимание;
    if (имя == "error") return УровеньЛога::ошибка;
    return std::nullopt;
}

void Логгер::писать(std::string_view тег, const std::string& текст) const {
    std::string строка;
    строка.reserve(тег.size() + префикс_.size() + 2 + текст.size());
    строка.append(тег).append(префикс_).append(".").append(текст);
    if (строка.back() != '\n') строка.push_back('\n');
    КонсольСтрока(ЭкранСтроки(строка));
}

void КонсольСтрока(std::string_view строка) {
    if (строка.empty() || строка.back() == '\n') return добавить(строка, false);
    // The text stays as its component wrote it; only the line is ended.
    std::string р;
    р.reserve(строка.size() + 1);
    р.append(строка).push_back('\n');
    добавить(р, false);
}

void ЛогБуферВкл() {
    auto& в = вывод();
    {
        std::lock_guard з(в.м);
        if (в.буфер) return;
        в.буфер = true;
    }
    std::atexit(ЛогСбросить);
    ЛогСбросПриСигнале({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});
}

void ЛогСбросить() {
    auto& в = вывод();
    std::lock_guard з(в.м);
    сброситьПодЗамком(в);
}

void ЛогСбросПриСигнале(std::initializer_list<int> сигналы) {
    for (int сиг : сигналы) {
        struct sigaction было {};
        if (::sigaction(сиг, nullptr, &было) != 0 || было.sa_handler != SIG_DFL) continue;
        struct sigaction д {};
        д.sa_handler = &сбросВСигнале;
        sigemptyset(&д.sa_mask);
        д.sa_flags = SA_RESETHAND;
        ::sigaction(сиг, &д, nullptr);
    }
}

void Логгер::паника(const std::string& текст) const {
    std::string строка = ЭкранСтроки("ПАНИК " + префикс_ + "." + текст);
    {
        std::lock_guard з(блокВывода());
        сброситьПодЗамком(вывод());
        std::fwrite(строка.data(), 1, строка.size(), stdout);
        if (строка.empty() || строка.back() != '\n') std::fputc('\n', stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "panic: %s%s", строка.c_str(),
                     строка.empty() || строка.back() != '\n' ? "\n" : "");
        std::fflush(stderr);
    }
    std::_Exit(2);
}

std::string МестноеВремяМс(const char* формат, std::int64_t мс) {
    // Lines come many a second: the last second written, per form, per thread.
    struct Запись {
        const char* формат = nullptr;
        std::time_t сек = -1;
        std::string текст;
    };
    thread_local Запись кэш[4];
    thread_local std::size_t следующая = 0;
    const std::time_t сек = мс / 1000;
    Запись* з = nullptr;
    for (auto& к : кэш)
        if (к.формат == формат) з = &к;
    if (з && з->сек == сек) return з->текст;
    if (!з) з = &кэш[следующая++ % std::size(кэш)];
    std::tm tm{};
    localtime_r(&сек, &tm);
    char буф[64];
    std::size_t n = std::strftime(буф, sizeof буф, формат, &tm);
    *з = {формат, сек, std::string(буф, n)};
    return з->текст;
}

std::string МестноеВремя(const char* формат, bool мс) {
    auto сейчас = Часы::СейчасМс();
    std::string т = МестноеВремяМс(формат, сейчас);
    if (мс) т += fmt::format(".{:03d}", static_cast<int>(сейчас % 1000));
    return т;
}

void ПлогСтрока(std::string_view текст) {
    std::string строка = МестноеВремя("%Y/%m/%d %H:%M:%S") + " ";
    строка.append(ЭкранСтроки(текст));
    if (строка.back() != '\n') строка.push_back('\n');
    добавить(строка, true);
}

}  // namespace zv
