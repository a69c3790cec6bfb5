// Helpers shared by the unit tests.
#pragma once
#include "runtime/runtime.hpp"
#include "types/types.hpp"

namespace zv {

// Puts the clock in virtual mode for one test; leftover handlers are drained at the end.
struct ВиртуальныеЧасы {
    ВиртуальныеЧасы() {
        Часы::Настроить(Часы::Режим::виртуальный);
        СлучайныеСмещенияВкл(false);  // cycles start where the tests expect them
    }
    ~ВиртуальныеЧасы() { Часы::Простой(); }
};

}  // namespace zv
