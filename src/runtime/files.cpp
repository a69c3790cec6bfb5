/*
 * Writes a file with blocking POSIX calls and, separately, runs work on a one-thread pool while
 * the awaiting coroutine sleeps. The writer blocks whichever thread calls it, so a loop task must
 * wrap it in the work it hands over.
 */
#include "runtime/files.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

namespace asio = boost::asio;

std::string ошСистемы(std::string_view что, const std::string& путь) {
    return fmt::format("{} {}: {}", что, путь, std::strerror(errno));
}

// One thread and work that never suspends midway: jobs run one at a time.
asio::thread_pool& файловыйПоток() {
    static asio::thread_pool п(1);
    return п;
}

Задача<void> выполнить(std::function<void()> работа) {
    работа();
    co_return;
}

}  // namespace

Рез<> ЗаписатьЗакрытыйФайл(const std::string& каталог, const std::string& путь, std::string_view текст) {
    if (::mkdir(каталог.c_str(), 0700) != 0 && errno != EEXIST)
        return Ош("при создании каталога {}, ош=\n\t{}", Кав(каталог), ошСистемы("mkdir", каталог));
    const int fd = ::open(путь.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Ош("при записи {}, ош=\n\t{}", Кав(путь), ошСистемы("open", путь));
    Рез<> итог;
    // open applies its mode only to a file it creates, so an existing one is narrowed here, before
    // any text goes in.
    if (::fchmod(fd, 0600) != 0) итог = Ош("при записи {}, ош=\n\t{}", Кав(путь), ошСистемы("chmod", путь));
    // write may take less than asked: if 4 of 10 bytes go, the next call sends 6 from offset 4.
    for (std::size_t записано = 0; итог && записано < текст.size();) {
        const auto n = ::write(fd, текст.data() + записано, текст.size() - записано);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) итог = Ош("при записи {}, ош=\n\t{}", Кав(путь), ошСистемы("write", путь));
        else записано += static_cast<std::size_t>(n);
    }
    // Closes even after a failure, but the earlier error is the one kept.
    if (::close(fd) != 0 && итог) итог = Ош("при записи {}, ош=\n\t{}", Кав(путь), ошСистемы("close", путь));
    return итог;
}

// Warning: the work is a plain coroutine, not a lambda: GCC 12 frees a lambda coroutine's
// captures moved from this frame's parameters twice.
Задача<void> НаФайловомПотоке(std::function<void()> работа) {
    auto задача = asio::co_spawn(файловыйПоток(), выполнить(std::move(работа)), asio::use_awaitable);
    co_await std::move(задача);
}

}  // namespace zv
