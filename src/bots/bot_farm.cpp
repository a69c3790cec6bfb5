#include "bots/bot_farm.hpp"

#include "arena/number.hpp"
#include "bots/zelbot.hpp"
#include "runtime/sync.hpp"

#include <map>

namespace zv {
namespace {

// Bot numbers to bots, persisted as the list "/bots/list" ("3;1;2").
class СловарьБотов {
public:
    explicit СловарьБотов(ИСервер* серв) : сервер_(серв) {
        лог_.Инфо("НовСловарьБотов()\n");
        лог_.Проверить(серв != nullptr, "НовСловарьБотов(): ИСервер==nil");
    }

    // Loads every stored bot once, at construction; nobody else sees the table yet.
    Задача<void> load() {
        auto список = сервер_->Хранилище().Получ("/bots/list");
        if (!список) {
            if (список.error().Содержит("not found")) co_return;
            лог_.паника(fmt::format("СловарьБотов.load(): при загрзке списка ботов, ош=\n\t{}\n\t",
                                    список.error().текст));
        }
        std::string_view в(*список);
        for (std::size_t нач = 0; нач <= в.size();) {
            auto кон = std::min(в.find(';', нач), в.size());
            auto кусок = в.substr(нач, кон - нач);
            нач = кон + 1;
            if (кусок.empty()) continue;
            auto ч = ПрочестьЧисло(кусок);
            if (!ч)
                лог_.паника(fmt::format("СловарьБотов.load(): при получении номера бота, ош=\n\tstrconv.Atoi: {}\n", ч.ош));
            const БотНомер н = ч.знач;
            if (словарь_.contains(н)) continue;
            auto бот = co_await ЗагрузитьЗелБот(сервер_, н);
            // A stop while loading (a signal) is honoured: no more bots, and no fatal message.
            if (сервер_->Контекст().Завершён()) co_return;
            if (!бот)
                лог_.паника(fmt::format("СловарьБотов.load(): при загрузке бота, ош=\n\t{}\n",
                                        бот.error().текст));
            if ((*бот)->АвтоИграЕсли()) Запустить((*бот)->Пуск());
            словарь_[н] = *бот;
        }
    }

    void Add(std::shared_ptr<ИБот> бот) {
        std::unique_lock з(блок_);
        if (!бот) return;
        словарь_[бот->Номер()] = std::move(бот);
        сохр();
    }
    std::shared_ptr<ИБот> Get(БотНомер н) {
        std::shared_lock з(блок_);
        auto it = словарь_.find(н);
        return it == словарь_.end() ? nullptr : it->second;
    }
    std::vector<std::shared_ptr<ИБот>> ListBot() {
        std::shared_lock з(блок_);
        std::vector<std::shared_ptr<ИБот>> все;
        for (auto& [н, б] : словарь_) все.push_back(б);
        return все;
    }

private:
    // Called with блок_ held. A list that cannot be written stops the whole server.
    void сохр() {
        std::string т;
        for (auto& [н, б] : словарь_) т += (т.empty() ? "" : ";") + std::to_string(н);
        if (auto р = сервер_->Хранилище().Уст("/bots/list", т); !р) {
            лог_.Ошибка("СловарьБотов.сохр(): ош=\n\t{}\n", р.error().текст);
            сервер_->Отменить();
        }
    }

    ИСервер* сервер_;
    std::map<БотНомер, std::shared_ptr<ИБот>> словарь_;
    std::shared_mutex блок_;
    Логгер лог_{"СловарьБотов"};
};

class БотоФерма final : public ИБотоФерма {
public:
    explicit БотоФерма(ИСервер* серв) : серв_(серв), словБот_(серв) {}
    Задача<void> загрузить() { return словБот_.load(); }

    Задача<Рез<>> BotStart(БотНомер н) override {
        auto бот = словБот_.Get(н);
        if (!бот) co_return Ош("ServBots.BotStart(): bot({}) not found", н);
        co_await бот->Пуск();
        co_return Рез<>{};
    }
    std::shared_ptr<ИБот> Get(БотНомер н) override { return словБот_.Get(н); }
    std::vector<std::shared_ptr<ИБот>> ListBot() override { return словБот_.ListBot(); }

    // Serialised, so two new bots never get the same number.
    Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто) override {
        auto замок = co_await блокНов_.Захватить();
        auto все = словБот_.ListBot();
        for (auto& б : все)
            if (б->Имя() == логин) co_return Рез<>{};
        БотНомер н = static_cast<БотНомер>(все.size()) + 1;
        while (словБот_.Get(н)) ++н;
        auto бот = co_await НовЗелБот(серв_, н, логин, std::move(пароль), авто);
        if (!бот) co_return Ош("БотоФерма.НовБот(): in create bot {}, err=\n\t{}", Кав(логин), бот.error().текст);
        словБот_.Add(*бот);
        co_return Рез<>{};
    }

private:
    ИСервер* серв_;
    СловарьБотов словБот_;
    АсинхМьютекс блокНов_;
};

}  // namespace

Задача<std::unique_ptr<ИБотоФерма>> НовБотоФерма(ИСервер* серв) {
    const Логгер& лог = серв ? серв->Слог() : Логгер("Ядро");
    лог.Инфо("НовБотоФерма()\n");
    лог.Проверить(серв != nullptr, "НовБотоФерма(): ИСервер == nil");
    auto ф = std::make_unique<БотоФерма>(серв);
    co_await ф->загрузить();
    co_return std::unique_ptr<ИБотоФерма>(std::move(ф));
}

}  // namespace zv
