#include "bots/bot_farm.hpp"

#include "arena/number.hpp"
#include "bots/proxy_pool.hpp"
#include "bots/zelbot.hpp"
#include "net/bot_net.hpp"
#include "runtime/sync.hpp"

#include <map>
#include <set>

namespace zv {
namespace {

constexpr const char* кКлючСписка = "/bots/list";

// Bot numbers to bots, persisted as the list "/bots/list" ("3;1;2").
class СловарьБотов {
public:
    explicit СловарьБотов(ИСервер* серв) : сервер_(серв) {
        лог_.Инфо("НовСловарьБотов()\n");
        лог_.Проверить(серв != nullptr, "НовСловарьБотов(): ИСервер==nil");
    }

    // Loads every stored bot once, at construction; nobody else sees the table yet. A bot is
    // built at once and logs in in a task of its own, so one account's trouble (a changed
    // password, a slow site) holds up no other bot and never stops the server. Only a list or
    // a store that cannot be read is fatal.
    Задача<void> load() {
        auto список = сервер_->Хранилище().Получ(кКлючСписка);
        if (!список) {
            if (список.error().Содержит("not found")) co_return;
            лог_.паника(fmt::format("СловарьБотов.load(): при загрзке списка ботов, ош=\n\t{}\n\t",
                                    список.error().текст));
        }
        std::vector<БотНомер> номера;
        std::string_view в(*список);
        for (std::size_t нач = 0; нач <= в.size();) {
            auto кон = std::min(в.find(';', нач), в.size());
            auto кусок = в.substr(нач, кон - нач);
            нач = кон + 1;
            if (кусок.empty()) continue;
            auto ч = ПрочестьЧисло(кусок);
            if (!ч)
                лог_.паника(fmt::format("СловарьБотов.load(): при получении номера бота, ош=\n\tstrconv.Atoi: {}\n", ч.ош));
            номера.push_back(ч.знач);
        }
        const bool дополнен = дополнитьПослеПочинки(номера);
        auto входы = std::make_shared<ВходыЗагрузки>();
        for (const БотНомер н : номера) {
            if (словарь_.contains(н) || неЗагружены_.contains(н)) continue;
            auto бот = co_await ЗагрузитьЗелБот(сервер_, н, false, входы);
            // A stop while loading (a signal) is honoured: no more bots, and no fatal message.
            if (сервер_->Контекст().Завершён()) co_return;
            if (!бот) {
                if (бот.error().Содержит("in load bot '"))
                    лог_.паника(fmt::format("СловарьБотов.load(): при загрузке бота, ош=\n\t{}\n", бот.error().текст));
                // A missing or unreadable record: the number stays in the list (nothing the
                // operator stored goes away) and the other bots load.
                лог_.Ошибка("СловарьБотов.load(): при загрузке бота, ош=\n\t{}\n", бот.error().текст);
                неЗагружены_.insert(н);
                continue;
            }
            ТаймерРестарта(сервер_, (*бот)->Имя());
            словарь_[н] = *бот;
        }
        входы->Загружены();
        if (дополнен) (void)сохр();
    }

    std::vector<БотНомер> БезЗаписи() {
        std::shared_lock з(блок_);
        return {неЗагружены_.begin(), неЗагружены_.end()};
    }

