// The hangar: the bot's root scene. It creates and starts the bot's other scenes and keeps
// gold, silver, the tank statistics and fuel current by reloading "/angar" about once a minute.
#include "angar/angar.hpp"

#include "angar/convoy.hpp"
#include "angar/fuel.hpp"
#include "angar/fuel_attack.hpp"
#include "angar/masters.hpp"
#include "angar/missions.hpp"
#include "angar/netstat.hpp"
#include "angar/tank_params.hpp"
#include "arena/arena.hpp"
#include "arena/number.hpp"
#include "base/base.hpp"
#include "battle/battle.hpp"
#include "net/arena_net.hpp"

#include <mutex>

namespace zv {
namespace {

const std::string кМестоСтатистики = "Ангар (статистика танка)";
constexpr std::string_view кЗолото = "<img title=\"Золото\" ";
constexpr std::string_view кЗолотоРазрез = "<img title=\"Золото\" alt=\"Золото\" src=\"/images/icons/gold.png?2\"/> ";
constexpr std::string_view кСеребро = "<img title=\"Серебро\" ";
constexpr std::string_view кСереброРазрез =
    "<img title=\"Серебро\" alt=\"Серебро\" src=\"/images/icons/silver.png?2\"/> ";

ОписаниеСцены описание() {
    using В = МеткаСцены::Вид;
    ОписаниеСцены о{.имя = "Ангар", .код = "angar", .путь = "/angar", .контроль = "<title>Ангар</title>"};
    о.метки = {МеткаНужна("золото", std::string(кЗолото), В::число, std::string(кЗолотоРазрез)),
               МеткаНужна("серебро", std::string(кСеребро), В::число, std::string(кСереброРазрез)),
               МеткаТоплива()};
    for (auto& м : NetStat::Метки()) о.метки.push_back(std::move(м));
    о.метки.push_back(МеткаНомераИгрока());
    о.метки.push_back(МеткаВбой());
    return о;
}

class Ангар final : public Арена, public ИАнгар, public std::enable_shared_from_this<Ангар> {
public:
    explicit Ангар(ИБот* бот) : Арена(бот, ОписаниеАнгара()), бот_(бот), кнтБота_(бот->Контекст()) {}

    // Creates the parts in their order; the ones that take the hangar may use it already.
    Рез<> собрать();

    ИБаза* База() override {
        std::lock_guard з(блокБазы_);
        return база_.get();
    }
    zv::Конвой* Конвой() override { return конвой_.get(); }
    ИМиссии* Миссии() override { return миссии_.get(); }
    ИСтатПарам Золото() override { return золото_; }
    ИСтатПарам ИгрокиОнлайн() override { return игроковОнлайн_; }
    Задача<void> Обновить() override;
    ИСтатПарам Прогресс() override { return прогресс_; }
    Задача<Рез<>> Пуск() override;
    Задача<void> РесурсыОбновить() override;
    ИСтатПарам СереброВсего() override { return сереброВсего_; }
    ИСтатПарам СереброЗаработаноСессия() override { return silverOnline_; }
    void СереброОбновить(std::int64_t серебро) override;
    ИСражениеСцена* Сражение() override { return сражение_.get(); }
    ИСтатПарам Топливо() override { return топливо_ ? топливо_->Fuel() : nullptr; }
    ИСтатПарам Уровень() override { return уровень_; }
    std::string НомерИгрока() override { return танкПарам_ ? танкПарам_->Номер() : std::string(); }

private:
    Задача<std::optional<Длит>> цикл();
    bool первый_ = true;
    [[nodiscard]] Задача<bool> шаг();
    // The figure after the marker up to the end of the first line holding метка; nothing when
    // missing or when more than a number follows.
    std::optional<std::int64_t> числоВСтроке(std::string_view метка, std::string_view разрез);

