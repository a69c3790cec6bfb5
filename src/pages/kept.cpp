/*
 * Strips account data out of fetched game pages and keeps the result as text files, whose names
 * carry the scene's code, the bot and the local time. Сохранить lets through one page per code and
 * bot in each interval, masks it at once and leaves the writing to a coroutine. The folder is the
 * lasting record: its file names are parsed back at the start and after a write to rebuild the
 * list in memory. That list and the times of the last pages are shared under д_->блок, which is
 * released before any wait on a file.
 */
#include "pages/kept.hpp"

#include "runtime/files.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view кСкрыто = "***";
constexpr std::size_t кКратчайшийСекрет = 3;  // a shorter text cannot be told from the page's own

bool цифра(char c) { return c >= '0' && c <= '9'; }
char малая(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// с must already be in small letters, as only the page's side is folded.
bool начинаетсяБезРегистра(std::string_view т, std::size_t p, std::string_view с) {
    if (p + с.size() > т.size()) return false;
    for (std::size_t i = 0; i < с.size(); ++i)
        if (малая(т[p + i]) != с[i]) return false;
    return true;
}

void заменитьВсе(std::string& т, std::string_view что, std::string_view на) {
    // An empty что would match at every position and the loop would not end. The search resumes
    // past the inserted text, so a replacement is not replaced again.
    if (что.empty()) return;
    for (auto p = т.find(что); p != std::string::npos; p = т.find(что, p + на.size())) т.replace(p, что.size(), на);
}

// A number wherever it stands as a whole number (no digit just before or after it).
void заменитьЧисло(std::string& т, std::string_view ч) {
    if (ч.empty()) return;
    // With 100 as the number, "100 1001" becomes "*** 1001": the second match has a digit after it
    // and is left alone.
    for (auto p = т.find(ч); p != std::string::npos; p = т.find(ч, p + 1)) {
        const bool до = p > 0 && цифра(т[p - 1]);
        const bool после = p + ч.size() < т.size() && цифра(т[p + ч.size()]);
        if (до || после) continue;
        т.replace(p, ч.size(), кСкрыто);
    }
}

// The numbers after the page's links to the player's own pages ("power/10001", "pimp/10001").
void номераСтраницы(std::string_view т, std::vector<std::string>& номера) {
    for (std::string_view м : {"power/", "pimp/"})
        for (auto p = т.find(м); p != std::string_view::npos; p = т.find(м, p + 1)) {
            auto к = p + м.size();
            while (к < т.size() && цифра(т[к])) ++к;
            if (к > p + м.size()) номера.emplace_back(т.substr(p + м.size(), к - p - м.size()));
        }
}

// The session's id where a page carries it in its links (";jsessionid=...").
void безСессииВСсылках(std::string& т) {
    constexpr std::string_view м = "jsessionid=";
    // The inner search returns the next marker at or after p, in either letter case.
    // ";jsessionid=AB12?x=1" becomes ";jsessionid=***?x=1": the value runs up to the first
    // delimiter, and p then moves past the mask, so the same marker is not found again.
    for (std::size_t p = 0; (p = [&] {
             for (std::size_t i = p; i + м.size() <= т.size(); ++i)
                 if (начинаетсяБезРегистра(т, i, м)) return i;
             return std::string::npos;
         }()) != std::string::npos;) {
        const auto нач = p + м.size();
        auto к = нач;
        while (к < т.size() && std::string_view("?&#\"' >/;\n\r\t").find(т[к]) == std::string_view::npos) ++к;
        т.replace(нач, к - нач, кСкрыто);
        p = нач + кСкрыто.size();
    }
}

// Every value="..." inside a tag, and every textarea's text, emptied.
void безЗначенийПолей(std::string& т) {
    for (std::size_t p = 0; (p = т.find('<', p)) != std::string::npos; ++p) {
        const auto конец = т.find('>', p);
        if (конец == std::string::npos) break;
        for (std::size_t i = p + 1; i < конец; ++i) {
            if (!std::isspace(static_cast<unsigned char>(т[i - 1])) || !начинаетсяБезРегистра(т, i, "value")) continue;
            auto к = i + 5;
            while (к < конец && std::isspace(static_cast<unsigned char>(т[к]))) ++к;
            if (к >= конец || т[к] != '=') continue;
            ++к;
            while (к < конец && std::isspace(static_cast<unsigned char>(т[к]))) ++к;
            std::size_t нач = к, кон = к;
            if (к < т.size() && (т[к] == '"' || т[к] == '\'')) {
                // The closing quote is sought in the whole text, not just up to конец, because a
                // '>' inside the quoted value makes конец fall short of the tag's real end.
                const auto закр = т.find(т[к], к + 1);
                if (закр == std::string::npos) break;
                нач = к + 1;
                кон = закр;
            } else {
                while (кон < конец && !std::isspace(static_cast<unsigned char>(т[кон]))) ++кон;
            }
            т.erase(нач, кон - нач);
            // A quoted value keeps its own quotes. An unquoted one leaves nothing behind, so
            // value=abc is given a pair and becomes value="".
            if (нач == к) т.insert(нач, "\"\"");
            break;  // the tag changed length: look for its end again from the next '<'
        }
        if (начинаетсяБезРегистра(т, p, "<textarea")) {
            const auto от = т.find('>', p);
            std::size_t до = std::string::npos;
            for (std::size_t i = от; от != std::string::npos && i < т.size(); ++i)
                if (начинаетсяБезРегистра(т, i, "</textarea")) {
                    до = i;
                    break;
                }
            if (от != std::string::npos && до != std::string::npos) т.erase(от + 1, до - от - 1);
        }
    }
}

std::string местноеВремя(std::int64_t мс) {
    std::time_t с = мс / 1000;
    std::tm tm{};
    localtime_r(&с, &tm);
    char буф[32];
    return std::string(буф, std::strftime(буф, sizeof буф, "%Y%m%d-%H%M%S", &tm));
}

}  // namespace

