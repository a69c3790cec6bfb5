#include "types/page.hpp"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <snappy.h>

namespace zv {

namespace {
// The ends of the lines of в: every "\n", then the end of в. One pass sixteen bytes at a time:
// a line-by-line search pays a call for each of a page's short lines.
void найтиКонцы(std::string_view в, std::vector<std::uint32_t>& концы) {
    const char* const н = в.data();
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i nl = _mm_set1_epi8('\n');
    for (; i + 16 <= в.size(); i += 16) {
        auto маска = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(н + i)), nl)));
        for (; маска; маска &= маска - 1)
            концы.push_back(static_cast<std::uint32_t>(i + static_cast<unsigned>(__builtin_ctz(маска))));
    }
#endif
    for (; i < в.size(); ++i)
        if (н[i] == '\n') концы.push_back(static_cast<std::uint32_t>(i));
    концы.push_back(static_cast<std::uint32_t>(в.size()));
}
}  // namespace

Страница::Страница(std::string тело) {
    // A scene keeps its page until the next one: no great slack of the body's growth (a little
    // is not worth a copy). Bodies are capped far below 4 GB, so a line's end fits in 32 bits.
    if (тело.size() >= UINT32_MAX) тело.resize(UINT32_MAX - 1);
    if (тело.capacity() - тело.size() > тело.size() / 8) тело.shrink_to_fit();
    auto д = std::make_shared<Данные>();
    д->тело = std::move(тело);
    // About one line in thirty bytes on a game page; a page with more grows the index once.
    д->концы.reserve(д->тело.size() / 30 + 8);
    найтиКонцы(д->тело, д->концы);
    д->прочитано.assign((д->концы.size() + 63) / 64, 0);
    д_ = std::move(д);
}

std::string_view Страница::operator[](std::size_t i) const {
    const auto& д = *д_;
    if (д.номера.empty()) {
        д.отметить(i);
        return д.строка(i);
    }
    const auto it = std::lower_bound(д.номера.begin(), д.номера.end(), static_cast<std::uint32_t>(i));
    if (it == д.номера.end() || *it != i) return {};
    return д.строка(static_cast<std::size_t>(it - д.номера.begin()));
}

Страница Страница::Прочитанное() const {
    if (!д_ || !д_->номера.empty()) return *this;
    const auto& д = *д_;
    auto н = std::make_shared<Данные>();
    н->всего = static_cast<std::uint32_t>(д.концы.size());
    std::size_t длина = 0, строк = 0;
    for (std::size_t i = 0; i < д.концы.size(); ++i)
        if (д.прочитано[i / 64] >> (i % 64) & 1) {
            длина += д.строка(i).size() + 1;
            ++строк;
        }
    н->тело.reserve(длина);
    н->концы.reserve(строк);
    н->номера.reserve(строк);
    for (std::size_t i = 0; i < д.концы.size(); ++i) {
        if (!(д.прочитано[i / 64] >> (i % 64) & 1)) continue;
        if (!н->номера.empty()) н->тело.push_back('\n');
        н->тело += д.строка(i);
        н->концы.push_back(static_cast<std::uint32_t>(н->тело.size()));
        н->номера.push_back(static_cast<std::uint32_t>(i));
    }
    // A page of which nothing was read keeps its number of lines alone.
    if (н->номера.empty()) {
        н->номера.push_back(UINT32_MAX);
        н->концы.push_back(0);
    }
    Страница р;
    р.д_ = std::move(н);
    return р;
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
    return д_ ? д_->тело : пустое;
}

long Страница::Найти(std::string_view s) const {
    if (!д_) return -1;
    const auto& д = *д_;
    for (const auto& п : д.поиски)
        if (п.длина == s.size() && std::memcmp(д.искали.data() + п.от, s.data(), s.size()) == 0) return п.строка;
    const long строка = найти(s);
    // Up to a few dozen texts a page: a scene's markers and its control text.
    if (д.поиски.size() < 32 && s.size() <= 256) {
        д.поиски.push_back({static_cast<std::uint32_t>(д.искали.size()), static_cast<std::uint32_t>(s.size()), строка});
        д.искали += s;
    }
    return строка;
}

