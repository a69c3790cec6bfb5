#include "kernel/web_log.hpp"

#include "kernel/logger.hpp"
#include "runtime/runtime.hpp"

#include <algorithm>

namespace zv {

namespace {

// "YYYY-MM-DD hh:mm:ss.mmm " of a clock time.
void времяСтроки(std::string& куда, std::int64_t мс) {
    куда += МестноеВремяМс("%Y-%m-%d %H:%M:%S", мс);
    куда += fmt::format(".{:03d} ", static_cast<int>(мс % 1000));
}

// At most макс bytes of т, ending on a whole UTF-8 character, with "…" when cut.
std::string обрезать(std::string т, std::size_t макс) {
    if (т.size() <= макс) return т;
    std::size_t n = макс - std::string_view("…").size();
    while (n > 0 && (static_cast<unsigned char>(т[n]) & 0xC0) == 0x80) --n;  // inside a character
    т.resize(n);
    т += "…";
    return т;
}

}  // namespace

void ВебЛог::добавить(std::string текст) {
    const auto мс = Часы::СейчасМс();
    std::string строка = ЭкранСтроки(текст);
    if (еслиПеч_ && Логгер::Пишет(УровеньЛога::инфо)) {
        std::string вывод;
        вывод.reserve(24 + строка.size());
        времяСтроки(вывод, мс);
        вывод += строка;
        КонсольСтрока(вывод);  // not under the light lock: the console has its own
    }
    Строка с{мс, обрезать(std::move(строка), кМаксДлина)};
    std::lock_guard з(блок_);
    // Keep the newest lines: dropping a whole batch would empty the log the operator reads.
    if (лог_.size() < кМаксСтрок) {
        if (лог_.size() == лог_.capacity()) лог_.reserve(std::min(кМаксСтрок, std::max<std::size_t>(4, лог_.size() * 2)));
        лог_.push_back(std::move(с));
    } else {
        лог_[начало_] = std::move(с);
        начало_ = (начало_ + 1) % кМаксСтрок;
    }
}

std::string ВебЛог::Отладка() const {
    std::lock_guard з(блок_);
    std::string т;
    for (std::size_t i = 0; i < лог_.size(); ++i) {
        if (i) т.push_back('\n');
        const auto& с = лог_[(начало_ + i) % лог_.size()];
        времяСтроки(т, с.мс);
        т += с.текст;
    }
    return т;
}

void ВебЛог::ОтклВывод() { еслиПеч_ = false; }

}  // namespace zv