std::string БезСекретов(std::string_view тело, const std::vector<std::string>& секреты,
                        const std::vector<std::string>& номера) {
    std::string т(тело);
    безСессииВСсылках(т);
    for (const auto& с : секреты)
        if (с.size() >= кКратчайшийСекрет) заменитьВсе(т, с, кСкрыто);
    std::vector<std::string> все = номера;
    // Read from the untouched тело, since the masking of a secret may already have changed a link
    // in т.
    номераСтраницы(тело, все);
    for (const auto& н : все) заменитьЧисло(т, н);
    безЗначенийПолей(т);
    return т;
}

std::string ИмяСтраницы(std::string_view код, БотНомер бот, std::int64_t мс) {
    return fmt::format("{}-{}-{}.txt", код, бот, местноеВремя(мс));
}

// The inverse of ИмяСтраницы, to the second: "abc-7-20240131-090507.txt" gives code abc and bot 7.
// Before the suffix the checks admit small letters, digits and hyphens alone, so a name that
// passes has no path separator in it; ПапкаСтраниц::Прочесть relies on that when it joins the name
// to the folder.
std::optional<СохранённаяСтраница> РазобратьИмя(std::string_view имя) {
    // код-бот-ГГГГММДД-ччммсс.txt, the code in small latin letters
    if (!имя.ends_with(".txt")) return std::nullopt;
    const auto тело = имя.substr(0, имя.size() - 4);
    const auto п1 = тело.find('-');
    if (п1 == std::string_view::npos || п1 == 0) return std::nullopt;
    const auto код = тело.substr(0, п1);
    if (!std::all_of(код.begin(), код.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return std::nullopt;
    const auto п2 = тело.find('-', п1 + 1);
    if (п2 == std::string_view::npos) return std::nullopt;
    const auto бот = тело.substr(п1 + 1, п2 - п1 - 1);
    const auto время = тело.substr(п2 + 1);
    auto всеЦифры = [](std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), цифра); };
    if (!всеЦифры(бот) || бот.size() > 9 || время.size() != 15 || время[8] != '-' || !всеЦифры(время.substr(0, 8)) ||
        !всеЦифры(время.substr(9)))
        return std::nullopt;
    std::tm tm{};
    auto ч = [&](std::size_t от, std::size_t n) { return std::stoi(std::string(время.substr(от, n))); };
    tm.tm_year = ч(0, 4) - 1900;
    tm.tm_mon = ч(4, 2) - 1;
    tm.tm_mday = ч(6, 2);
    tm.tm_hour = ч(9, 2);
    tm.tm_min = ч(11, 2);
    tm.tm_sec = ч(13, 2);
    // The name does not say whether summer time was on; -1 has mktime work it out from the date.
    tm.tm_isdst = -1;
    const std::time_t с = std::mktime(&tm);
    if (с == static_cast<std::time_t>(-1)) return std::nullopt;
    return СохранённаяСтраница{.имя = std::string(имя),
                               .код = std::string(код),
                               .бот = static_cast<БотНомер>(std::stoll(std::string(бот))),
                               .мс = static_cast<std::int64_t>(с) * 1000};
}

