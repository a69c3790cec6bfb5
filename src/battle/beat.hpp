// The two tasks of a fight's component: a ticker that signals on a beat and a worker that acts
// once per signal, meeting in a small signal queue.
#pragma once
#include "runtime/sync.hpp"

#include <functional>

namespace zv {

// Until кнт ends: put 1 into очередь when можно() says so (the first test at once), waiting
// while the queue is full, then wait for the beat; closes the queue on its way out.
// Warning: очередь and можно must outlive the task (the component that owns them holds itself
// alive in its tasks).
[[nodiscard]] Задача<void> Тикать(Контекст кнт, ОчередьСиг* очередь, Длит такт, std::function<bool()> можно);

// Serves every signal with шаг, those queued before the close included, until the queue is
// closed and empty.
[[nodiscard]] Задача<void> Служить(ОчередьСиг* очередь, std::function<Задача<void>()> шаг);

}  // namespace zv
