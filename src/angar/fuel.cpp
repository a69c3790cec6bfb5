/*
 * Keeps a running estimate of the hangar's fuel in one stat parameter with two writers: a
 * repeating task that adds one, and Обновить(), which overwrites the value with the number parsed
 * from the hangar's current lines. A successful reading thus corrects any drift, while a failed
 * one leaves the estimate counting on. The scene description is built from the same two strings
 * the parser uses, so they must change together.
 */
#include "angar/fuel.hpp"

#include "arena/number.hpp"

namespace zv {
namespace {

constexpr std::string_view кСтрока = "<img title=\"Топливо\" ";
constexpr std::string_view кРазрез = "<img title=\"Топливо\" alt=\"Топливо\" src=\"/images/icons/fuel.png?2\"/> ";

}  // namespace

МеткаСцены МеткаТоплива() {
    return МеткаНужна("топливо", std::string(кСтрока), МеткаСцены::Вид::число, std::string(кРазрез));
}

Топливо::Топливо(ИАнгар* ангар, ИСтатПарам топливо)
    : ангар_(ангар), топливо_(std::move(топливо)), кнтБота_(ангар->Бот().Контекст()) {}

Рез<std::unique_ptr<Топливо>> НовТопливо(ИАнгар* ангар) {
    if (!ангар) return Ош("NewFuel(): IAngar == nil");
    auto п = НовСтатПарам("fuel");
    if (!п) return Ош("NewFuel(): при создании стат топливо, ош=\n\t{}", п.error().текст);
    return std::make_unique<Топливо>(ангар, std::move(*п));
}

// Ends with the bot rather than never, so a stopped bot leaves nothing behind.
void Топливо::Пуск(std::shared_ptr<void> держать) {
    // The lambda captures a raw this, so держать has to own this object or whatever owns it.
    Повторять(кнтБота_, 15s, [this, держать = std::move(держать)] { return прибавить(); });
}

Задача<std::optional<Длит>> Топливо::прибавить() {
    топливо_->Уст(топливо_->Получ() + 1);
    co_return 15s;
}

void Топливо::Обновить() {
    const auto с = ангар_->СписПолучить();
    const std::string_view строка = с.ПерваяС(кСтрока);
    // Split at the marker: the value is the second of exactly two parts.
    auto p = строка.find(кРазрез);
    // Both a missing marker and a repeated one are refused, and the stored figure stays untouched.
    if (p == std::string_view::npos || строка.find(кРазрез, p + кРазрез.size()) != std::string_view::npos) {
        Плог("ERRO Топливо.Обновить(): {}, при поиске строки топлива, стр=\n\t{}\n", Кав(ангар_->Бот().Имя()),
             строка);
        return;
    }
    const auto знач = строка.substr(p + кРазрез.size());
    if (знач.empty()) {
        Плог("ERRO Топливо.Обновить(): {}, пустое значение в строке тплива, стр=\n\t{}\n",
             Кав(ангар_->Бот().Имя()), строка);
        return;
    }
    if (auto ч = ПрочестьЧисло(знач)) топливо_->Уст(ч.знач);
}

}  // namespace zv
