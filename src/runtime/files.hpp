// Files the server writes for the operator (fault reports, kept pages): readable by its user
// alone, and written on a thread of their own so that the loop never waits on the disk.
#pragma once
#include "kernel/errors.hpp"
#include "runtime/runtime.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace zv {

// Blocking: makes каталог (0700) when it is missing and writes путь whole (0600, also when an
// older file had another mode). The error names the step and the file: "при записи \"путь\",
// ош=\n\topen путь: ...".
Рез<> ЗаписатьЗакрытыйФайл(const std::string& каталог, const std::string& путь, std::string_view текст);

// Runs работа on the file thread and completes on the loop once it is done. Warning: работа
// must not touch what the loop's tasks use without a lock of its own.
[[nodiscard]] Задача<void> НаФайловомПотоке(std::function<void()> работа);

}  // namespace zv
