// The unreadable pages kept for the operator under pages/ in the working directory: the first
// one per scene and bot per hour, at most 200 files and 50 MB (the oldest go first), each
// readable by the server's user alone and with the account's secrets taken out.
#pragma once
#include "arena/scene_page.hpp"
#include "types/types.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

inline constexpr std::size_t кСтраницХранится = 200;
inline constexpr std::uint64_t кБайтСтраницХранится = 50ull << 20;
inline constexpr std::int64_t кСтраницаРазВЧасМс = 3600 * 1000;

struct СохранённаяСтраница {
    std::string имя;       // the file's name, chosen by the server: "angar-3-20260102-180056.txt"
    std::string код;       // the scene's code
    БотНомер бот = 0;
    std::int64_t мс = 0;   // when it was kept, on the server's clock
    std::uint64_t байт = 0;
};

// The page's text with the given secrets (the session's cookie values, the account's login)
// and the player's numbers taken out wherever they stand, and every form field's value emptied.
std::string БезСекретов(std::string_view тело, const std::vector<std::string>& секреты,
                        const std::vector<std::string>& номера);

// The folder itself, blocking: for the file thread (and the tests).
class ПапкаСтраниц {
public:
    explicit ПапкаСтраниц(std::string каталог) : каталог_(std::move(каталог)) {}
    const std::string& Каталог() const { return каталог_; }
    // The kept pages, oldest first; files not named as the server names them are not its own.
    std::vector<СохранённаяСтраница> Список() const;
    // Writes one page, then drops the oldest until the bounds hold; the pages kept after it.
    Рез<std::vector<СохранённаяСтраница>> Записать(const СохранённаяСтраница& с, std::string_view текст,
                                                 std::size_t файлов = кСтраницХранится,
                                                 std::uint64_t байт = кБайтСтраницХранится) const;
    std::optional<std::string> Прочесть(const std::string& имя) const;

private:
    std::string каталог_;
};

// A kept page's file name: the scene's code, the bot and the local time of the clock.
std::string ИмяСтраницы(std::string_view код, БотНомер бот, std::int64_t мс);
// The parts of a name ИмяСтраницы gave; nothing for any other name.
std::optional<СохранённаяСтраница> РазобратьИмя(std::string_view имя);

class ХранительСтраниц {
public:
    // Reads the folder's list (at the server's start).
    explicit ХранительСтраниц(std::string каталог = "pages");
    // Keeps the page of a scene that did not read, unless this bot's page of the scene was kept
    // less than an hour ago; the write goes to the file thread.
    void Сохранить(ИБот& бот, const ОписаниеСцены& сцена, const Страница& стр);
    // The kept pages, newest first; бот 0 takes every bot, an empty код every scene.
    std::vector<СохранённаяСтраница> Список(БотНомер бот = 0, std::string_view код = {}) const;
    // A kept page's text by its name; nothing for a name that is not of a kept page.
    [[nodiscard]] Задача<std::optional<std::string>> Прочесть(std::string имя);

private:
    // Shared with the writes under way, which may end after the keeper.
    struct Данные {
        std::mutex блок;
        std::vector<СохранённаяСтраница> список;                             // oldest first
        std::map<std::pair<std::string, БотНомер>, std::int64_t> последняя;  // (scene's code, bot) -> ms kept
        Логгер лог{"ХранительСтраниц"};
    };
    std::shared_ptr<ПапкаСтраниц> папка_;
    std::shared_ptr<Данные> д_ = std::make_shared<Данные>();
};

}  // namespace zv
