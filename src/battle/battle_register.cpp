/*
 * Registers for a battle by following the call-to-arms link of "/pve", with a second's pause
 * before each try, until an answer no longer has the button on its expected row. While the button
 * is still there, its link is used for the next try. The scene's marker and the loop share the row
 * number and the cutting marks.
 */
#include "battle/battle_register.hpp"

#include "battle/battle_page.hpp"
#include "net/arena_net.hpp"

namespace zv {
namespace {

constexpr std::string_view кПервая = "/pve?0-1.ILinkListener-currentOverview-apply";
constexpr std::string_view кКнопка = "ILinkListener-currentOverview-apply";
// Counted from zero, so a page needs at least 114 lines to have this row.
constexpr std::size_t кСтрокаКнопки = 113;
constexpr std::string_view кКнопкаНачало = "<a class=\"simple-but border\" href=\"";
constexpr std::string_view кКнопкаКонец =
    ".ILinkListener-currentOverview-apply\"><span><span>Взвод, подъем! В атаку!</span></span></a>";
constexpr Длит кПауза = 1s;

}  // namespace

std::vector<МеткаСцены> МеткиРегистрации() {
    auto кнопка = МеткаЕсли("кнопка «в атаку»", std::string(кКнопка), МеткаСцены::Вид::ссылка,
                            std::string(кКнопкаНачало), std::string(кКнопкаКонец));
    кнопка.обрезка = true;
    кнопка.строка = кСтрокаКнопки;
    return {кнопка};
}

СхваткаРегистрация::СхваткаРегистрация(ИБот* бот)
    : Арена(бот, ОписаниеБоя("Сражение")), бот_(бот), сеть_(НовАренаСеть(this, Настр().игра + "/pve")) {}

std::unique_ptr<СхваткаРегистрация> НовСражениеРегистрация(ИБот* бот) {
    return std::make_unique<СхваткаРегистрация>(бот);
}

Задача<void> СхваткаРегистрация::Зарегистрироваться() {
    const auto кнт = бот_->Контекст();
    // No page has been read yet, so the first try uses a fixed link.
    std::string ссылка = Настр().игра + std::string(кПервая);
    for (;;) {
        const bool проспал = co_await Ждать(кнт, кПауза);
        if (!проспал) co_return;  // the bot has stopped: nothing more is sent
        Страница стр;
        auto ответ = co_await сеть_->Get(ссылка);
        if (!ответ)
            Плог("ERRO СражениеРегистрация.Зарегистрироваться(): при выполнении GET-команды на подъём в атаку, "
                 "err=\n\t{}\n",
                 ответ.error().текст);
        else
            стр = std::move(*ответ);
        // A failed request ends here too, since стр is then empty. The same link is tried again
        // after the pause.
        if (стр.size() <= кСтрокаКнопки) continue;
        const auto строка = стр[кСтрокаКнопки];
        if (строка.find(кКнопка) == std::string_view::npos) {
            // A page the scene refuses is only logged; the missing button alone decides that
            // registration is done.
            if (auto р = СтрОбновить(std::move(стр)); !р)
                Плог("СражениеРегистрация.Зарегистрироваться(): при обновлении lstBattle, err=\n\t{}\n",
                     р.error().текст);
            co_return;
        }
        Плог("СражениеРегистрация.Зарегистрироваться(): регистрация не прошла\n");
        // The button's own link, as the page offers it now.
        ссылка = Настр().игра + "/" + std::string(текст::Обрезать(строка, кКнопкаНачало, кКнопкаКонец)) + "." +
                 std::string(кКнопка);
    }
}

}  // namespace zv