    // Puts the bot in and saves the list; when the list cannot be written the bot is taken out
    // again and the error returned (and the server stops: the store is failing).
    Рез<> Add(std::shared_ptr<ИБот> бот) {
        std::unique_lock з(блок_);
        if (!бот) return {};
        const БотНомер н = бот->Номер();
        auto прежний = словарь_.contains(н) ? словарь_[н] : nullptr;
        словарь_[н] = std::move(бот);
        return сохранить(з, [&] {
            if (прежний) словарь_[н] = std::move(прежний);
            else словарь_.erase(н);
        });
    }
    // Takes the bot out and saves the list; the caller ends it. A number whose record is gone
    // leaves the list the same way (with no bot to end: null).
    Рез<std::shared_ptr<ИБот>> Убрать(БотНомер н) {
        std::unique_lock з(блок_);
        auto it = словарь_.find(н);
        if (it == словарь_.end() && неЗагружены_.erase(н)) {
            if (auto р = сохранить(з, [&] { неЗагружены_.insert(н); }); !р) return std::unexpected(р.error());
            return nullptr;
        }
        if (it == словарь_.end()) return Ош("СловарьБотов.Убрать(): бот({}) не найден", н);
        auto бот = it->second;
        словарь_.erase(it);
        if (auto р = сохранить(з, [&] { словарь_[н] = бот; }); !р) return std::unexpected(р.error());
        return бот;
    }
    // Puts a new bot in the place of the one under its number; the list does not change.
    std::shared_ptr<ИБот> Заменить(std::shared_ptr<ИБот> бот) {
        std::unique_lock з(блок_);
        auto& место = словарь_[бот->Номер()];
        return std::exchange(место, std::move(бот));
    }
    std::shared_ptr<ИБот> Get(БотНомер н) {
        std::shared_lock з(блок_);
        auto it = словарь_.find(н);
        return it == словарь_.end() ? nullptr : it->second;
    }
    std::vector<std::shared_ptr<ИБот>> ListBot() {
        std::shared_lock з(блок_);
        std::vector<std::shared_ptr<ИБот>> все;
        все.reserve(словарь_.size());
        for (auto& [н, б] : словарь_) все.push_back(б);
        return все;
    }
    std::size_t Сколько() {
        std::shared_lock з(блок_);
        return словарь_.size();
    }
    // Whether the number is in use: a bot's, or a stored one that did not load.
    bool Занят(БотНомер н) {
        std::shared_lock з(блок_);
        return словарь_.contains(н) || неЗагружены_.contains(н);
    }

private:
    // After a repair the list itself may be older than the records (or gone): every bot whose
    // record is there is in it again. Whether the list grew.
    bool дополнитьПослеПочинки(std::vector<БотНомер>& номера) {
        auto& хран = сервер_->Хранилище();
        if (!хран.Состояние().починка) return false;
        auto ключи = хран.Найти("/bots/");
        if (!ключи) return false;
        std::set<БотНомер> есть(номера.begin(), номера.end());
        bool дополнен = false;
        for (const auto& к : *ключи) {
            if (!к.starts_with("/bots/")) break;
            auto ч = ПрочестьЧисло(std::string_view(к).substr(6));
            if (!ч || ч.знач == 0 || КлючБота(ч.знач) != к || !есть.insert(ч.знач).second) continue;
            номера.push_back(ч.знач);
            дополнен = true;
            лог_.Внимание("СловарьБотов.load(): бот {} вернулся в список после починки хранилища\n", ч.знач);
        }
        return дополнен;
    }

    // Saves the list with блок_ held by з. A list that cannot be written stops the whole
    // server: откат puts the table back, and the server is cancelled once блок_ is let go,
    // since cancelling runs handlers that may read the farm.
    template <class Откат>
    Рез<> сохранить(std::unique_lock<ЛёгкийЗамок>& з, Откат откат) {
        auto р = сохр();
        if (р) return р;
        откат();
        з.unlock();
        сервер_->Отменить();
        return р;
    }
    // The list is never written empty: with no number left the key goes.
    Рез<> сохр() {
        std::string т;
        std::set<БотНомер> номера(неЗагружены_);
        for (auto& [н, б] : словарь_) номера.insert(н);
        for (auto н : номера) т += (т.empty() ? "" : ";") + std::to_string(н);
        auto р = т.empty() ? сервер_->Хранилище().Удалить(кКлючСписка) : сервер_->Хранилище().Уст(кКлючСписка, т);
        if (!р) {
            лог_.Ошибка("СловарьБотов.сохр(): ош=\n\t{}\n", р.error().текст);
            return Ош("СловарьБотов.сохр(): при записи списка ботов, ош=\n\t{}", р.error().текст);
        }
        return {};
    }

    ИСервер* сервер_;
    std::map<БотНомер, std::shared_ptr<ИБот>> словарь_;
    std::set<БотНомер> неЗагружены_;
    ЛёгкийЗамок блок_;  // held for a look-up or a copy only, never across a wait
    Логгер лог_{"СловарьБотов"};
};

class БотоФерма final : public ИБотоФерма {
public:
    explicit БотоФерма(ИСервер* серв)
        : серв_(серв), словБот_(серв), пул_(серв->Хранилище(), Настр().ботовНаПрокси) {}
    Задача<void> загрузить() {
        // A pool that cannot be read gives no proxy and takes no change; the bots keep theirs.
        if (auto р = пул_.Загрузить(); !р) лог_.Ошибка("БотоФерма.загрузить(): пул прокси, ош=\n\t{}\n", р.error().текст);
        return словБот_.load();
    }
    ПулПрокси* Пул() override { return &пул_; }

