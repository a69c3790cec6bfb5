// How long a task waits for the event loop: measured every second, off any request.
#pragma once
#include <cstdint>

namespace zv {

// Starts the measuring task (once).
void ЛагЦиклаПуск();
// The last wait measured, in real milliseconds.
double ЛагЦиклаМс();
// Real milliseconds since the last measurement ended: large when the loop stalls.
std::int64_t ЛагЦиклаДавностьМс();

}  // namespace zv
