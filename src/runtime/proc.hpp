// This process as the kernel shows it under /proc/self.
#pragma once
#include <cstdint>

namespace zv {

// A "Name:" field of /proc/self/status ("VmRSS:", "Threads:"), in its own unit; -1 when absent.
std::int64_t ПолеСтатуса(const char* имя);
// Descriptors open now.
std::int64_t ОткрытыхФайлов();

}  // namespace zv
