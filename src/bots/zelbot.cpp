#include "bots/zelbot.hpp"

#include "angar/angar.hpp"
#include "bots/tank_stat.hpp"
#include "net/bot_net.hpp"
#include "runtime/sync.hpp"

#include <nlohmann/json.hpp>

namespace zv {

std::string КлючБота(БотНомер номер) { return "/bots/" + std::to_string(номер); }

std::string ЗелБотКонфиг::Логин() const {
    std::shared_lock з(блок_);
    return Логин_;
}
БотНомер ЗелБотКонфиг::Номер() const {
    std::shared_lock з(блок_);
    return Номер_;
}

std::string ЗелБотКонфиг::Marshall() const {
    std::shared_lock з(блок_);
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (ЕслиАвтозапуск_) j["is_auto_run"] = true;
    j["login"] = Логин_;
    j["password"] = Пароль_;
    j["number"] = Номер_;
    return j.dump();
}

Рез<> ЗелБотКонфиг::Unmarshall(const std::string& json) {
    auto j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return Ош("ZelBotConfig.Unmarshall(): err=\n\t{}", "the record is not a JSON object");
    std::unique_lock з(блок_);
    try {
        ЕслиАвтозапуск_ = j.value("is_auto_run", false);
        Логин_ = j.value("login", std::string());
        Пароль_ = j.value("password", std::string());
        Номер_ = j.value("number", БотНомер{0});
    } catch (const std::exception& e) {
        return Ош("ZelBotConfig.Unmarshall(): err=\n\t{}", e.what());
    }
    return {};
}

namespace {

class ЗелБот final : public ИБот {
public:
    ЗелБот(ИСервер* серв, std::unique_ptr<ИТанкСтат> стата, const ЗелБотКонфиг& к)
        : сервер_(серв), store_(&серв->Хранилище()), стата_(std::move(стата)),
          кнт_(серв->Контекст().Дочерний()) {
        конфиг_.ЕслиАвтозапуск_ = к.ЕслиАвтозапуск_;
        конфиг_.Логин_ = к.Логин_;
        конфиг_.Пароль_ = к.Пароль_;
        конфиг_.Номер_ = к.Номер_;
    }

    // Builds the network side (logs in) and the hangar.
    Задача<Рез<>> собрать() {
        auto сеть = co_await НовЗелБотСеть(this);
        if (!сеть) co_return Ош("NewZelBot(): in make IBotNet, err=\n\t{}", сеть.error().текст);
        сеть_ = std::move(*сеть);
        auto ангар = НовАнгар(this);
        if (!ангар)
            co_return Ош("NewZelBot(): bot({}) in make IAngar, err=\n\t{}", Кав(Имя()), ангар.error().текст);
        ангар_ = std::move(*ангар);
        if (конфиг_.ЕслиАвтозапуск_) {
            еслиАвтозапуск_.Уст();
            co_await Пуск();
        }
        co_return Рез<>{};
    }

    bool АвтоИграЕсли() override { return еслиАвтозапуск_.Получ(); }
    void АвтоИграСброс() override {
        Плог("ZelBot.ResetAutoGame()");
        еслиАвтозапуск_.Сброс();
        уст(false);
        сохрКонфиг();
    }
    void АвтоИграУст() override {
        Плог("ZelBot.SetAutoGame()");
        еслиАвтозапуск_.Уст();
        уст(true);
        сохрКонфиг();
    }
    ИАнгар& Ангар() override { return *ангар_; }
    bool ЕслиПуск() override { return еслиРаботает_.Получ(); }
    void Закончить() override { кнт_.Отменить(); }
    std::string Имя() override { return конфиг_.Логин(); }
    zv::Контекст Контекст() override { return кнт_; }
    БотНомер Номер() override { return конфиг_.Номер(); }
    std::string Пароль() override {
        return конфиг_.Пароль_;  // written once at creation
    }
    // Starts the hangar once; starts racing from several tasks wait for each other.
    Задача<void> Пуск() override {
        auto замок = co_await блокПуск_.Захватить();
        if (еслиРаботает_.Получ()) co_return;
        if (auto р = co_await ангар_->Пуск(); !р) {
            Плог("ZelBot.Run(): bot({}) in run angar, err=\n\t{}\n", Кав(Имя()), р.error().текст);
            co_return;
        }
        еслиРаботает_.Уст();
    }
    ИСервер& Сервер() override { return *сервер_; }
    ИБотСеть& Сеть() override { return *сеть_; }
    ИТанкСтат& Стата() override { return *стата_; }