// Oldest first, the order in which Записать prunes. A folder that cannot be opened gives an empty
// list; files with other names are passed over, so they are neither counted nor removed.
std::vector<СохранённаяСтраница> ПапкаСтраниц::Список() const {
    std::vector<СохранённаяСтраница> р;
    std::error_code ec;
    for (fs::directory_iterator it(каталог_, ec), конец; !ec && it != конец; it.increment(ec)) {
        // is_regular_file follows links, so a link to a file needs its own test to be left out.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        auto с = РазобратьИмя(it->path().filename().string());
        if (!с) continue;
        с->байт = static_cast<std::uint64_t>(it->file_size(ec));
        р.push_back(std::move(*с));
    }
    std::sort(р.begin(), р.end(), [](const auto& а, const auto& б) { return std::tie(а.мс, а.имя) < std::tie(б.мс, б.имя); });
    return р;
}

Рез<std::vector<СохранённаяСтраница>> ПапкаСтраниц::Записать(const СохранённаяСтраница& с, std::string_view текст,
                                                           std::size_t файлов, std::uint64_t байт) const {
    if (auto р = ЗаписатьЗакрытыйФайл(каталог_, каталог_ + "/" + с.имя, текст); !р)
        return Ош("ПапкаСтраниц.Записать(): {}", р.error().текст);
    auto список = Список();
    std::uint64_t всего = 0;
    for (const auto& к : список) всего += к.байт;
    // The oldest go first; the page just kept stays.
    std::size_t i = 0;
    // With файлов = 3 and five pages, the count alone removes two: at i = 2 it is 5 - 2 = 3, no
    // longer above the limit. The test i + 1 < size keeps the last page even when it alone exceeds
    // байт.
    while (i + 1 < список.size() && (список.size() - i > файлов || всего > байт)) {
        std::error_code ec;
        fs::remove(fs::path(каталог_) / список[i].имя, ec);
        всего -= список[i].байт;
        ++i;
    }
    список.erase(список.begin(), список.begin() + static_cast<std::ptrdiff_t>(i));
    return список;
}

std::optional<std::string> ПапкаСтраниц::Прочесть(const std::string& имя) const {
    if (!РазобратьИмя(имя)) return std::nullopt;
    std::ifstream ф(fs::path(каталог_) / имя, std::ios::binary);
    if (!ф) return std::nullopt;
    std::ostringstream с;
    с << ф.rdbuf();
    return с.str();
}

