// A small maintenance and test tool over the server's store: list, get and set keys, and copy a
// farm between a LevelDB directory and PostgreSQL.
// Usage: zv-store STORE list | get KEY | set KEY VALUE | del KEY | load | dump
//        zv-store copy FROM TO
// STORE, FROM and TO are a LevelDB directory or a postgresql:// address. load reads
// "KEY<tab>VALUE" lines from standard input and sets each (a bench seeds thousands); dump
// writes every key so. copy writes every key of FROM into TO, which must hold none.
#include "kernel/kernel.hpp"
#include "kernel/pg.hpp"
#include "kernel/store_pg.hpp"

#include <boost/asio.hpp>

#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace zv {
namespace {

FILE* ответ = stdout;

// The store of STORE, read and ready: a PostgreSQL store is read from the database first.
Задача<Рез<std::unique_ptr<Ядро>>> открыть(const std::string& где) {
    auto ядро = Ядро::НовЯдро(где);
    if (auto* пг = dynamic_cast<ХранилищеPg*>(&ядро->Хранилище())) {
        // A database out of reach is told after the first try, not waited for.
        auto прочитано = std::make_shared<bool>(false);
        Запустить([](ХранилищеPg* п, std::shared_ptr<bool> г) -> Задача<void> {
            co_await п->Загружено();
            *г = true;
        }(пг, прочитано));
        const zv::Контекст никогда = zv::Контекст::Фон();
        for (int i = 0; i < 600 && !*прочитано && пг->БазаДоступна(); ++i)
            (void)co_await pg::Ждать(никогда, std::chrono::milliseconds(50));
        if (!*прочитано) co_return Ош("база данных {} недоступна", pg::БезПароля(где));
    }
    co_return ядро;
}

// Every write is in the store before the tool ends; then it closes.
Задача<Рез<>> закрыть(Ядро& ядро) {
    Рез<> р;
    if (auto* пг = dynamic_cast<ХранилищеPg*>(&ядро.Хранилище())) р = co_await пг->Записано(std::chrono::seconds(60));
    ядро.Отменить();
    co_await ядро.Wg().Wait();
    co_return р;
}

Задача<int> копировать(const std::string& откуда, const std::string& куда) {
    // A new LevelDB store may be made anywhere: its directory is made with its parents.
    if (!pg::ЭтоАдрес(куда)) {
        std::error_code e;
        std::filesystem::create_directories(std::filesystem::path(куда).parent_path(), e);
    }
    auto из = co_await открыть(откуда);
    if (!из) {
        std::cerr << "copy: " << из.error().текст << "\n";
        co_return 1;
    }
    auto в = co_await открыть(куда);
    if (!в) {
        std::cerr << "copy: " << в.error().текст << "\n";
        co_return 1;
    }
    auto& х1 = (*из)->Хранилище();
    auto& х2 = (*в)->Хранилище();
    int код = 0;
    auto есть = х2.Найти("");
    auto ключи = х1.Найти("");
    if (!есть || !ключи) {
        std::cerr << "copy: " << (!есть ? есть.error() : ключи.error()).текст << "\n";
        код = 1;
    } else if (!есть->empty()) {
        std::cerr << "copy: " << куда << " already holds " << есть->size() << " keys; copy goes into an empty store only\n";
        код = 2;
    } else {
        for (const auto& ключ : *ключи) {
            auto знач = х1.Получ(ключ);
            Рез<> р = знач ? х2.Уст(ключ, *знач) : std::unexpected(знач.error());
            if (!р) {
                std::cerr << "copy: " << ключ << ": " << р.error().текст << "\n";
                код = 1;
                break;
            }
        }
    }
    auto р1 = co_await закрыть(**из);
    auto р2 = co_await закрыть(**в);
    if (!р2 && код == 0) {
        std::cerr << "copy: " << р2.error().текст << "\n";
        код = 1;
    }
    if (код == 0) std::fprintf(ответ, "copied %zu keys\n", ключи->size());
    co_return код;
}

Задача<int> выполнить(std::string где, std::string команда, std::vector<std::string> арг) {
    auto ядро = co_await открыть(где);
    if (!ядро) {
        std::cerr << ядро.error().текст << "\n";
        co_return 1;
    }
    auto& х = (*ядро)->Хранилище();
    int код = 0;
    if (команда == "list" && арг.empty()) {
        auto к = х.Найти("");
        if (!к) код = 1;
        else
            for (auto& ключ : *к) std::fprintf(ответ, "%s\n", ключ.c_str());
    } else if (команда == "dump" && арг.empty()) {
        auto к = х.Найти("");
        if (!к) код = 1;
        for (std::size_t i = 0; к && i < к->size(); ++i) {
            auto з = х.Получ((*к)[i]);
            if (!з) {
                std::cerr << з.error().текст << "\n";
                код = 1;
                break;
            }
            std::fprintf(ответ, "%s\t", (*к)[i].c_str());
            std::fwrite(з->data(), 1, з->size(), ответ);
            std::fputc('\n', ответ);
        }
    } else if (команда == "get" && арг.size() == 1) {
        auto з = х.Получ(арг[0]);
        if (!з) {
            std::cerr << з.error().текст << "\n";
            код = 1;
        } else
            std::fprintf(ответ, "%s\n", з->c_str());
    } else if (команда == "set" && арг.size() == 2) {
        if (auto р = х.Уст(арг[0], арг[1]); !р) {
            std::cerr << р.error().текст << "\n";
            код = 1;
        }
    } else if (команда == "load" && арг.empty()) {
        std::string строка;
        while (код == 0 && std::getline(std::cin, строка)) {
            const auto таб = строка.find('\t');
            if (таб == std::string::npos) {
                std::cerr << "load: a line without a tab\n";
                код = 2;
            } else if (auto р = х.Уст(строка.substr(0, таб), строка.substr(таб + 1)); !р) {
                std::cerr << р.error().текст << "\n";
                код = 1;
            }
        }
    } else if (команда == "del" && арг.size() == 1) {
        if (auto р = х.Удалить(арг[0]); !р) код = 1;
    } else {
        std::fprintf(stderr, "unknown command\n");
        код = 2;
    }
    if (auto р = co_await закрыть(**ядро); !р && код == 0) {
        std::cerr << р.error().текст << "\n";
        код = 1;
    }
    co_return код;
}

// Warning: a coroutine of its own rather than a lambda coroutine; g++ 12 mishandles their captures.
Задача<void> работа(std::vector<std::string> арг) {
    int код = арг[0] == "copy" ? co_await копировать(арг[1], арг[2])
                               : co_await выполнить(арг[0], арг[1], std::vector<std::string>(арг.begin() + 2, арг.end()));
    std::fflush(ответ);
    std::fflush(stderr);
    std::_Exit(код);
}

}  // namespace
}  // namespace zv

int main(int argc, char** argv) {
    using namespace zv;
    if (argc < 3 || (std::string(argv[1]) == "copy" && argc != 4)) {
        std::fprintf(stderr, "usage: zv-store STORE list | get KEY | set KEY VALUE | del KEY | load | dump\n"
                             "       zv-store copy FROM TO\n"
                             "STORE, FROM, TO: a LevelDB directory or a postgresql:// address\n");
        return 2;
    }
    // The store's own log lines go nowhere; only the answers reach standard output.
    std::fflush(stdout);
    int вывод = ::dup(1);
    int нуль = ::open("/dev/null", O_WRONLY);
    ::dup2(нуль, 1);
    ответ = ::fdopen(вывод, "w");
    Запустить(работа(std::vector<std::string>(argv + 1, argv + argc)));
    Цикл().run();
    return 1;
}
