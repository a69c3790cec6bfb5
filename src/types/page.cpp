#include "types/page.hpp"

#include <algorithm>

namespace zv {

Страница::Страница(std::string тело) {
    // A scene keeps its page until the next one: no slack of the body's growth, and exactly
    // as many line views as lines.
    тело.shrink_to_fit();
    auto т = std::make_shared<const std::string>(std::move(тело));
    auto с = std::make_shared<std::vector<std::string_view>>();
    std::string_view в(*т);
    с->reserve(static_cast<std::size_t>(std::count(в.begin(), в.end(), '\n')) + 1);
    for (;;) {
        auto p = в.find('\n');
        if (p == std::string_view::npos) {
            с->push_back(в);
            break;
        }
        с->push_back(в.substr(0, p));
        в.remove_prefix(p + 1);
    }
    тело_ = std::move(т);
    строки_ = std::move(с);
}

Страница Страница::ИзСтрок(const std::vector<std::string>& строки) {
    std::string т;
    for (std::size_t i = 0; i < строки.size(); ++i) {
        if (i) т.push_back('\n');
        т += строки[i];
    }
    return Страница(std::move(т));
}

const std::string& Страница::Тело() const {
    static const std::string пустое;
    return тело_ ? *тело_ : пустое;
}

const std::vector<std::string_view>& Страница::пусто() {
    static const std::vector<std::string_view> п;
    return п;
}

long Страница::Найти(std::string_view s) const {
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i].find(s) != std::string_view::npos) return static_cast<long>(i);
    return -1;
}

std::string_view Страница::ПерваяС(std::string_view s) const {
    auto i = Найти(s);
    return i < 0 ? std::string_view{} : (*this)[static_cast<std::size_t>(i)];
}

namespace текст {

bool Вырезать(std::string_view строка, std::string_view от, std::string_view до, std::string_view& итог) {
    auto p = строка.find(от);
    if (p == std::string_view::npos) return false;
    строка.remove_prefix(p + от.size());
    if (!до.empty()) {
        auto q = строка.find(до);
        if (q == std::string_view::npos) return false;
        строка = строка.substr(0, q);
    }
    итог = строка;
    return true;
}

std::string_view Обрезать(std::string_view строка, std::string_view начало, std::string_view конец) {
    if (строка.starts_with(начало)) строка.remove_prefix(начало.size());
    if (строка.ends_with(конец)) строка.remove_suffix(конец.size());
    return строка;
}

}  // namespace текст
}  // namespace zv
