// One game page as lines. The lines are views into one shared body, so copies are cheap and a
// scene's current lines cost little more than the page itself.
#pragma once
#include <cstdint>
#include <iterator>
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

    std::size_t size() const { return д_ ? д_->концы.size() : 0; }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t i) const {
        const auto нач = i == 0 ? 0 : д_->концы[i - 1] + 1;
        return std::string_view(д_->тело).substr(нач, д_->концы[i] - нач);
    }
    // Line i, or the empty text when i is beyond the last line.
    std::string_view Строка(std::size_t i) const { return i < size() ? (*this)[i] : std::string_view{}; }

    // The lines in order, as views into the body.
    class Итератор {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        Итератор() = default;
        Итератор(const Страница* с, std::size_t i) : с_(с), i_(i) {}
        std::string_view operator*() const { return (*с_)[i_]; }
        Итератор& operator++() { ++i_; return *this; }
        Итератор operator++(int) { auto б = *this; ++i_; return б; }
        bool operator==(const Итератор& о) const { return i_ == о.i_; }
    private:
        const Страница* с_ = nullptr;
        std::size_t i_ = 0;
    };
    Итератор begin() const { return {this, 0}; }
    Итератор end() const { return {this, size()}; }
    const std::string& Тело() const;
    bool Есть() const { return static_cast<bool>(д_); }

    // Index of the first line holding s, or -1.
    long Найти(std::string_view s) const;
    // The first line holding s, or the empty text.
    std::string_view ПерваяС(std::string_view s) const;
    bool ЕстьСтрокаС(std::string_view s) const { return Найти(s) >= 0; }

private:
    // A kept page costs its body and four bytes a line: each line is known by where it ends.
    struct Данные {
        std::string тело;
        std::vector<std::uint32_t> концы;
    };
    std::shared_ptr<const Данные> д_;
};

// Text helpers the scenes cut values with.
namespace текст {
// Where что first stands in где from от on, or npos. Markers on game pages mostly begin with a
// character the page is full of ("<"), which a plain find tries at every place: this one skips.
std::size_t Найти(std::string_view где, std::string_view что, std::size_t от = 0);
// The part after the first `от` and before the next `до` (until the end when `до` is empty);
// nothing when either is missing.
bool Вырезать(std::string_view строка, std::string_view от, std::string_view до, std::string_view& итог);
// The line with a leading and a trailing text removed, each only when present.
std::string_view Обрезать(std::string_view строка, std::string_view начало, std::string_view конец);
}  // namespace текст

}  // namespace zv