long Страница::найти(std::string_view s) const {
    // One search through the body; a match that runs across a line's end is no match in a line.
    const std::string_view т(д_->тело);
    const auto& концы = д_->концы;
    for (std::size_t от = 0; от <= т.size();) {
        const auto p = текст::Найти(т, s, от);
        if (p == std::string_view::npos) return -1;
        const auto i = static_cast<std::size_t>(std::lower_bound(концы.begin(), концы.end(), p) - концы.begin());
        if (p + s.size() <= концы[i]) {
            if (д_->номера.empty()) {
                д_->отметить(i);
                return static_cast<long>(i);
            }
            return д_->номера[i] == UINT32_MAX ? -1 : static_cast<long>(д_->номера[i]);
        }
        от = концы[i] + 1;
    }
    return -1;
}

std::string_view Страница::ПерваяС(std::string_view s) const {
    auto i = Найти(s);
    return i < 0 ? std::string_view{} : (*this)[static_cast<std::size_t>(i)];
}

// Snappy rather than deflate: a few times faster each way on pages of a few KB, for a few
// hundred bytes more a page.
СжатаяСтраница::СжатаяСтраница(const Страница& с) {
    const auto& тело = с.Тело();
    if (тело.empty()) return;
    данные_.resize(snappy::MaxCompressedLength(тело.size()));
    std::size_t длина = 0;
    snappy::RawCompress(тело.data(), тело.size(), данные_.data(), &длина);
    данные_.resize(длина);
    данные_.shrink_to_fit();
    длина_ = static_cast<std::uint32_t>(тело.size());
}

Страница СжатаяСтраница::Открыть() const {
    if (!Есть()) return {};
    std::string тело(длина_, '\0');
    if (!snappy::RawUncompress(данные_.data(), данные_.size(), тело.data())) return {};
    return Страница(std::move(тело));
}

namespace текст {

namespace {
#if defined(__x86_64__)
// Thirty-two places at a time, each tried only where the text's first and last bytes both
// stand: on game pages about twice as fast as the C library's search.
__attribute__((target("avx2"))) std::size_t найтиAvx2(const char* где, std::size_t n, std::string_view что) {
    const std::size_t м = что.size();
    const std::size_t последнее = n - м;  // the last place the text may start
    const __m256i первый = _mm256_set1_epi8(что.front()), конечный = _mm256_set1_epi8(что.back());
    std::size_t i = 0;
    for (; i + 32 <= последнее + 1; i += 32) {
        const __m256i а = _mm256_cmpeq_epi8(первый, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(где + i)));
        const __m256i б = _mm256_cmpeq_epi8(конечный, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(где + i + м - 1)));
        for (auto маска = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(а, б))); маска; маска &= маска - 1) {
            const std::size_t к = i + static_cast<unsigned>(__builtin_ctz(маска));
            if (std::memcmp(где + к + 1, что.data() + 1, м - 2) == 0) return к;
        }
    }
    for (; i <= последнее; ++i)
        if (где[i] == что.front() && std::memcmp(где + i + 1, что.data() + 1, м - 1) == 0) return i;
    return std::string_view::npos;
}
bool естьAvx2() {
    static const bool есть = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return есть;
}
#endif
}  // namespace

std::size_t Найти(std::string_view где, std::string_view что, std::size_t от) {
    if (от > где.size()) return std::string_view::npos;
    if (что.empty()) return от;
    const char* н = где.data() + от;
    const std::size_t n = где.size() - от;
    if (что.size() > n) return std::string_view::npos;
#if defined(__x86_64__)
    if (что.size() >= 2 && естьAvx2()) {
        const auto p = найтиAvx2(н, n, что);
        return p == std::string_view::npos ? p : от + p;
    }
#endif
    const void* p = ::memmem(н, n, что.data(), что.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - где.data()) : std::string_view::npos;
}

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
