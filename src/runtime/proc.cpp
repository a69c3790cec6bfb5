#include "runtime/proc.hpp"

#include <sys/stat.h>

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
    // Linux 6.2 and later give the count as the directory's size; listing its entries took the
    // loop 5 ms at 6,000 descriptors.
    struct stat с {};
    if (::stat("/proc/self/fd", &с) == 0 && с.st_size > 0) return static_cast<std::int64_t>(с.st_size);
    std::error_code e;
    std::int64_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e))
        ++n;
    return n;
}

}  // namespace zv
