/*
 * Follows the scene's countdown by alternating two steps: goBatMas() takes the countdown from the
 * lines already held, then fetches the page anew. Run() does one such pass before it starts the
 * background task, which then waits for the countdown's signal before each further pass. Because
 * parsing comes before fetching, a freshly loaded page is read for its countdown only on the next
 * pass.
 */
#include "angar/masters.hpp"

#include "net/arena_net.hpp"
#include "runtime/sync.hpp"

namespace zv {
namespace {

constexpr std::string_view кОбновление = "Обновление через: ";
constexpr std::string_view кДоСкобки = " (";

}  // namespace

const ОписаниеСцены& ОписаниеБитвыМастеров() {
    // Built once on first use; the constructor calls this function twice and gets the same object.
    static const ОписаниеСцены о = [] {
        ОписаниеСцены о{.имя = "Битва мастеров", .код = "pvp", .путь = "/pvp", .контроль = "/> Битва мастеров <"};
        auto м = МеткаНужна("обновление через", std::string(кОбновление), МеткаСцены::Вид::время,
                            std::string(кОбновление), std::string(кДоСкобки));
        м.доЕсли = true;
        о.метки = {std::move(м)};
        return о;
    }();
    return о;
}

БитваМастеров::БитваМастеров(ИБот* бот)
    : Арена(бот, ОписаниеБитвыМастеров()), сеть_(НовАренаСеть(this, Настр().игра + ОписаниеБитвыМастеров().путь)),
      кнтБота_(бот->Контекст()) {}

std::shared_ptr<БитваМастеров> НовБитваМастеров(ИБот* бот) {
    Логгер лог("БитваМастеров");
    лог.Инфо("НовБитваМастеров()\n");
    лог.Проверить(бот != nullptr, "НовБитваМастеров(): ИБот == nil\n");
    return std::make_shared<БитваМастеров>(бот);
}

Задача<Рез<>> БитваМастеров::Run() {
    co_await goBatMas();
    Запустить(пуск(shared_from_this()));
    co_return Рез<>{};
}

Задача<void> БитваМастеров::goBatMas() {
    findTimeCount();
    co_await upBattle();
}

void БитваМастеров::findTimeCount() {
    const auto строки = СписПолучить();
    std::string_view время;
    if (!текст::Вырезать(строки.ПерваяС(кОбновление), кОбновление, "", время)) return;
    // Without the bracket find() gives npos and substr() keeps the whole rest, in line with доЕсли
    // in the description.
    время = время.substr(0, время.find(кДоСкобки));
    if (auto р = ОбратВремяУст(Время(время)); !р)
        Плог("WARN BatMas.findTimeCount(): при установке времени ожидания битвы мастеров({})\n\terr={}\n", время,
             р.error().текст);
}

Задача<void> БитваМастеров::upBattle() { co_await сеть_->Обновить(); }

// Holds the scene while it runs. A closed signal queue (the scene's countdown has ended) ends
// the task as the bot's end does, so it never spins.
Задача<void> БитваМастеров::пуск(std::shared_ptr<БитваМастеров> сам) {
    for (;;) {
        // Keeps the passes at least 10 seconds apart, even when a signal is already waiting.
        const bool дождался = co_await Ждать(кнтБота_, 10s);
        if (!дождался) co_return;
        const auto сигнал = co_await ВремяОстат().КаналСиг().Принять(кнтБота_);
        if (!сигнал) co_return;
        co_await goBatMas();
    }
}

}  // namespace zv
