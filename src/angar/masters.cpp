#include "angar/masters.hpp"

#include "net/arena_net.hpp"

namespace zv {
namespace {

constexpr std::string_view кОбновление = "Обновление через: ";
constexpr std::string_view кДоСкобки = " (";
// Between passes 10 s, then the countdown's signal. An ended countdown (its scene's context
// ended) ends the loop as the bot's end does, so it never spins.
constexpr ПаузаСцены кПауза{10s, ПаузаСцены::Затем::сигнал};

}  // namespace

const ОписаниеСцены& ОписаниеБитвыМастеров() {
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
    оставить();
    ПовторятьСцену(кнтБота_, ВремяОстат(), кПауза, [сам = shared_from_this()] { return сам->проход(); });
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
    время = время.substr(0, время.find(кДоСкобки));
    if (auto р = ОбратВремяУст(Время(время)); !р)
        Плог("WARN BatMas.findTimeCount(): при установке времени ожидания битвы мастеров({})\n\terr={}\n", время,
             р.error().текст);
}

Задача<void> БитваМастеров::upBattle() { co_await сеть_->Обновить(); }

Задача<std::optional<ПаузаСцены>> БитваМастеров::проход() {
    co_await goBatMas();
    оставить();
    co_return кПауза;
}

// The next pass reads this page's time line alone, before it fetches the next page: that line
// is what is kept of it.
void БитваМастеров::оставить() {
    (void)СписПолучить().Найти(кОбновление);
    СтрОставить();
}

}  // namespace zv
