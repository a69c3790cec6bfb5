// One game page as lines. The lines are views into one shared body, so copies are cheap and a
// scene's current lines cost little more than the page itself.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

class Страница {
public:
    Страница() = default;
    // Splits at "\n" only: a "\r" stays at its line's end, a final "\n" gives an empty last line.
    explicit Страница(std::string тело);
    // For tests and callers that build a page by hand: the lines joined with "\n".
    static Страница ИзСтрок(const std::vector<std::string>& строки);

    std::size_t size() const { return строки_ ? строки_->size() : 0; }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t i) const { return (*строки_)[i]; }
    // Line i, or the empty text when i is beyond the last line.
    std::string_view Строка(std::size_t i) const { return i < size() ? (*this)[i] : std::string_view{}; }
    auto begin() const { return строки_ ? строки_->begin() : пусто().begin(); }
    auto end() const { return строки_ ? строки_->end() : пусто().end(); }
    const std::string& Тело() const;
    bool Есть() const { return static_cast<bool>(строки_); }

    // Index of the first line holding s, or -1.
    long Найти(std::string_view s) const;
    // The first line holding s, or the empty text.
    std::string_view ПерваяС(std::string_view s) const;
    bool ЕстьСтрокаС(std::string_view s) const { return Найти(s) >= 0; }

private:
    static const std::vector<std::string_view>& пусто();
    std::shared_ptr<const std::string> тело_;
    std::shared_ptr<const std::vector<std::string_view>> строки_;
};

// Text helpers the scenes cut values with.
namespace текст {
// The part after the first `от` and before the next `до` (until the end when `до` is empty);
// nothing when either is missing.
bool Вырезать(std::string_view строка, std::string_view от, std::string_view до, std::string_view& итог);
// The line with a leading and a trailing text removed, each only when present.
std::string_view Обрезать(std::string_view строка, std::string_view начало, std::string_view конец);
}  // namespace текст

}  // namespace zv
