// A small maintenance and test tool over the server's store: list, get and set keys.
// Usage: zv-store DIR list | get KEY | set KEY VALUE | del KEY | load
// load reads "KEY<tab>VALUE" lines from standard input and sets each (a bench seeds thousands).
#include "kernel/kernel.hpp"

#include <boost/asio.hpp>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace zv;
    if (argc < 3) {
        std::fprintf(stderr, "usage: zv-store DIR list | get KEY | set KEY VALUE | del KEY | load\n");
        return 2;
    }
    // The store's own log lines go nowhere; only the answers reach standard output.
    std::fflush(stdout);
    int вывод = ::dup(1);
    int нуль = ::open("/dev/null", O_WRONLY);
    ::dup2(нуль, 1);
    FILE* ответ = ::fdopen(вывод, "w");
    std::string dir = argv[1], команда = argv[2];
    auto ядро = Ядро::НовЯдро(dir);
    auto& х = ядро->Хранилище();
    int код = 0;
    if (команда == "list") {
        auto к = х.Найти("");
        if (!к) код = 1;
        else
            for (auto& ключ : *к) std::fprintf(ответ, "%s\n", ключ.c_str());
    } else if (команда == "get" && argc == 4) {
        auto з = х.Получ(argv[3]);
        if (!з) {
            std::cerr << з.error().текст << "\n";
            код = 1;
        } else
            std::fprintf(ответ, "%s\n", з->c_str());
    } else if (команда == "set" && argc == 5) {
        if (auto р = х.Уст(argv[3], std::string(argv[4])); !р) {
            std::cerr << р.error().текст << "\n";
            код = 1;
        }
    } else if (команда == "load" && argc == 3) {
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
    } else if (команда == "del" && argc == 4) {
        if (auto р = х.Удалить(argv[3]); !р) код = 1;
    } else {
        std::fprintf(stderr, "unknown command\n");
        код = 2;
    }
    ядро->Отменить();
    Часы::Простой();
    std::fflush(ответ);
    std::_Exit(код);
}
