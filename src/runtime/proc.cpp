/*
 * Reads process figures from Linux's procfs afresh on each call, keeping no state.
 */
#include "runtime/proc.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace zv {

std::int64_t ПолеСтатуса(const char* имя) {
    std::ifstream ф("/proc/self/status");
    std::string строка;
    // The name needs its colon: atoll skips blanks and stops at the unit, so "VmRSS:  2048 kB"
    // gives 2048.
    while (std::getline(ф, строка))
        if (строка.starts_with(имя)) return std::atoll(строка.c_str() + std::strlen(имя));
    return -1;
}

std::int64_t ОткрытыхФайлов() {
    std::error_code e;
    std::int64_t n = 0;
    // An error ends the walk without throwing; 0 if the directory cannot be opened.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e))
        ++n;
    return n;
}

}  // namespace zv
