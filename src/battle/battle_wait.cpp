#include "battle/battle_wait.hpp"

#include "battle/battleon.hpp"
#include "battle/battle_page.hpp"
#include "net/arena_net.hpp"

namespace zv {
namespace {

constexpr std::string_view кДоНачала = "<span>до начала ";
constexpr std::string_view кДоСкобки = " (";
constexpr Длит кПовтор = 1s;

}  // namespace

МеткаСцены МеткаДоНачала() {
    auto м = МеткаЕсли("до начала боя", std::string(кДоНачала), МеткаСцены::Вид::время, std::string(кДоНачала),
                       std::string(кДоСкобки));
    м.доЕсли = true;
    return м;
}

// Byte-wise comparisons of the fields, the first that holds decides.
std::optional<Длит> ПаузаОжидания(std::string_view время) {
    const auto p = время.find(':');
    if (p == std::string_view::npos) return std::nullopt;
    const auto часы = время.substr(0, p);
    auto минуты = время.substr(p + 1);
    минуты = минуты.substr(0, минуты.find(':'));
    if (часы > "00") return 1h;
    if (минуты > "10") return 10min;
    if (минуты > "01") return 1min;
    if (время > "00:00:05" && время < "00:00:59") return 5s;
    return 1s;
}

СхваткаОжидание::СхваткаОжидание(ИБот* бот)
    : Арена(бот, ОписаниеБоя("Ожидание сражения")), бот_(бот),
      сеть_(НовАренаСеть(this, Настр().игра + "/pve")) {}

std::unique_ptr<СхваткаОжидание> НовСражениеОжидание(ИБот* бот) { return std::make_unique<СхваткаОжидание>(бот); }

Задача<bool> СхваткаОжидание::обновить() {
    auto стр = co_await сеть_->Get(Настр().игра + "/pve");
    if (!стр) {
        Плог("ERRO СхваткаОжидание.ждать(): при выполнении запроса, err=\n\t{}\n", стр.error().текст);
        co_return false;
    }
    // Another page (a lapsed session, an error page) says nothing about the start either.
    if (auto р = СтрОбновить(std::move(*стр)); !р) {
        Плог("ERRO СхваткаОжидание.ждать(): при обновлении строк, err=\n\t{}\n", р.error().текст);
        co_return false;
    }
    co_return true;
}

std::string СхваткаОжидание::прочесть() {
    std::string_view время;
    if (!текст::Вырезать(СписПолучить().ПерваяС(кДоНачала), кДоНачала, "", время)) return {};
    время = время.substr(0, время.find(кДоСкобки));
    if (!ОбратВремяУст(std::string(время))) return {};
    return std::string(время);
}

Задача<std::string> СхваткаОжидание::ждать() {
    (void)co_await обновить();
    co_return прочесть();
}

Задача<std::optional<Длит>> СхваткаОжидание::Взгляд() {
    пропущен_ = false;
    // Without a battle page nothing is known of the start: look again in a second.
    const bool есть = co_await обновить();
    if (!есть) co_return кПовтор;
    const auto время = прочесть();
    // Each look fetches the page anew: it need not stay through the pause.
    СтрОтпустить();
    if (время.empty()) co_return std::nullopt;
    if (const auto до = ВремяОстат().ПолучМилСек(); !бот_->ИграетВ(Часы::СейчасМс() + до)) {
        Плог("СхваткаОжидание.Взгляд(): бой через {} начнётся вне часов игры бота {}: пропущен\n",
             ДлитТекстМс(до), Кав(бот_->Имя()));
        пропущен_ = true;
        co_return Длит(до) + СражениеДействие::кЛимит;
    }
    // A countdown without its minutes field cannot be paced: the fight comes next.
    co_return ПаузаОжидания(время);
}

Задача<void> СхваткаОжидание::Ожидать() {
    const auto кнт = бот_->Контекст();
    while (!кнт.Завершён()) {
        const auto пауза = co_await Взгляд();
        if (!пауза) co_return;
        (void)co_await Ждать(кнт, *пауза);
        if (пропущен_) co_return;
    }
}

}  // namespace zv