    Рез<> сохр() {
        if (auto р = store_->Уст(КлючБота(Номер()), конфиг_.Marshall()); !р)
            return Ош("ZelBot.save(): in self save to store bot({}), err=\n\t{}", Кав(Имя()), р.error().текст);
        return {};
    }

private:
    void уст(bool авто) { конфиг_.ЕслиАвтозапуск_ = авто; }
    void сохрКонфиг() {
        Плог("ЗелБот.сохрКонфиг()");
        if (auto р = store_->Уст(КлючБота(Номер()), конфиг_.Marshall()); !р)
            Плог("ЗелБот.сохрКонфиг(): err=\n\t{}\n", р.error().текст);
    }

    ИСервер* сервер_;
    ИХранилище* store_;
    std::unique_ptr<ИТанкСтат> стата_;
    std::unique_ptr<ИБотСеть> сеть_;
    БезопБул еслиРаботает_;
    БезопБул еслиАвтозапуск_;
    ЗелБотКонфиг конфиг_;
    zv::Контекст кнт_;
    АсинхМьютекс блокПуск_;
    // Declared last: the hangar's tasks refer to everything above.
    std::shared_ptr<ИАнгар> ангар_;
};

Задача<Рез<std::shared_ptr<ЗелБот>>> создатьЯдроЗелБот(ИСервер* серв, const ЗелБотКонфиг* к) {
    if (!серв) co_return Ош("NewZelBot(): IServer==nil");
    if (!к) co_return Ош("NewZelBot(): ZelBotConfig==nil");
    auto стата = НовТанкСтат();
    if (!стата) co_return Ош("NewZelBot(): при создании параметров танка, ош=\n\t{}", стата.error().текст);
    auto бот = std::make_shared<ЗелБот>(серв, std::move(*стата), *к);
    if (auto р = co_await бот->собрать(); !р) co_return std::unexpected(р.error());
    co_return бот;
}

}  // namespace

Задача<Рез<std::shared_ptr<ИБот>>> НовЗелБот(ИСервер* серв, БотНомер номер, std::string логин,
                                               std::string пароль, bool авто) {
    if (!серв) co_return Ош("НовЗелБот(): IApp is nil");
    if (логин.empty()) co_return Ош("НовЗелБот(): login is empty");
    if (пароль.empty()) co_return Ош("НовЗелБот(): pass is empty");
    Плог("НовЗелБот(): name={}\n", Кав(логин));
    ЗелБотКонфиг к;
    к.ЕслиАвтозапуск_ = авто;
    к.Логин_ = логин;
    к.Пароль_ = std::move(пароль);
    к.Номер_ = номер;
    auto бот = co_await создатьЯдроЗелБот(серв, &к);
    if (!бот) co_return Ош("НовЗелБот(): in make core bot {}, err=\n\t{}", Кав(логин), бот.error().текст);
    if (auto р = (*бот)->сохр(); !р) co_return Ош("НовЗелБот(): in self save to store, err=\n\t{}", р.error().текст);
    co_return std::shared_ptr<ИБот>(*бот);
}

Задача<Рез<std::shared_ptr<ИБот>>> ЗагрузитьЗелБот(ИСервер* серв, БотНомер номер) {
    if (!серв) co_return Ош("ЗагрузитьЗелБот(): IApp is nil");
    if (номер == 0) co_return Ош("ЗагрузитьЗелБот(): номер пустой");
    Плог("ЗагрузитьЗелБот(): номер={}\n", Кав(std::to_string(номер)));
    auto запись = серв->Хранилище().Получ(КлючБота(номер));
    if (!запись) {
        if (запись.error().Содержит("not found"))
            co_return Ош("ЗагрузитьЗелБот(): bot '{}' not found in store", номер);
        co_return Ош("ЗагрузитьЗелБот(): in load bot '{}' from store, err=\n\t{}", номер, запись.error().текст);
    }
    ЗелБотКонфиг к;
    if (auto р = к.Unmarshall(*запись); !р)
        co_return Ош("ЗагрузитьЗелБот(): in unmarshall ZelBotConfig({}) from store, err=\n\t{}", номер,
                     р.error().текст);
    auto бот = co_await создатьЯдроЗелБот(серв, &к);
    if (!бот) co_return Ош("ЗагрузитьЗелБот(): in make core for bot '{}', err=\n\t{}", номер, бот.error().текст);
    // A loaded bot restarts the whole process after two hours: a lapsed game session is
    // only restored by a fresh login. A server that stops earlier ends the timer.
    Запустить([](ИСервер* с, std::string имя) -> Задача<void> {
        bool проспал = co_await Ждать(с->Контекст(), 7200s);
        if (!проспал) co_return;
        с->Отменить();
        Плог("ЗелБот.рестарт(): бот {} перезагружен\n", Кав(имя));
    }(серв, (*бот)->Имя()));
    co_return std::shared_ptr<ИБот>(*бот);
}

}  // namespace zv