    Логгер слог_{"Ядро"};
    std::unique_ptr<ИАренаСеть> сеть_;
    std::shared_ptr<ТопливоБой> топливоБой_;
    ИБот* бот_;
    std::shared_ptr<КонвойСцена> конвой_;
    std::shared_ptr<zv::Сражение> сражение_;
    std::shared_ptr<БитваМастеров> битва_;
    std::shared_ptr<ИБаза> база_;
    std::shared_ptr<zv::Миссии> миссии_;
    ИСтатПарам золото_, уровень_, прогресс_;
    std::unique_ptr<zv::Топливо> топливо_;
    ИСтатПарам игроковОнлайн_, сереброВсего_, silverOnline_;
    std::unique_ptr<NetStat> сетьТанкСтат_;
    std::shared_ptr<ТанкПараметры> танкПарам_;
    std::mutex блокБазы_;
    // Kept so the cycle sees the bot's end without touching the bot.
    zv::Контекст кнтБота_;
};

Рез<> Ангар::собрать() {
    struct Парам {
        ИСтатПарам* куда;
        const char* имя;
        const char* ошибка;
    };
    const Парам парам[] = {
        {&золото_, "gold", "НовАнгар(): при создании статистики золота, ош=\n\t{}"},
        {&уровень_, "level", "НовАнгар(): при создании статистики уровня бота, ош=\n\t{}"},
        {&прогресс_, "progress", "НовАнгар(): при создании статистики прогресса уровня, ош=\n\t{}"},
        {&игроковОнлайн_, "online", "НовАнгар(): при создании статистики игроков онлайн, ош=\n\t{}"},
        {&сереброВсего_, "silver_all", "НовАнгар(): при создании статистики серебра всего, ош=\n\t{}"},
        {&silverOnline_, "silver_online",
         "НовАнгар(): при создании статистики серебра заработанного за сессию, ош=\n\t{}"},
    };
    for (const auto& п : парам) {
        auto с = НовСтатПарам(п.имя);
        if (!с) return std::unexpected(Ошибка{fmt::format(fmt::runtime(п.ошибка), с.error().текст)});
        *п.куда = std::move(*с);
    }

    auto тп = НовТанкПараметры(бот_);
    if (!тп) return Ош("НовАнгар(): при создании параметров танка, ош=\n\t{}", тп.error().текст);
    танкПарам_ = std::move(*тп);

    слог_ = бот_->Сервер().Слог();
    сеть_ = НовАренаСеть(this, Настр().игра + "/angar");

    auto тб = НовТопливоБой(this);
    if (!тб) return Ош("НовАнгар(): in create <AngarAttackNet>, err=\n\t{}", тб.error().текст);
    топливоБой_ = std::move(*тб);

    auto нс = NewNetStat(бот_);
    if (!нс) return Ош("НовАнгар(): in create NetResource, err=\n\t{}", нс.error().текст);
    сетьТанкСтат_ = std::move(*нс);

    auto конвой = НовКонвой(бот_);
    if (!конвой) return Ош("НовАнгар(): in create IConvoy, err=\n\t{}", конвой.error().текст);
    конвой_ = std::move(*конвой);

    auto сражение = НовСражение(бот_);
    if (!сражение) return Ош("НовАнгар(): in create IBattle, err=\n\t{}", сражение.error().текст);
    сражение_ = std::move(*сражение);

    битва_ = НовБитваМастеров(бот_);

    auto база = НовБаза(this);
    if (!база) return Ош("НовАнгар(): in make IBase, err=\n\t{}", база.error().текст);
    {
        std::lock_guard з(блокБазы_);
        база_ = std::move(*база);
    }

    auto миссии = НовМиссии(бот_);
    if (!миссии) return Ош("НовАнгар(): in make *Missions, err=\n\t{}", миссии.error().текст);
    миссии_ = std::move(*миссии);

    auto т = НовТопливо(this);
    if (!т) return std::unexpected(т.error());  // cannot fail with a hangar given
    топливо_ = std::move(*т);
    return {};
}

Задача<Рез<>> Ангар::Пуск() {
    if (auto р = топливоБой_->Пуск(); !р)
        co_return Ош("Ангар.Пуск(): при пуске сетевой секции опыт за топливо, err=\n\t{}", р.error().текст);
    if (auto р = конвой_->Пуск(); !р) co_return Ош("Ангар.Пуск(): при пуске конвоя, err=\n\t{}", р.error().текст);
    if (auto р = сражение_->Пуск(); !р)
        co_return Ош("Ангар.Пуск(): при пуске сражения, err=\n\t{}", р.error().текст);
    auto битва = co_await битва_->Run();
    if (!битва) co_return Ош("Ангар.Пуск(): при пуске схватки, err=\n\t{}", битва.error().текст);
    if (auto р = co_await База()->Пуск(); !р)
        co_return Ош("Ангар.Пуск(): при пуске базы, err=\n\t{}", р.error().текст);
    миссии_->Пуск();
    танкПарам_->Пуск();
    топливо_->Пуск(shared_from_this());
    // A countdown that cannot be set is logged; the cycle goes on at its own pace (one bot's
    // hangar never stops the server).
    if (auto р = ОбратВремяУст("01"); !р)
        слог_.Ошибка("Ангар.Run(): in update ICountTime, ош=\n\t{}\n", р.error().текст);
    Повторять(кнтБота_, 0ms, [сам = shared_from_this()] { return сам->цикл(); });
    co_return Рез<>{};
}

// One reload; the loop holds the hangar and its pause ends early with the bot, so a stopped bot
// leaves nothing behind. The first reload comes at once (the other scenes read its figures); the
// first pause is a random part of the minute, so that each bot's hangar keeps its own point of
// the minute and the farm's requests spread. A signal of the countdown that came meanwhile
// brings the next reload at once.
Задача<std::optional<Длит>> Ангар::цикл() {
    // Warning: GCC 12 miscompiles a co_await used directly as an if/while condition, so each
    // result is taken into a variable first.
    const bool сигнал = ВремяОстат().КаналСиг().ПопробоватьПринять().has_value();
    const bool удался = co_await шаг();
    СтрСжать();
    if (удался && сигнал) co_return 0ms;
    const Длит пауза = первый_ ? 60s - СлучайноеСмещение(60s) : Разброс(60s);
    первый_ = false;
    co_return пауза;
}

Задача<bool> Ангар::шаг() {
    co_await Обновить();
    if (auto р = ОбратВремяУст("01:00"); !р) {
        Плог("Ангар.Run(): in update ICountTime, err=\n\t{}\n", р.error().текст);
        co_return false;
    }
    co_return true;
}

Задача<void> Ангар::Обновить() {
    co_await РесурсыОбновить();
    // A figure that cannot be read marks this bot's page unreadable and ends this refresh;
    // the next one tries again. The server and the other bots go on.
    if (auto р = сетьТанкСтат_->Update(); !р) {
        слог_.Инфо("НовАнгар(): при обновлении статистики, ош=\n\t{}\n", р.error().текст);
        ОтметитьЧтение(*бот_, кМестоСтатистики, р.error().текст, СписПолучить());
        co_return;
    }
    // A hangar that holds no page yet (its first fetch failed, or waits its turn) read nothing.
    if (const auto стр = СписПолучить(); !стр.empty()) ОтметитьЧтение(*бот_, кМестоСтатистики, "", стр);
    конвой_->Обновить();
    топливо_->Обновить();
}

Задача<void> Ангар::РесурсыОбновить() {
    co_await сеть_->Обновить();
    if (auto з = числоВСтроке(кЗолото, кЗолотоРазрез)) золото_->Уст(*з);
    if (auto с = числоВСтроке(кСеребро, кСереброРазрез)) сереброВсего_->Уст(*с);
}

std::optional<std::int64_t> Ангар::числоВСтроке(std::string_view метка, std::string_view разрез) {
    const auto с = СписПолучить();
    std::string_view знач;
    if (!текст::Вырезать(с.ПерваяС(метка), разрез, "", знач)) return std::nullopt;
    auto ч = ПрочестьЧисло(знач);
    if (!ч) return std::nullopt;
    return ч.знач;
}

// Only growth counts as earned: spending lowers the total without touching the session figure.
void Ангар::СереброОбновить(std::int64_t серебро) {
    const auto всего = сереброВсего_->Получ();
    if (всего != 0 && серебро > всего) silverOnline_->Уст(silverOnline_->Получ() + серебро - всего);
    сереброВсего_->Уст(серебро);
}

}  // namespace

const ОписаниеСцены& ОписаниеАнгара() {
    static const ОписаниеСцены о = описание();
    return о;
}

Рез<std::shared_ptr<ИАнгар>> НовАнгар(ИБот* бот) {
    auto а = std::make_shared<Ангар>(бот);
    if (auto р = а->собрать(); !р) return std::unexpected(р.error());
    return а;
}

}  // namespace zv
