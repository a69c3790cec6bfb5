#include "battle/sound.hpp"

#include "runtime/sync.hpp"

#include <boost/asio.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zv {
namespace {
namespace asio = boost::asio;

// Spawning waits for the child's exec and copies the descriptor table: a fraction of a millisecond
// each, more with more bots' sockets open, and a battle starts every bot's alarm at once. So it
// happens off the loop.
asio::thread_pool& пулЗапуска() {
    static asio::thread_pool пул(2);
    return пул;
}

// At most this many tone programs run at once in the whole process. A battle starts the alarms of
// all its bots together: a thousand shells starting at once would take the machine's CPU from the
// loop. The other notes wait for a free place, first come first served.
constexpr std::size_t кОдновременно = 16;
ОчередьСиг& места() {
    static ОчередьСиг очередь(кОдновременно);
    return очередь;
}

struct Запущен {
    pid_t pid = -1;
    int pidfd = -1;
};

// The server's own settings (the operator's secrets among them) stay out of the program's sight.
std::vector<char*> окружение() {
    std::vector<char*> о;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "ZELVARK_", 8) != 0) о.push_back(*e);
    о.push_back(nullptr);
    return о;
}

// Runs on a pool thread. The thread and so the tones it starts (they inherit its class) run only
// on CPU time nothing else wants: they never take the loop thread's core from it.
Запущен запустить(const std::string& путь, std::vector<std::string> арг) {
    static thread_local const bool вФоне = [] {
        sched_param п{};
        return ::sched_setscheduler(0, SCHED_IDLE, &п) == 0;
    }();
    (void)вФоне;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(путь.c_str()));
    for (auto& а : арг) argv.push_back(а.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t дейст;
    posix_spawn_file_actions_init(&дейст);
    posix_spawn_file_actions_addopen(&дейст, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&дейст, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&дейст, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&дейст, 3);  // the server's sockets stay its own
    posix_spawnattr_t атр;
    posix_spawnattr_init(&атр);
    sigset_t пусто, поУмолч;
    sigemptyset(&пусто);
    sigemptyset(&поУмолч);
    for (int с : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&поУмолч, с);
    posix_spawnattr_setsigmask(&атр, &пусто);
    posix_spawnattr_setsigdefault(&атр, &поУмолч);
    posix_spawnattr_setflags(&атр, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    Запущен з;
    auto env = окружение();
    if (posix_spawn(&з.pid, путь.c_str(), &дейст, &атр, argv.data(), env.data()) != 0) з.pid = -1;
    posix_spawnattr_destroy(&атр);
    posix_spawn_file_actions_destroy(&дейст);
    if (з.pid > 0) з.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, з.pid, 0));
    return з;
}

// Collects the ended child; false while it still runs.
bool собрать(pid_t pid) {
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == -1 && errno == EINTR) continue;
        return r != 0;  // ended, or not ours any more
    }
}

class ТонПрограммаРеал final : public ИТон {
public:
    explicit ТонПрограммаРеал(std::string путь) : путь_(std::move(путь)) {}

    Задача<void> Звук(std::vector<std::string> арг) override {
        // A missing program is skipped without a thread hop: the alarm's timing stays as it is.
        if (::access(путь_.c_str(), X_OK) != 0) co_return;
        const bool место = co_await места().Послать(1);
        if (!место) co_return;
        struct Освободить {
            ~Освободить() { (void)места().ПопробоватьПринять(); }
        } освободить;
        auto исп = co_await asio::this_coro::executor;
        const Запущен з = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Запущен)>(
            [](auto обработчик, std::string путь, std::vector<std::string> арг) {
                asio::post(пулЗапуска(), [о = std::move(обработчик), путь = std::move(путь),
                                          арг = std::move(арг)]() mutable {
                    const Запущен з = запустить(путь, std::move(арг));
                    // Back on the loop before the coroutine resumes.
                    auto цель = asio::get_associated_executor(о);
                    asio::post(цель, [о = std::move(о), з]() mutable { std::move(о)(з); });
                });
            },
            asio::use_awaitable, путь_, std::move(арг));
        if (з.pid <= 0) co_return;
        // Collected exactly once: its number may belong to another child afterwards.
        bool кончился = собрать(з.pid);
        if (з.pidfd >= 0) {
            // The descriptor becomes readable when the child has ended; it is closed with д.
            asio::posix::stream_descriptor д(исп, з.pidfd);
            if (!кончился) {
                co_await д.async_wait(asio::posix::descriptor_base::wait_read,
                                      asio::as_tuple(asio::use_awaitable));
                кончился = собрать(з.pid);
            }
        }
        // Without a process descriptor (an old kernel) the child is looked at every 10 ms.
        while (!кончился) {
            asio::steady_timer т(исп, std::chrono::milliseconds(10));
            co_await т.async_wait(asio::as_tuple(asio::use_awaitable));
            кончился = собрать(з.pid);
        }
    }

private:
    std::string путь_;
};

}  // namespace

std::shared_ptr<ИТон> ТонПрограмма(std::string путь) { return std::make_shared<ТонПрограммаРеал>(std::move(путь)); }

namespace sound {
namespace {

// Built outside the coroutine: g++ 12 rejects string literals in a braced list inside one.
std::vector<std::string> аргТона(float частота) { return {fmt::format("-f={:.2f}", частота), "-t=100", "-v=25"}; }
std::vector<std::string> аргПаузы() { return {"-f=0", "-t=20", "-v=25"}; }

}  // namespace

Задача<void> play(std::shared_ptr<ИТон> тон, float частота) {
    co_await тон->Звук(аргТона(частота));
    co_await тон->Звук(аргПаузы());
}

Задача<void> Battle(std::shared_ptr<ИТон> тон) {
    static constexpr float кНоты[] = {261.63f, 293.66f, 293.66f};  // C4, D4, D4
    for (float частота : кНоты) co_await play(тон, частота);
}

}  // namespace sound
}  // namespace zv