    Задача<Рез<>> BotStart(БотНомер н) override {
        auto бот = словБот_.Get(н);
        if (!бот) co_return Ош("ServBots.BotStart(): bot({}) not found", н);
        co_await бот->Пуск();
        co_return Рез<>{};
    }
    std::shared_ptr<ИБот> Get(БотНомер н) override { return словБот_.Get(н); }
    std::vector<std::shared_ptr<ИБот>> ListBot() override { return словБот_.ListBot(); }
    std::size_t Сколько() override { return словБот_.Сколько(); }

    Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто) override {
        // Warning: g++ 12 mishandles braced lists inside co_await expressions.
        ДопБота доп;
        co_return co_await НовБот(std::move(логин), std::move(пароль), авто, std::move(доп));
    }
    // Serialised, so two new bots never get the same number (nor the pool's last free proxy).
    Задача<Рез<>> НовБот(std::string логин, std::string пароль, bool авто, ДопБота доп) override {
        if (auto у = ПроверитьУчётку(логин, пароль); !у) co_return у;
        if (auto о = отказХранилища()) co_return Ош("БотоФерма.НовБот(): бот {} не добавлен: {}", Кав(логин), *о);
        auto замок = co_await блокНов_.Захватить();
        if (ЕстьЛогин(логин)) co_return Рез<>{};
        auto проверено = ПроверитьДоп(логин, доп, пул_);
        if (!проверено) co_return std::unexpected(проверено.error());
        БотНомер н = static_cast<БотНомер>(словБот_.ListBot().size()) + 1;
        while (словБот_.Занят(н)) ++н;
        auto бот = co_await НовЗелБот(серв_, н, логин, std::move(пароль), авто, std::move(проверено->прокси),
                                      std::move(проверено->часы));
        if (!бот) co_return Ош("БотоФерма.НовБот(): in create bot {}, err=\n\t{}", Кав(логин), бот.error().текст);
        if (auto р = словБот_.Add(*бот); !р) {
            // Nothing half-made stays: the bot ends and its record goes.
            (void)серв_->Хранилище().Удалить(КлючБота(н));
            (void)серв_->Хранилище().Удалить(КлючПрокси(н));
            (void)серв_->Хранилище().Удалить(КлючЧасов(н));
            Отставить(*бот);
            co_return Ош("БотоФерма.НовБот(): in create bot {}, err=\n\t{}", Кав(логин), р.error().текст);
        }
        if (auto* с = серв_->События()) с->Записать(н, логин, "added", "");
        co_return Рез<>{};
    }

    bool ЕстьЛогин(const std::string& логин) override {
        for (auto& б : словБот_.ListBot())
            if (б->Имя() == логин) return true;
        return false;
    }

    Задача<Рез<>> Перезапустить(БотНомер н) override {
        auto замок = co_await блокНов_.Захватить();
        auto старый = словБот_.Get(н);
        if (!старый) co_return Ош("БотоФерма.Перезапустить(): бот({}) не найден", н);
        auto бот = co_await ЗапуститьСнова(серв_, старый);
        if (!бот) co_return Ош("БотоФерма.Перезапустить(): err=\n\t{}", бот.error().текст);
        if (*бот) Отставить(словБот_.Заменить(*бот));
        co_return Рез<>{};
    }

    Задача<Рез<>> Удалить(БотНомер н) override {
        if (auto о = отказХранилища()) co_return Ош("БотоФерма.Удалить(): бот {} не удалён: {}", н, *о);
        auto замок = co_await блокНов_.Захватить();
        auto бот = словБот_.Убрать(н);
        if (!бот) co_return Ош("БотоФерма.Удалить(): err=\n\t{}", бот.error().текст);
        if (auto* с = серв_->События()) с->Записать(н, *бот ? (*бот)->Имя() : "", "removed", "");
        Отставить(*бот);
        (void)серв_->Хранилище().Удалить(КлючСессии(н));
        (void)серв_->Хранилище().Удалить(КлючПрокси(н));
        (void)серв_->Хранилище().Удалить(КлючЧасов(н));
        if (auto* ц = серв_->Цифры()) ц->Забыть(н);
        if (auto р = серв_->Хранилище().Удалить(КлючБота(н)); !р)
            co_return Ош("БотоФерма.Удалить(): при удалении записи бота {}, err=\n\t{}", н, р.error().текст);
        Плог("БотоФерма.Удалить(): бот {} удалён\n", н);
        co_return Рез<>{};
    }

    Задача<Рез<std::string>> ПроксиБота(БотНомер н, std::string прокси) override {
        auto замок = co_await блокНов_.Захватить();
        auto бот = словБот_.Get(н);
        if (!бот) co_return Ош("БотоФерма.ПроксиБота(): бот({}) не найден", н);
        auto адрес = пул_.Адрес(прокси, н);
        if (!адрес) co_return Ош("БотоФерма.ПроксиБота(): err=\n\t{}", адрес.error().текст);
        if (auto р = бот->ПроксиСменить(*адрес); !р) co_return std::unexpected(р.error());
        co_return бот->Прокси();
    }

    std::vector<БотНомер> БезЗаписи() override { return словБот_.БезЗаписи(); }

private:
    // An add or a removal changes the stored list: refused at once while the store takes no
    // writes (the list is never left half written, and the server goes on).
    std::optional<std::string> отказХранилища() {
        auto& хран = серв_->Хранилище();
        if (хран.Открыто()) return std::nullopt;
        return "хранилище не принимает записи: " + хран.Состояние().причина;
    }


    ИСервер* серв_;
    СловарьБотов словБот_;
    ПулПрокси пул_;
    АсинхМьютекс блокНов_;
    Логгер лог_{"БотоФерма"};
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
