// The scene base: context, state, page lines, and the operations every scene forwards.
#include "arena/arena.hpp"

#include "net/web_worker.hpp"

#include <mutex>

namespace zv {

// ---- State ----

std::string АренаСостояние::РаботаИмя() const {
    std::shared_lock з(block_);
    return работаИмя_;
}
void АренаСостояние::РаботаИмяУст(std::string имя) {
    std::unique_lock з(block_);
    работаИмя_ = std::move(имя);
}
АренаРежимНомер АренаСостояние::РежимНомер() const {
    std::shared_lock з(block_);
    return режимНомер_;
}
std::string АренаСостояние::Состояние() const {
    std::shared_lock з(block_);
    return состояниеИмя_;
}
void АренаСостояние::СостояниеУст(std::string имя) {
    std::unique_lock з(block_);
    состояниеИмя_ = std::move(имя);
}

// ---- Context ----

namespace {

// The checks come before the bot is touched for its context.
ИБот* проверенныйБот(const Логгер& лог, ИБот* бот, const std::string& имя) {
    лог.Инфо("НовАренаКонтекст() {}\n", имя);
    лог.Проверить(бот != nullptr, "НовАренаКонтекст(): ИБот==nil");
    лог.Проверить(!имя.empty(), "НовАренаКонтекст(): сценаИмя не задано");
    return бот;
}

}  // namespace

АренаКонтекст::АренаКонтекст(ИБот* бот, std::string имя)
    : лог_("АренаКонтекст " + имя), бот_(проверенныйБот(лог_, бот, имя)), аренаИмя_(std::move(имя)),
      кнт_(бот_->Контекст().Дочерний()), вЛог_(НовВебЛог(true)) {}

// ---- Page lines ----

АренаСтроки::АренаСтроки(std::string strControl) : strControl_(std::move(strControl)) {
    Логгер лог("АренаСтроки");
    лог.Отладка("НовАренаСтроки(): strControl={}", Кав(strControl_));
    лог.Проверить(!strControl_.empty(), "НовАренаСтроки(): strControl is empty");
}

Страница АренаСтроки::Get() const {
    std::shared_lock з(block_);
    return val_;
}

Рез<> АренаСтроки::Set(const Страница* строки) {
    std::unique_lock з(block_);
    if (!строки || !строки->Есть()) return Ош("АренаСтроки.Set(): lstString is nil");
    if (!строки->ЕстьСтрокаС(strControl_)) {
        // Name the page that came instead: its title, or its last line when it has none.
        auto i = строки->Найти("<title>");
        std::string_view стр = i >= 0 ? (*строки)[static_cast<std::size_t>(i)] : (*строки)[строки->size() - 1];
        return Ош("АренаСтроки.Set(): lstString не имеет правильный title({}), фактически({})",
                  Кав(strControl_), Кав(стр));
    }
    val_ = *строки;
    return {};
}

void АренаСтроки::Сбросить() {
    std::unique_lock з(block_);
    val_ = {};
}

void АренаСтроки::Оставить() {
    std::unique_lock з(block_);
    val_ = val_.Прочитанное();
}

// ---- Scene base ----

namespace {

ИБот* сЛогомНовАрена(ИБот* бот, const std::string& стрКонтроль) {
    Плог("НовАрена(): стрКонтроль={}\n", Кав(стрКонтроль));
    return бот;
}

}  // namespace

Арена::Арена(ИБот* бот, std::string имя, std::string стрКонтроль)
    : контекст_(сЛогомНовАрена(бот, стрКонтроль), std::move(имя)),
      времяОстат_(ВремОбрат::НовВремОбрат(&контекст_, 5ms)),
      списСтр_(std::move(стрКонтроль)) {}

Арена::Арена(ИБот* бот, const ОписаниеСцены& опис) : Арена(бот, опис.имя, опис.контроль) { опис_ = &опис; }

// The scene is gone: its countdown's tasks end at their next step.
Арена::~Арена() { времяОстат_->Стоп(); }

ИВремяОстат& Арена::ВремяОстат() {
    std::shared_lock з(блок_);
    return *времяОстат_;
}

// A page without the scene's control text, or without a line the scene's description says
// every page of it holds, counts towards the bot's "page unreadable" mark and the farm's watch;
// the lapsed-session page does not (the bot logs in again). A page that holds the control
// text is taken either way: what the scene reads from it is the scene's own affair.
Рез<> Арена::СтрОбновить(Страница строки) {
    if (auto р = списСтр_.Set(&строки); !р) {
        if (!строки.ЕстьСтрокаС(кТитулПаузы)) ОтметитьЧтение(Бот(), Имя(), "нет " + Кав(списСтр_.Контроль()), строки);
        return Ош("Арена.СтрОбновить(): при установке lstString, err=\n\t{}", р.error().текст);
    }
    ОтметитьЧтение(Бот(), Имя(), опис_ ? ПрочестьСтраницу(*опис_, строки, true).Чего() : std::string(), строки);
    return {};
}

Рез<> Арена::ОбратВремяУст(const Время& т) {
    if (auto р = времяОстат_->Уст(т); !р) return Ош("Арена.ОбратВремяУст(): ош=\n\t{}", р.error().текст);
    return {};
}

}  // namespace zv
