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

}  // namespace

std::string ДлитРус(std::int64_t мс) { return поЕдиницам(std::max<std::int64_t>(мс, 0) / 1000, 2); }

std::string НазадРус(std::int64_t мс) {
    const auto сек = std::max<std::int64_t>(мс, 0) / 1000;
    // Under an hour one unit is enough: seconds, then whole minutes.
    return поЕдиницам(сек, сек < 3600 ? 1 : 2) + " назад";
}

std::string ПростымиСловами(std::string_view о) {
    if (есть(о, "не приняла логин или пароль"))
        return "Игра не приняла логин или пароль: проверьте пароль аккаунта и смените его на странице бота.";
    if (есть(о, "не UTF-8 или содержит управляющие символы"))
        return "В логине или пароле недопустимые символы: исправьте их и добавьте бота снова.";
    if (есть(о, "Хранилище"))
        return "Хранилище сервера не приняло запись: проверьте место на диске; подробности в журнале сервера.";
    if (есть(о, "бот не в игре"))
        return "Бот сейчас не в игре: он войдёт снова сам.";
    if (есть(о, "context canceled"))
        return "Бот остановлен, его запрос прерван.";
    if (есть(о, "code=5") || есть(о, "при выполнении GET-запроса") || есть(о, "при получении главной страницы") ||
        есть(о, "Timeout") || есть(о, "timed out") || есть(о, "connect") || есть(о, "resolve") || есть(о, "SSL"))
        return "Игровой сайт не отвечает: бот попробует снова сам, а если так долго, проверьте сайт игры.";
    if (есть(о, "пустое тело"))
        return "Игра прислала пустую страницу: бот попробует снова сам.";
    if (есть(о, "code=4"))
        return "Игра не отдала страницу: бот попробует снова сам; если так у многих ботов, игра могла измениться.";
    if (есть(о, "нет формы входа") || есть(о, "после входа не ангар") || есть(о, "нет href") ||
        есть(о, "нет action"))
        return "Страница входа в игру не такая, как ожидалось: бот попробует снова позже; если так у многих ботов, "
               "игра могла изменить свои страницы.";
    return "Что-то пошло не так: подробности ниже и в журнале сервера.";
}

}  // namespace zv
