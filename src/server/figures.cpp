#include "server/figures.hpp"

#include "arena/number.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace zv {
namespace {

constexpr std::string_view кПрефикс = "/figures/";

struct Запись {
    ЦифрыБота ц;
    std::int64_t отказМс = 0;
};

bool теЖе(const ЦифрыБота& а, const ЦифрыБота& б) {
    return а.золото == б.золото && а.серебро == б.серебро && а.топливо == б.топливо && а.уровень == б.уровень &&
           а.занятие == б.занятие;
}

}  // namespace

std::string КлючЦифр(БотНомер н) { return std::string(кПрефикс) + std::to_string(н); }

struct ИзвестныеЦифры::Данные {
    ИСервер* серв;
    Занятие занятие;
    std::mutex блок;
    std::map<БотНомер, Запись> хранимые;  // what the store holds, by bot
    Логгер лог{"Цифры"};

    // The figures of this run: once the hangar has been read (a tank's level is never 0).
    ЦифрыБота живые(ИБот& бот) {
        auto& ангар = бот.Ангар();
        ЦифрыБота ц;
        ц.уровень = ангар.Уровень() ? ангар.Уровень()->Получ() : 0;
        if (ц.уровень == 0) return ц;
        ц.золото = ангар.Золото() ? ангар.Золото()->Получ() : 0;
        ц.серебро = ангар.СереброВсего() ? ангар.СереброВсего()->Получ() : 0;
        ц.топливо = ангар.Топливо() ? ангар.Топливо()->Получ() : 0;
        ц.мс = бот.Здоровье().Снимок().последняяСтраницаМс;
        if (ц.мс == 0) ц.мс = Часы::СейчасМс();
        return ц;
    }

    // Writes the bot's entry; a store that takes no writes keeps the write until it does.
    void записать(БотНомер н, const Запись& з) {
        nlohmann::json j = {{"gold", з.ц.золото}, {"silver", з.ц.серебро}, {"fuel", з.ц.топливо},
                            {"level", з.ц.уровень}, {"doing", з.ц.занятие},  {"ms", з.ц.мс}};
        if (з.отказМс) j["refusedMs"] = з.отказМс;
        серв->Хранилище().УстПозже(КлючЦифр(н), j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
};

ИзвестныеЦифры::ИзвестныеЦифры(ИСервер* серв, Занятие занятие) : д_(std::make_unique<Данные>()) {
    д_->серв = серв;
    д_->занятие = std::move(занятие);
    auto& хран = серв->Хранилище();
    auto ключи = хран.Найти(std::string(кПрефикс));
    if (!ключи) return;
    for (const auto& к : *ключи) {
        if (!к.starts_with(кПрефикс)) break;  // the keys come in order: past the figures
        const auto н = ПрочестьЧисло(std::string_view(к).substr(кПрефикс.size()));
        auto знач = хран.Получ(к);
        if (!н || н.знач <= 0 || !знач) continue;
        auto j = nlohmann::json::parse(*знач, nullptr, false);
        if (!j.is_object()) continue;
        Запись з;
        try {
            з.ц.золото = j.value("gold", std::int64_t{0});
            з.ц.серебро = j.value("silver", std::int64_t{0});
            з.ц.топливо = j.value("fuel", std::int64_t{0});
            з.ц.уровень = j.value("level", std::int64_t{0});
            з.ц.занятие = j.value("doing", std::string());
            з.ц.мс = j.value("ms", std::int64_t{0});
            з.отказМс = j.value("refusedMs", std::int64_t{0});
        } catch (const std::exception&) {
            continue;
        }
        д_->хранимые[static_cast<БотНомер>(н.знач)] = std::move(з);
    }
}

ИзвестныеЦифры::~ИзвестныеЦифры() = default;

void ИзвестныеЦифры::Пуск() {
    Запустить([](ИзвестныеЦифры* ц, zv::Контекст кнт) -> Задача<void> {
        for (;;) {
            const bool дождался = co_await Ждать(кнт, кЦифрыПишутсяРаз);
            if (!дождался) co_return;
            // A farm's bots in slices: each changed one is a store write.
            const auto боты = ц->д_->серв->ServBots().Свои();
            for (std::size_t i = 0; i < боты.size(); ++i) {
                if (i > 0 && i % кБотовЗаРаз == 0 && !co_await Уступить(кнт)) co_return;
                ц->записать(*боты[i]);
            }
        }
    }(this, д_->серв->Контекст()));
}

void ИзвестныеЦифры::Записать() {
    // The bots this server plays: in a farm of several, each server writes its own.
    for (const auto& бот : д_->серв->ServBots().Свои()) записать(*бот);
}

void ИзвестныеЦифры::записать(ИБот& бот) {
    auto& д = *д_;
    auto ц = д.живые(бот);
    if (ц.уровень == 0) return;  // nothing read this run: the kept figures stay
    ц.занятие = д.занятие ? д.занятие(бот) : std::string();
    const auto н = бот.Номер();
    const auto отказ = бот.Здоровье().Снимок().отказПароляМс;
    Запись з;
    {
        std::lock_guard замок(д.блок);
        auto& было = д.хранимые[н];
        // Unchanged figures are written again only once they are a minute older, so that
        // their age after a restart is right to the minute.
        if (было.ц.мс != 0 && теЖе(было.ц, ц) && было.отказМс == отказ && ц.мс - было.ц.мс < 60'000) return;
        было = {ц, отказ};
        з = было;
    }
    д.записать(н, з);
}

ЦифрыБота ИзвестныеЦифры::Показать(ИБот& бот) {
    auto ц = д_->живые(бот);
    if (ц.уровень != 0) return ц;
    std::lock_guard замок(д_->блок);
    auto it = д_->хранимые.find(бот.Номер());
    if (it == д_->хранимые.end() || it->second.ц.мс == 0) return {};
    ц = it->second.ц;
    ц.прежние = true;
    return ц;
}

std::int64_t ИзвестныеЦифры::ОтказПароляМс(БотНомер н) {
    std::lock_guard замок(д_->блок);
    auto it = д_->хранимые.find(н);
    return it == д_->хранимые.end() ? 0 : it->second.отказМс;
}

void ИзвестныеЦифры::Заметить(ИБот& бот) {
    const auto н = бот.Номер();
    const auto отказ = бот.Здоровье().Снимок().отказПароляМс;
    Запись з;
    {
        std::lock_guard замок(д_->блок);
        auto& было = д_->хранимые[н];
        if (было.отказМс == отказ) return;
        было.отказМс = отказ;
        з = было;
    }
    д_->записать(н, з);
}

void ИзвестныеЦифры::Забыть(БотНомер н) {
    {
        std::lock_guard замок(д_->блок);
        д_->хранимые.erase(н);
    }
    д_->серв->Хранилище().УдалитьПозже(КлючЦифр(н));
}

}  // namespace zv