ХранительСтраниц::ХранительСтраниц(std::string каталог) : папка_(std::make_shared<ПапкаСтраниц>(std::move(каталог))) {
    // Once, at the start: the folder holds at most 200 names.
    д_->список = папка_->Список();
    // Carries the interval over a restart: the newest page kept for a code and bot counts as its
    // last. Names hold whole seconds, so the restored time can be up to 999 ms early.
    for (const auto& с : д_->список) {
        // The scenes of "/pve" share one code: their hour is one.
        auto& п = д_->последняя[{с.код, с.бот}];
        п = std::max(п, с.мс);
    }
}

namespace {

// Warning: a plain coroutine, not a lambda: GCC 12 mishandles a lambda coroutine's captures.
template <class Д>
Задача<void> записатьСтраницу(std::shared_ptr<Д> д, std::shared_ptr<ПапкаСтраниц> папка, СохранённаяСтраница с,
                              std::string текст) {
    // The arguments live in the coroutine's frame, so д and папка stay alive even if the
    // ХранительСтраниц is gone before the write ends.
    Рез<std::vector<СохранённаяСтраница>> итог;
    co_await НаФайловомПотоке([&] { итог = папка->Записать(с, текст); });
    if (!итог) {
        д->лог.Ошибка("ХранительСтраниц.Сохранить(): {}\n", итог.error().текст);
        co_return;
    }
    д->лог.Инфо("ХранительСтраниц.Сохранить(): {}/{}\n", папка->Каталог(), с.имя);
    std::lock_guard з(д->блок);
    д->список = std::move(*итог);
}

}  // namespace

void ХранительСтраниц::Сохранить(ИБот& бот, const ОписаниеСцены& сцена, const Страница& стр) {
    const auto сейчас = Часы::СейчасМс();
    {
        std::lock_guard з(д_->блок);
        // The time is claimed under the lock before anything is written, so a second call for the
        // same code and bot returns early even while the first page is still on its way to the
        // disk. A write that fails still uses up the interval.
        auto [it, новая] = д_->последняя.try_emplace({сцена.код, бот.Номер()}, сейчас);
        if (!новая) {
            if (сейчас - it->second < кСтраницаРазВЧасМс) return;
            it->second = сейчас;
        }
    }
    std::vector<std::string> секреты{бот.Имя()};
    for (auto& к : бот.Сеть().Куки().Получ()) секреты.push_back(std::move(к.знач));
    std::vector<std::string> номера;
    if (auto н = бот.Ангар().НомерИгрока(); !н.empty()) номера.push_back(std::move(н));
    СохранённаяСтраница с{.имя = ИмяСтраницы(сцена.код, бот.Номер(), сейчас), .код = сцена.код, .бот = бот.Номер(),
                          .мс = сейчас};
    // The masking runs before the coroutine starts: the bot and the page are read only during this
    // call, and the unmasked text does not reach the file thread.
    Запустить(записатьСтраницу(д_, папка_, std::move(с), БезСекретов(стр.Тело(), секреты, номера)));
}

// Newest first, by walking the list from its end; бот 0 and an empty код each mean no filter.
std::vector<СохранённаяСтраница> ХранительСтраниц::Список(БотНомер бот, std::string_view код) const {
    std::lock_guard з(д_->блок);
    std::vector<СохранённаяСтраница> р;
    for (auto it = д_->список.rbegin(); it != д_->список.rend(); ++it)
        if ((бот == 0 || it->бот == бот) && (код.empty() || it->код == код)) р.push_back(*it);
    return р;
}

Задача<std::optional<std::string>> ХранительСтраниц::Прочесть(std::string имя) {
    {
        std::lock_guard з(д_->блок);
        // Only a name in the list is looked for on disk. The lock ends with this block, so the
        // file may be pruned before it is read, which also gives nullopt.
        if (std::none_of(д_->список.begin(), д_->список.end(), [&](const auto& с) { return с.имя == имя; }))
            co_return std::nullopt;
    }
    std::optional<std::string> текст;
    co_await НаФайловомПотоке([&] { текст = папка_->Прочесть(имя); });
    co_return текст;
}

}  // namespace zv
