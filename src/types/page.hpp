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

    std::size_t size() const { return д_ ? (д_->номера.empty() ? д_->концы.size() : д_->всего) : 0; }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t i) const;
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
    // What a scene keeps of its page once it has read it: the lines read so far (found or
    // taken by number), each at its own number, among as many lines as the page had; every
    // other line reads as empty. The same reads on it give what they gave on the page (a line
    // found first there is the first of the kept lines to hold the text), so a step that reads
    // the page again reads the same, while the body goes. Warning: the marks of what was read
    // are kept without a lock: pages are read on the loop only.
    Страница Прочитанное() const;
    bool Выдержка() const { return д_ && !д_->номера.empty(); }
    // The first line holding s, or the empty text.
    std::string_view ПерваяС(std::string_view s) const;
    bool ЕстьСтрокаС(std::string_view s) const { return Найти(s) >= 0; }

private:
    // A kept page costs its body and four bytes a line: each line is known by where it ends.
    struct Данные {
        std::string тело;
        std::vector<std::uint32_t> концы;
        // A kept extract: the page's number of each line of тело, and how many the page had.
        std::vector<std::uint32_t> номера;
        std::uint32_t всего = 0;
        // A whole page: a bit a line, set when the line is read.
        mutable std::vector<std::uint64_t> прочитано;
        // The texts looked for on this page and the line each gave: the farm's watch and the
        // scene read a page for the same markers, and a page is searched once for each.
        struct Поиск {
            std::uint32_t от, длина;  // the text, in искали
            long строка;
        };
        mutable std::vector<Поиск> поиски;
        mutable std::string искали;
        std::string_view строка(std::size_t k) const {
            const auto нач = k == 0 ? 0 : концы[k - 1] + 1;
            return std::string_view(тело).substr(нач, концы[k] - нач);
        }
        void отметить(std::size_t i) const {
            if (номера.empty()) прочитано[i / 64] |= std::uint64_t{1} << (i % 64);
        }
    };
    long найти(std::string_view s) const;
    std::shared_ptr<const Данные> д_;
};

// A whole page kept compressed between the passes that read it (a few times smaller than the
// page and its line index); opened, it is the same page again.
class СжатаяСтраница {
public:
    СжатаяСтраница() = default;
    explicit СжатаяСтраница(const Страница& с);
    bool Есть() const { return длина_ > 0; }
    Страница Открыть() const;

private:
    std::string данные_;    // the body, compressed
    std::uint32_t длина_ = 0;  // the body's length
};

// Text helpers the scenes cut values with.
namespace текст {
// Where что first stands in где from от on, or npos. Markers on game pages mostly begin with a
// character the page is full of ("<"): this one tries a place only where both the first and the
// last character of что stand.
std::size_t Найти(std::string_view где, std::string_view что, std::size_t от = 0);
// The part after the first `от` and before the next `до` (until the end when `до` is empty);
// nothing when either is missing.
bool Вырезать(std::string_view строка, std::string_view от, std::string_view до, std::string_view& итог);
// The line with a leading and a trailing text removed, each only when present.
std::string_view Обрезать(std::string_view строка, std::string_view начало, std::string_view конец);
}  // namespace текст

}  // namespace zv
