#include "kernel/web_log.hpp"

#include "kernel/logger.hpp"

#include <cstdio>

namespace zv {

void ВебЛог::добавить(std::string текст) {
    std::string строка = МестноеВремя("%Y-%m-%d %H:%M:%S", true) + " " + ЭкранСтроки(текст);
    if (еслиПеч_ && Логгер::Пишет(УровеньЛога::инфо)) КонсольСтрока(строка);  // not under the light lock: the console has its own
    std::lock_guard з(блок_);
    // Keep the newest lines: dropping a whole batch would empty the log the operator reads.
    if (лог_.size() < кМаксСтрок) {
        лог_.push_back(std::move(строка));
    } else {
        лог_[начало_] = std::move(строка);
        начало_ = (начало_ + 1) % кМаксСтрок;
    }
}

std::string ВебЛог::Отладка() const {
    std::lock_guard з(блок_);
    std::string т;
    for (std::size_t i = 0; i < лог_.size(); ++i) {
        if (i) т.push_back('\n');
        т += лог_[(начало_ + i) % лог_.size()];
    }
    return т;
}

void ВебЛог::ОтклВывод() { еслиПеч_ = false; }

}  // namespace zv
