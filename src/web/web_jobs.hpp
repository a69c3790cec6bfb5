// Adding many bots at once ("Добавить списком", "/gui/add_bots"): a job of up to кСтрокЗадания
// "логин;пароль" lines, each checked and added as a single add is, one after another at the
// farm's login pace. The job and its lines are kept in the store ("/add_jobs/…"), so that a
// restart goes on with the lines not yet done; job numbers never repeat.
#pragma once
#include "web/web_server.hpp"

#include <cstddef>

namespace zv {

inline constexpr std::size_t кСтрокЗадания = 2000;   // lines of one job
inline constexpr std::size_t кБайтСтроки = 256;      // bytes of one line
inline constexpr std::size_t кЗаданийПомним = 20;    // jobs whose results stay on view and in the store

// Registers the pages and routes, and goes on with the jobs a restart cut.
void ПодключитьДобавлениеСписком(ИВебСервер* вс);

}  // namespace zv
