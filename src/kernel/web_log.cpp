#include "kernel/web_log.hpp"

#include "kernel/logger.hpp"

#include <cstdio>

namespace zv {

void ВебЛог::добавить(std::string текст) {
    std::string строка = МестноеВремя("%Y-%m-%d %H:%M:%S", true) + " " + ЭкранСтроки(текст);
    std::unique_lock з(блок_);
    if (еслиПеч_) КонсольСтрока(строка);
    лог_.push_back(std::move(строка));
    // Keep the newest lines: dropping a whole batch would empty the log the operator reads.
    while (лог_.size() > кМаксСтрок) лог_.pop_front();
}

std::string ВебЛог::Отладка() const {
    std::shared_lock з(блок_);
    std::string т;
    for (std::size_t i = 0; i < лог_.size(); ++i) {
        if (i) т.push_back('\n');
        т += лог_[i];
    }
    return т;
}

void ВебЛог::ОтклВывод() {
    std::unique_lock з(блок_);
    еслиПеч_ = false;
}

}  // namespace zv
