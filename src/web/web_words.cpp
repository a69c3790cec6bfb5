#include "web/web_words.hpp"

#include <fmt/format.h>

#include <array>

namespace zv {
namespace {

struct Единица {
    std::int64_t сек;
    const char* слово;
};
constexpr std::array<Единица, 4> кЕдиницы{{{86400, "д"}, {3600, "ч"}, {60, "мин"}, {1, "с"}}};

// The units from the first that is not zero, at most сколько of them; zeros after the first
// are left out ("2 ч", not "2 ч 0 мин").
std::string поЕдиницам(std::int64_t сек, std::size_t сколько) {
    std::string т;
    std::size_t взято = 0;
    for (std::size_t i = 0; i < кЕдиницы.size() && взято < сколько; ++i) {
        const auto n = сек / кЕдиницы[i].сек;
        if (n == 0 && взято == 0) continue;
        if (взято > 0) ++взято;  // a zero after the first still takes its place
        else взято = 1;
        сек -= n * кЕдиницы[i].сек;
        if (n == 0) continue;
        if (!т.empty()) т += ' ';
        т += fmt::format("{} {}", n, кЕдиницы[i].слово);
    }
    return т.empty() ? "0 с" : т;
}

bool есть(std::string_view т, std::string_view что) { return т.find(что) != std::string_view::npos; }

// The sentences by the texts of the chain they stand for ("|" between alternatives), the
// first that matches.
struct Толкование {
    std::string_view признаки;
    std::string_view слова;
};
const Толкование кТолкования[] = {
    {"не приняла логин или пароль",
     "Игра не приняла логин или пароль: проверьте пароль аккаунта и смените его на странице бота."},
    {"не UTF-8 или содержит управляющие символы",
     "В логине или пароле недопустимые символы: исправьте их и попробуйте снова."},
    {"пароль пустой", "Пароль пустой: введите новый пароль и попробуйте снова."},
    {"длиннее", "Логин или пароль длиннее 256 байт: такого в игре не бывает, проверьте, что вставлено."},
    {"not found in store|не найден",
     "Запись бота не найдена в хранилище: обновите список; подробности в журнале сервера."},
    {"Хранилище", "Хранилище сервера не приняло запись: проверьте место на диске; подробности в журнале сервера."},
    {"бот не в игре", "Бот сейчас не в игре: он войдёт снова сам."},
    {"context canceled", "Бот остановлен, его запрос прерван."},
    {"code=5|при выполнении GET-запроса|при получении главной страницы|Timeout|timed out|connect|resolve|SSL",
     "Игровой сайт не отвечает: бот попробует снова сам, а если так долго, проверьте сайт игры."},
    {"пустое тело", "Игра прислала пустую страницу: бот попробует снова сам."},
    {"code=4", "Игра не отдала страницу: бот попробует снова сам; если так у многих ботов, игра могла измениться."},
    {"нет формы входа|после входа не ангар|нет href|нет action",
     "Страница входа в игру не такая, как ожидалось: бот попробует снова позже; если так у многих ботов, игра могла "
     "изменить свои страницы."},
};

}  // namespace

std::string ДлитРус(std::int64_t мс) { return поЕдиницам(std::max<std::int64_t>(мс, 0) / 1000, 2); }

std::string НазадРус(std::int64_t мс) {
    const auto сек = std::max<std::int64_t>(мс, 0) / 1000;
    // Under an hour one unit is enough: seconds, then whole minutes.
    return поЕдиницам(сек, сек < 3600 ? 1 : 2) + " назад";
}

std::string ПростымиСловами(std::string_view о) {
    for (const auto& т : кТолкования)
        for (std::string_view п = т.признаки; !п.empty();) {
            const auto конец = std::min(п.find('|'), п.size());
            if (есть(о, п.substr(0, конец))) return std::string(т.слова);
            п.remove_prefix(std::min(конец + 1, п.size()));
        }
    return "Что-то пошло не так: подробности ниже и в журнале сервера.";
}

}  // namespace zv
