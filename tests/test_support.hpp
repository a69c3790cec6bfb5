// Helpers shared by the unit tests.
#pragma once
#include "runtime/runtime.hpp"

namespace zv {

// Puts the clock in virtual mode for one test; leftover handlers are drained at the end.
struct ВиртуальныеЧасы {
    ВиртуальныеЧасы() { Часы::Настроить(Часы::Режим::виртуальный); }
    ~ВиртуальныеЧасы() { Часы::Простой(); }
};

}  // namespace zv
